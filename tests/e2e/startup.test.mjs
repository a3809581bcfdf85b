// Start-up moves the former product's files into place before anything
// else, reports each step on standard error, and leaves nothing to do for
// the next start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync, existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const binary = process.env.QUORVANE_BIN;

// Starts the program, collects standard error until the window's page has
// been asked for (the web view's storage folder appears), then stops it.
function startAndStop(home) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: "", XDG_CACHE_HOME: "" },
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    const storage = join(home, ".local/share/webkitgtk/org.quorvane.desktop");
    const started = Date.now();
    const timer = setInterval(() => {
      if (existsSync(storage) || Date.now() - started > 20000) {
        clearInterval(timer);
        child.kill("SIGTERM");
      }
    }, 50);
    child.on("error", reject);
    child.on("exit", () => {
      clearInterval(timer);
      resolve(stderr.split("\n").filter((l) => l.startsWith("Quorvane, formerly Telbrisk: ")));
    });
  });
}

test("the former product's files are moved at start and a second start does nothing", async (t) => {
  const home = mkdtempSync(join(tmpdir(), "quorvane-startup-"));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const share = join(home, ".local/share");
  mkdirSync(join(share, "org.telbrisk.desktop/drafts"), { recursive: true });
  writeFileSync(join(share, "org.telbrisk.desktop/drafts/a.tbk"), "x");
  mkdirSync(join(share, "webkitgtk/telbrisk"), { recursive: true });

  const first = await startAndStop(home);
  assert.deepEqual(first, [
    `Quorvane, formerly Telbrisk: moved ${share}/org.telbrisk.desktop to ${share}/org.quorvane.desktop`,
    "Quorvane, formerly Telbrisk: renamed the draft a.kvd",
    "Quorvane, formerly Telbrisk: moved the web view's storage telbrisk to quorvane",
  ]);
  assert.ok(existsSync(join(share, "org.quorvane.desktop/drafts/a.kvd")));

  assert.deepEqual(await startAndStop(home), []);
});
