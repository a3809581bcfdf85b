// Self-update end to end: the program installed by `cmake --install` into a
// folder of its own and started there; an update service double on
// 127.0.0.1:47611 (the test build's endpoint) serves a release of that
// install plus a marker file, signed with the test build's minisign key.
// The page's own check finds it and the update card installs it: a tampered
// download changes nothing, the right one replaces the folder and the
// program comes back from the same path.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import {
  cpSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { Driver, pageCaller, programPids, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const build = dirname(dirname(binary ?? "/nowhere/app/quorvane"));
// scripts/test.sh makes the key pair beside the build it configures.
const keys = process.env.QUORVANE_UPDATE_KEYS ?? join(build, "update-keys");
const releaseServer =
  process.env.QUORVANE_RELEASE_SERVER ?? join(build, "tests", "fakes", "release-server", "release-server");
const ready = existsSync(join(keys, "update.key")) && existsSync(releaseServer);

const work = mkdtempSync(join(tmpdir(), "quorvane-e2e-update-"));
// Installed as a user installs it: the program's own folder is lib/quorvane
// under the prefix, beside nothing else in lib/.
const prefix = join(work, "prefix");
const apps = join(prefix, "lib");
const installed = join(apps, "quorvane");
const site = join(work, "site");
const artefact = "quorvane-0.2.0-linux-x86_64.tar.gz";
let good;
let server;
let driver;
const inPage = (body, ...args) => pageCaller(driver)(body, ...args);

// Every entry of a folder with its mode, link target or content's digest.
function treeHash(folder) {
  const hash = createHash("sha256");
  const walk = (at, prefix) => {
    for (const name of readdirSync(at).sort()) {
      const path = join(at, name);
      const status = lstatSync(path);
      hash.update(`${prefix}${name} ${status.mode}\n`);
      if (status.isSymbolicLink()) hash.update(readlinkSync(path));
      else if (status.isDirectory()) walk(path, `${prefix}${name}/`);
      else hash.update(readFileSync(path));
    }
  };
  walk(folder, "");
  return hash.digest("hex");
}

// Clicks the update card's button labelled `label`.
function press(label) {
  return driver.run(
    `const button = [...document.querySelectorAll(".update-notice button")].find((b) => b.textContent.trim() === arguments[0]);
     if (!button) return false;
     button.click();
     return true;`,
    label,
  );
}

const cardText = () => driver.run(`return document.querySelector(".update-notice")?.textContent ?? ""`);

before(async () => {
  if (!ready) return;
  execFileSync("cmake", ["--install", build, "--prefix", prefix], { stdio: "ignore" });

  // The release: the same install with a marker, packed as cpack packs it
  // (one top-level folder) and signed for version 0.2.0.
  const tree = join(work, "tree", "quorvane-0.2.0");
  cpSync(installed, tree, { recursive: true, verbatimSymlinks: true });
  writeFileSync(join(tree, "resources", "update-marker"), "0.2.0\n");
  mkdirSync(site, { recursive: true });
  execFileSync("tar", ["-I", "gzip -1", "-cf", join(site, artefact), "-C", join(work, "tree"), "quorvane-0.2.0"]);
  execFileSync("minisign", [
    "-S", "-s", join(keys, "update.key"), "-m", join(site, artefact), "-x", join(work, "release.minisig"),
    "-t", "quorvane 0.2.0 linux-x86_64",
  ]);
  good = readFileSync(join(site, artefact));
  writeFileSync(
    join(site, "latest.json"),
    JSON.stringify({
      version: "0.2.0",
      notes: "Faster <b>proofs</b>",
      pub_date: "2026-12-01T00:00:00Z",
      platforms: {
        "linux-x86_64": {
          url: `http://127.0.0.1:47611/${artefact}`,
          signature: readFileSync(join(work, "release.minisig")).toString("base64"),
        },
      },
    }),
  );
  server = spawn(releaseServer, ["--root", site, "--port", "47611"], { stdio: ["pipe", "pipe", "inherit"] });
  await new Promise((resolve, reject) => {
    server.on("error", reject);
    server.stdout.once("data", resolve);
  });
  driver = await Driver.start({ binary: join(installed, "quorvane") });
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
});

after(async () => {
  if (driver) {
    // The relaunched program no longer answers the driver: end it by its pid.
    for (const pid of programPids(driver.home)) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // gone
      }
    }
    await driver.stop();
  }
  server?.stdin.end();
  rmSync(work, { recursive: true, force: true });
});

test("the page's check finds the published update, with its version, notes and manifest", { skip: !ready && "no update key pair or release server beside the build" }, async () => {
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  const checked = await inPage(`return ipc.invoke("plugin:updater|check", { timeout: 20000 })`);
  assert.equal(checked.error, undefined, JSON.stringify(checked));
  const { rid, ...update } = checked.value;
  assert.equal(typeof rid, "number");
  assert.equal(update.currentVersion, "0.1.0");
  assert.equal(update.version, "0.2.0");
  assert.equal(update.date, "2026-12-01T00:00:00Z");
  assert.equal(update.body, "Faster <b>proofs</b>");
  assert.equal(update.rawJson.platforms["linux-x86_64"].url, `http://127.0.0.1:47611/${artefact}`);
  const refused = await inPage(`return ipc.invoke("plugin:updater|install", { updateRid: args[0], bytesRid: null })`, rid);
  assert.equal(refused.error, "Update.install called before Update.download");
  await inPage(`return ipc.invoke("plugin:resources|close", { rid: args[0] })`, rid);
});

test("the update card installs only the signed release, then the program comes back from its folder", { skip: !ready && "no update key pair or release server beside the build" }, async () => {
  // The page checks by itself 15 s after it starts and offers the update.
  await waitFor("the update card", async () => (await cardText()).includes("Quorvane 0.2.0 is available"), { timeoutMs: 60000 });
  assert.ok((await cardText()).includes("Faster <b>proofs</b>"), "the notes are shown as text");

  // A download that does not match its signature changes nothing.
  const before = treeHash(installed);
  const tampered = Buffer.from(good);
  tampered[tampered.length >> 1] ^= 0xff;
  writeFileSync(join(site, artefact), tampered);
  assert.ok(await press("Update and relaunch"));
  await waitFor("the failure", async () => (await cardText()).includes("Nothing was changed."), { timeoutMs: 60000 });
  assert.match(await cardText(), /The update did not install: its signature does not match the downloaded file\. Nothing was changed\./);
  assert.equal(treeHash(installed), before);
  assert.deepEqual(readdirSync(apps), ["quorvane"]);

  // The right one installs and the program relaunches at the same path.
  writeFileSync(join(site, artefact), good);
  const [pid] = programPids(driver.home);
  assert.ok(await press("Try again"));
  await waitFor("the marker", () => existsSync(join(installed, "resources", "update-marker")), { timeoutMs: 90000 });
  await waitFor("the relaunched program", () => {
    const exe = readlinkSync(`/proc/${pid}/exe`);
    return exe === join(installed, "quorvane") ? exe : false;
  }, { timeoutMs: 30000 });
  // The old tree went; nothing else is left beside the folder.
  await waitFor("the old tree to go", () => readdirSync(apps).length === 1, { timeoutMs: 30000 });
  assert.deepEqual(readdirSync(apps), ["quorvane"]);
  assert.equal(readFileSync(join(installed, "resources", "update-marker"), "utf8"), "0.2.0\n");
  // It keeps running: its window comes back.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  assert.deepEqual(programPids(driver.home), [pid]);
});
