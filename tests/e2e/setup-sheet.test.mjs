// The set-up sheet in the real program's window, used as a reader uses it:
// Lean set up from its button (the program's toolchain being the fake
// `lake`), stopped and gone on with; "Remove" freeing Lean; and uninstalling
// with "Keep them", which keeps the drafts in Documents and forgets every key
// of the program in a private desktop keyring. The program's message boxes
// are answered with xdotool on a display of this file's own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startKeyring } from "./keyring.mjs";
import { Driver, pageCaller, programPids, waitFor } from "./webdriver.mjs";
import { startDisplay } from "./xdisplay.mjs";
import { binary, fakeLake, leanResources } from "./lean-fixture.mjs";

const SERVICE = "org.quorvane.desktop.ai-key";
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-setup-sheet-"));
const resources = join(scratch, "resources");
// The fake `lake` plays the scenario this file names when it starts.
const scenario = join(scratch, "scenario");
let x;
let keyring;
let driver;
let main;

const secretTool = (args, input) => keyring.secretTool(args, input);

const data = () => join(driver.home, "share", "org.quorvane.desktop");
const sheet = (script, ...args) => driver.run(`const sheet = document.querySelector("[data-dialog=setup]"); ${script}`, ...args);
const click = (selector) => driver.run(`document.querySelector(arguments[0]).click()`, selector);

// The program's message boxes; xdotool finds none once the program has ended.
function boxes() {
  try {
    return x.windowsTitled("Quorvane", main);
  } catch {
    return [];
  }
}

/** Answers the one message box the program shows with a key: Return for its first button, Escape for the other. */
async function answerBox(key) {
  const [box] = await waitFor("a message box", () => boxes().length === 1 && boxes());
  x.keys(box, key);
  await waitFor("the box to go", () => !boxes().includes(box));
}

async function openSheet() {
  if (await sheet(`return sheet !== null`)) return;
  await click(`[aria-label="Set up Lean and Mathlib, see what the app keeps, or uninstall"]`);
  await waitFor("the settled sheet", () => sheet(`return sheet?.dataset.settled === "true"`));
}

/** Starts the program on a fresh home folder. */
async function startProgram() {
  driver = await Driver.start({ binary, env: { DISPLAY: x.display, DBUS_SESSION_BUS_ADDRESS: keyring.bus, QUORVANE_RESOURCES: resources } });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  main = x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0];
}

// Ends the program and removes its home folder. Its web processes may go on
// writing their caches there for a moment after it has ended.
async function stopProgram(started) {
  await started?.stop().catch(async () => {
    for (const pid of programPids(started.home)) process.kill(pid, "SIGKILL");
    await waitFor("the program to end", () => programPids(started.home).length === 0);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    rmSync(started.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
}

before(async () => {
  leanResources(resources);
  writeFileSync(scenario, "");
  x = await startDisplay();
  keyring = await startKeyring(scratch);
  await startProgram();
  // The program's own toolchain, its `lake` the fake playing this file's scenario.
  const bin = join(data(), "lean", "toolchains", "v4.35.0", "bin");
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, "lake"), `#!/bin/sh\nQUORVANE_FAKE_LAKE_SCENARIO="$(cat '${scenario}')" exec '${fakeLake}' "$@"\n`);
  chmodSync(join(bin, "lake"), 0o755);
});
after(async () => {
  await stopProgram(driver);
  x?.stop();
  await keyring?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

test("a set-up started from the sheet is stopped, shows “Go on”, and goes on to “Set up in {s} s.”", async () => {
  writeFileSync(scenario, "cache-hang");
  await openSheet();
  assert.equal(await sheet(`return sheet.querySelector(".setup-lean").textContent`), "Set up");
  await click("[data-dialog=setup] .setup-lean");
  await answerBox("Return");
  // Mathlib's cache never comes: the run stays on its step until stopped.
  await waitFor("the Mathlib step", () => sheet(`return sheet.querySelector(".setup-step")?.textContent === "Fetching Mathlib, prebuilt"`));
  await click("[data-dialog=setup] .setup-run button");
  await answerBox("Return");
  await waitFor("Go on", () => sheet(`return sheet.querySelector(".setup-lean")?.textContent === "Go on"`));
  assert.equal(await sheet(`return sheet.querySelector(".setup-run")`), null);

  writeFileSync(scenario, "");
  await click("[data-dialog=setup] .setup-lean");
  await answerBox("Return");
  const done = await waitFor("the set-up's end", () => sheet(`return sheet.querySelector(".setup-done")?.textContent`), { timeoutMs: 60000 });
  assert.match(done, /^Set up in \d+ s\.$/);
  // The status is read again once the run ends; it follows the end's note.
  await waitFor("the status read again", () => sheet(`return sheet.textContent.includes("Everything is here.")`));
});

test("“Remove” frees Lean, and the sheet offers to set it up again", async () => {
  await openSheet();
  await waitFor("Lean's storage row", () => sheet(`return sheet.querySelector("li[data-part=lean] button") !== null`));
  await click("[data-dialog=setup] li[data-part=lean] button");
  await answerBox("Return");
  await waitFor("the row gone", () => sheet(`return sheet.querySelector("li[data-part=lean]") === null`));
  await waitFor("the set-up offered again", () => sheet(`return sheet.querySelector(".setup-lean")?.textContent === "Set up"`));
  assert.equal(existsSync(join(data(), "lean")), false);
});

test("uninstalling with “Keep them” moves the drafts to Documents and forgets every key, an earlier address's included", async () => {
  // The same program that set Lean up from the sheet, stopped it, went on
  // and removed it: uninstalling ends it.
  const SOURCE = "# Kept\n\nA draft the reader keeps.\n";
  const saved = await pageCaller(driver)(
    `return ipc.invoke("draft_save", { id: null, source: args[0], author: { kind: "reader" }, transcript: null, editedBy: null });`,
    SOURCE,
  );
  assert.equal(saved.error, undefined, saved.error);
  for (const account of ["openai", "host:old.example.org"]) {
    const stored = secretTool(["store", "--label", "key", "service", SERVICE, "account", account], "sk-test");
    assert.equal(stored.status, 0, stored.stderr);
  }
  await driver.run(`localStorage.setItem("kvd.key.accounts", JSON.stringify(["host:old.example.org"]))`);

  await openSheet();
  await click("[data-dialog=setup] .uninstall");
  await answerBox("Return"); // Uninstall
  await answerBox("Return"); // Keep them
  await answerBox("Return"); // what was done
  await waitFor("the program to end", () => !existsSync(data()), { timeoutMs: 30000 });

  const kept = join(driver.home, "Documents", "Quorvane drafts");
  const files = readdirSync(kept);
  assert.equal(files.length, 1, files.join(", "));
  // The draft's bundle, its lesson as saved.
  assert.equal(execFileSync("unzip", ["-p", join(kept, files[0]), "lesson.md"], { encoding: "utf8" }), SOURCE);
  const left = secretTool(["search", "--all", "service", SERVICE]);
  assert.equal(left.stdout + left.stderr, "");
});
