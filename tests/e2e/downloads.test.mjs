// The optional Python runtime fetched from the page: a tiny runtime and its
// wheels on a release host double run as its own process on loopback, a
// cancel in the middle of a file, a restart that goes on from the part kept,
// and a folder missing one wheel.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, pageCaller } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const releaseServer = process.env.QUORVANE_RELEASE_SERVER;
const work = mkdtempSync(join(tmpdir(), "quorvane-e2e-downloads-"));
const BASE_PATH = "/pyodide/v0.27.2/full";
const hosted = join(work, "host", ...BASE_PATH.split("/").filter(Boolean));
const folder = join(work, "runtime");
const STOPPED = "Stopped. What was downloaded is kept, and the next start goes on from there.";
const RUNTIME = ["pyodide-lock.json", "pyodide.asm.js", "pyodide.asm.wasm", "pyodide.mjs", "python_stdlib.zip"];
const WHEELS = {
  numpy: ["numpy-2.0.2-cp312-pyodide.whl", []],
  scipy: ["scipy-1.14.1-cp312-pyodide.whl", ["numpy"]],
  mpmath: ["mpmath-1.3.0-py3-none-any.whl", []],
  sympy: ["sympy-1.13.3-py3-none-any.whl", ["mpmath"]],
  matplotlib: ["matplotlib-3.8.4-cp312-pyodide.whl", ["numpy"]],
};
const files = {}; // name to the bytes the runtime must end with
let driver;
let server;

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

async function call(command, args = {}) {
  const said = await pageCaller(driver)("return ipc.invoke(args[0], args[1]);", command, args);
  assert.equal(said.error, undefined, `${command}: ${said.error}`);
  return said.value;
}

async function status() {
  const parts = await call("downloads_status");
  assert.equal(parts.length, 1);
  assert.equal(parts[0].id, "python");
  return parts[0];
}

// Polls the page's status until the download has ended.
async function ended() {
  for (;;) {
    const now = await status();
    if (!now.running) return now;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function until(what, check) {
  while (!check()) await new Promise((resolve) => setTimeout(resolve, 20));
}

function startServer(root, args) {
  const child = spawn(releaseServer, ["--root", root, ...args], { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(`release-server ended (${code}) before its address`)));
    child.stdout.on("data", (piece) => {
      out += piece;
      const line = out.indexOf("\n");
      if (line >= 0) resolve({ child, base: out.slice(0, line).trim() });
    });
  });
}

// Replaces what the host serves for NAME without changing its length.
function spoilOnHost(name, upTo = Infinity) {
  const bytes = Buffer.from(files[name]);
  bytes.fill("x", 0, Math.min(upTo, bytes.length));
  writeFileSync(join(hosted, name), bytes);
}

before(async () => {
  assert.ok(releaseServer, "QUORVANE_RELEASE_SERVER must be set");
  mkdirSync(hosted, { recursive: true });
  const packages = {};
  for (const [name, [file, depends]] of Object.entries(WHEELS)) {
    files[file] = Buffer.from(`wheel ${file}` + "w".repeat(3000));
    packages[name] = { file_name: file, sha256: sha256(files[file]), depends };
  }
  for (const name of RUNTIME) {
    files[name] = Buffer.from(
      name === "pyodide-lock.json" ? JSON.stringify({ info: { version: "0.27.2" }, packages }) : name + "r".repeat(20000),
    );
  }
  const digests = {};
  for (const [name, bytes] of Object.entries(files)) {
    writeFileSync(join(hosted, name), bytes);
    digests[name] = sha256(bytes);
  }
  writeFileSync(join(work, "digests.json"), JSON.stringify(digests));

  // The third runtime file sends 5,000 bytes, then nothing for ten minutes;
  // later requests for it are served.
  server = await startServer(join(work, "host"), ["--script", `${BASE_PATH}/pyodide.asm.wasm=trickle:5000:600000`]);
  driver = await Driver.start({
    binary,
    env: {
      QUORVANE_TEST_RUNTIME_BASE: server.base + BASE_PATH,
      QUORVANE_TEST_RUNTIME_DIGESTS: join(work, "digests.json"),
      QUORVANE_TEST_RUNTIME_FOLDER: folder,
      QUORVANE_TEST_RUNTIME_PAUSE_MS: "10",
    },
  });
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
});
after(async () => {
  await driver?.stop();
  server?.child.stdin.end();
  rmSync(work, { recursive: true, force: true });
});

test("the runtime is fetched from the page, stopped, resumed and completed", async () => {
  const before = await status();
  assert.deepEqual(
    { running: before.running, ready: before.ready, error: before.error, done: before.done },
    { running: false, ready: false, error: null, done: 0 },
  );

  // Started: running until the cancel, which leaves every finished file and
  // the part of the file it stopped in.
  assert.equal(await call("downloads_start", { part: "python" }), null);
  assert.equal((await status()).running, true);
  const part = join(folder, "pyodide.asm.wasm.part");
  await until("5,000 bytes of the third file", () => existsSync(part) && statSync(part).size >= 5000);
  assert.equal(await call("downloads_cancel", { part: "python" }), null);
  const stopped = await ended();
  assert.equal(stopped.error, STOPPED);
  assert.equal(stopped.ready, false);
  for (const name of ["pyodide-lock.json", "pyodide.asm.js"]) {
    assert.deepEqual(readFileSync(join(folder, name)), files[name], name);
  }
  assert.equal(statSync(part).size, 5000);

  // The host now serves other bytes where the kept part lies: only a restart
  // that asks for the rest (a Range from 5,000) still ends with the right file.
  spoilOnHost("pyodide.asm.wasm", 5000);
  assert.equal(await call("downloads_start", { part: "python" }), null);
  const done = await ended();
  assert.equal(done.error, null);
  assert.equal(done.ready, true);
  for (const [name, bytes] of Object.entries(files)) assert.deepEqual(readFileSync(join(folder, name)), bytes, name);
  assert.equal(existsSync(part), false);
});

test("a folder missing one wheel fetches that wheel alone", async () => {
  const missing = WHEELS.scipy[0];
  rmSync(join(folder, missing));
  assert.equal((await status()).ready, false);
  // Everything else on the host is spoilt: fetching any other file again
  // would fail on its digest.
  for (const name of Object.keys(files)) if (name !== missing) spoilOnHost(name);
  assert.equal(await call("downloads_start", { part: "python" }), null);
  const done = await ended();
  assert.equal(done.error, null);
  assert.equal(done.ready, true);
  assert.deepEqual(readFileSync(join(folder, missing)), files[missing]);
});
