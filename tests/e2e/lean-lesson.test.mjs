// The demo lesson's Lean in the real program's window: the program's own
// toolchain is the fake `lake`, set up from the page first; the Lean block is
// checked by Lean with its goals typeset (from Lean's proof steps where the
// core reads them, else from the goals' text), and a hundred redraws of the
// lesson check each distinct text once (counted in the fake's log).
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, waitFor } from "./webdriver.mjs";
import { binary, leanResources, placeFakeToolchain, setUpLeanFromPage } from "./lean-fixture.mjs";

const LESSON = "#/college-demos/mean-value-theorem.md";
const resources = mkdtempSync(join(tmpdir(), "quorvane-e2e-lean-lesson-"));
const log = join(resources, "fake-lake.log");
let driver;

before(async () => {
  leanResources(resources);
  driver = await Driver.start({ binary, env: { QUORVANE_RESOURCES: resources, QUORVANE_FAKE_LAKE_LOG: log } });
  placeFakeToolchain(driver);
  await setUpLeanFromPage(driver);
});
after(async () => {
  await driver?.stop();
  rmSync(resources, { recursive: true, force: true });
});

const leanBadges = () =>
  driver.run(`return [...document.querySelectorAll("main .code-block.lean .code-head .badge")].map((b) => b.textContent)`);

test("the demo lesson's Lean block is checked by Lean, with its goals typeset", async () => {
  await driver.run(`location.hash = "#/search"`);
  await driver.run(`location.hash = arguments[0]`, LESSON);
  // The goals may come from Lean's proof steps before the check's verdict.
  await waitFor("the Lean block's verdict and goals", async () => {
    const badges = await leanBadges();
    return badges.length === 2 && badges[0] !== "checking…";
  });
  const [verdict, source] = await leanBadges();
  assert.equal(verdict, "✓ checked by Lean");
  assert.ok(["typeset by Lean", "typeset from text"].includes(source), source);
  const views = await driver.run(`return [...document.querySelectorAll("main .code-block.lean [role=tab]")].map((t) => t.textContent)`);
  assert.deepEqual(views.filter((v) => v !== "Read"), ["Steps", "Step through", "Narrative", "Source"]);
  await driver.run(`[...document.querySelectorAll("main .code-block.lean [role=tab]")].find((t) => t.textContent === "Steps").click()`);
  await waitFor("goals under the lines", () => driver.run(`return document.querySelectorAll("main .code-block.lean .goal-state").length > 0`));
});

test("a hundred redraws check each distinct text once", async () => {
  for (let i = 0; i < 100; i++) {
    await driver.run(`location.hash = "#/search"`);
    await driver.run(`location.hash = arguments[0]`, LESSON);
    await waitFor("the lesson", () => driver.run(`return document.querySelector("main .code-block.lean") !== null`));
  }
  await waitFor("the Lean block's verdict", async () => (await leanBadges()).includes("✓ checked by Lean"));
  const opened = readFileSync(log, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((entry) => entry.received?.method === "textDocument/didOpen")
    .map((entry) => entry.received.params.textDocument.text);
  assert.ok(opened.length > 0);
  assert.equal(opened.length, new Set(opened).size, "a text was checked twice");
});
