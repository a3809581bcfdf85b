// The Lean set-up on an empty data folder, started from the page: the program
// fetches Lean's release archive from a release host double (run as its own
// process on loopback), unpacks it, copies the pack, fetches Mathlib's cache
// and builds the reader with the archive's `lake` (the fake), then checks Lean.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { Driver, pageCaller } from "./webdriver.mjs";
import { leanResources, put } from "./lean-fixture.mjs";

const binary = process.env.QUORVANE_BIN;
const fakeLake = process.env.QUORVANE_FAKE_LAKE;
const releaseServer = process.env.QUORVANE_RELEASE_SERVER;
const work = mkdtempSync(join(tmpdir(), "quorvane-e2e-release-"));
const resources = join(work, "resources");
const releases = join(work, "releases");
let driver;
const inPage = (body, ...args) => pageCaller(driver)(body, ...args);
let server;


// Starts the release double on FOLDER; answers its base address once it has
// printed it.
function startServer(folder) {
  const child = spawn(releaseServer, ["--root", folder], { stdio: ["pipe", "pipe", "inherit"] });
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

before(async () => {
  assert.ok(fakeLake && releaseServer, "QUORVANE_FAKE_LAKE and QUORVANE_RELEASE_SERVER must be set");
  const pack = leanResources(resources, "college-demo", { fromRepository: false });
  put(join(pack, "CollegeDemo", "Intro.lean"), "theorem one : 1 = 1 := rfl\n");

  // Lean's release archive as Debian's tar and zstd make it, with the fake
  // `lake` as its only program.
  const tree = join(work, "tree");
  mkdirSync(join(tree, "lean-4.35.0-linux", "bin"), { recursive: true });
  copyFileSync(fakeLake, join(tree, "lean-4.35.0-linux", "bin", "lake"));
  const archive = join(releases, "v4.35.0", "lean-4.35.0-linux.tar.zst");
  mkdirSync(dirname(archive), { recursive: true });
  execFileSync("tar", ["-I", "zstd", "-cf", archive, "-C", tree, "lean-4.35.0-linux"]);
  const sha256 = createHash("sha256").update(readFileSync(archive)).digest("hex");

  server = await startServer(releases);
  driver = await Driver.start({
    binary,
    env: {
      QUORVANE_RESOURCES: resources,
      QUORVANE_TEST_LEAN_RELEASE_BASE: server.base,
      QUORVANE_TEST_LEAN_RELEASE_SHA256: sha256,
    },
  });
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 120000 });
});
after(async () => {
  await driver?.stop();
  server?.child.stdin.end();
  rmSync(work, { recursive: true, force: true });
});

test("a set-up on an empty data folder downloads Lean, unpacks it and carries on to done", async () => {
  const data = join(driver.home, "share", "org.quorvane.desktop");
  assert.equal(existsSync(join(data, "lean")), false, "the data folder starts without Lean");

  const result = await inPage(`
    const seen = [];
    let ended;
    const end = new Promise((resolve) => (ended = resolve));
    const channel = new ipc.Channel((m) => {
      seen.push(m);
      if (m.kind !== "progress") ended();
    });
    const answer = await ipc.invoke("lean_setup_start", { project: "packs/college-demo", onEvent: channel });
    await end;
    return { answer, seen };
  `);
  assert.equal(result.error, undefined);
  const { answer, seen } = result.value;
  assert.equal(answer, null);
  const last = seen.at(-1);
  assert.equal(last.kind, "done", JSON.stringify(last));

  const steps = [];
  for (const m of seen) if (m.kind === "progress" && steps.at(-1) !== m.step) steps.push(m.step);
  assert.deepEqual(steps, ["download", "unpack", "copy", "mathlib", "reader"]);
  const { unit: _, ...opening } = seen[0]; // no counts yet: the unit means nothing
  assert.deepEqual(opening, {
    done: 0, kind: "progress", left: ["unpack", "copy", "mathlib", "reader"],
    says: "Downloading lean-4.35.0-linux.tar.zst", step: "download", total: null,
  });
  // The download and the unpacking count bytes up to the archive's length
  // (a small archive may go by between two reports).
  const archiveBytes = readFileSync(join(releases, "v4.35.0", "lean-4.35.0-linux.tar.zst")).length;
  for (const step of ["download", "unpack"]) {
    for (const m of seen.filter((m) => m.step === step && m.total !== null)) {
      assert.equal(m.unit, "bytes");
      assert.equal(m.total, archiveBytes);
      assert.ok(m.done <= m.total);
    }
  }
  assert.deepEqual(last.done.took.map(([step]) => step), ["download", "unpack", "copy", "mathlib", "reader"]);
  assert.ok(last.done.toolchain.endsWith("/org.quorvane.desktop/lean/toolchains/v4.35.0"), last.done.toolchain);

  // The unpacked toolchain is the archive's tree; the archive itself is gone.
  const lake = join(data, "lean", "toolchains", "v4.35.0", "bin", "lake");
  assert.deepEqual(readFileSync(lake), readFileSync(fakeLake));
  assert.equal(existsSync(join(data, "lean", "downloads", "lean-4.35.0-linux.tar.zst")), false);

  const checked = await inPage(`return ipc.invoke("lean_check", { project: "packs/college-demo", code: "rfl" })`);
  assert.equal(checked.value?.verdict, "checked", JSON.stringify(checked));
  const status = await inPage(`return ipc.invoke("lean_setup_status", { project: "packs/college-demo" })`);
  assert.deepEqual(status.value.parts.map((p) => p.ready), [true, true, true, true]);
  assert.equal(status.value.downloadMb, 0);
});
