// Python and the data panel in the real program's window: a runtime folder
// made here in the data folder (Pyodide's npm core files, a lock file of
// stand-in wheels) served by the kvdpy scheme; the Python panel starts, runs
// a script whose output goes to both streams and draws a figure; "Open in
// Python" from the demo lesson runs there; the data panel computes A⁻¹.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, waitFor } from "./webdriver.mjs";
import { makeStubRuntime } from "../../frontend/src/python/testing/stub-runtime.mjs";

const binary = process.env.QUORVANE_BIN;
const LESSON = "college-demos/mean-value-theorem.md";
const data = mkdtempSync(join(tmpdir(), "quorvane-e2e-python-"));
let driver;

const SCRIPT = `import sys
import matplotlib.pyplot as plt
print("to out")
print("to err", file=sys.stderr)
plt.plot([0, 1, 2], [0, 1, 4])
`;

/** Clicks the first element matching a selector (and, when given, holding a text). */
async function click(selector, text) {
  const done = await driver.run(
    `const all = [...document.querySelectorAll(arguments[0])];
     const found = arguments[1] === null ? all[0] : all.find((e) => e.getAttribute("aria-label") === arguments[1]) ?? all.find((e) => e.textContent.includes(arguments[1]));
     if (!found) return false;
     found.click();
     return true;`,
    selector,
    text ?? null,
  );
  assert.ok(done, `nothing to click: ${selector} ${text ?? ""}`);
}

const outputs = () =>
  driver.run(`return [...document.querySelectorAll(".dock-python .py-output > *")].map((e) => e.className + ": " + (e.tagName === "FIGURE" ? e.querySelector("img")?.getAttribute("src")?.slice(0, 39) : e.textContent))`);

before(async () => {
  makeStubRuntime(join(data, "org.quorvane.desktop", "python", "pyodide-0.27.2"));
  driver = await Driver.start({ binary, env: { XDG_DATA_HOME: data } });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  await driver.run(`localStorage.setItem("kvd.python.script", arguments[0])`, SCRIPT);
});
after(async () => {
  await driver?.stop();
  rmSync(data, { recursive: true, force: true });
});

test("the runtime is ready and served by the kvdpy scheme", async () => {
  const said = await driver.runAsync(
    `const done = arguments[arguments.length - 1];
     window.__QUORVANE_IPC__.invoke("downloads_status", {}).then((parts) => done(parts), (e) => done(String(e)));`,
  );
  assert.equal(said[0].ready, true);
});

test("the Python panel runs a script: out, err and a figure as SVG", async () => {
  await click("button", "Show Python: scripts with figures, written or fixed by the model");
  await waitFor("the Python panel", () => driver.run(`return document.querySelector(".dock-python .python-panel") !== null`));
  await click(".dock-python button", "Run");
  await waitFor("the figure", () => driver.run(`return document.querySelector(".dock-python .py-show-svg img") !== null`), { timeoutMs: 90_000 });
  assert.deepEqual(await outputs(), ["py-text: to out\n", "py-text py-stderr: to err\n", "py-show py-show-svg: data:image/svg+xml;charset=utf-8,%3Csvg"]);
});

test("Open in Python from the demo lesson runs there", async () => {
  await driver.run(`location.hash = arguments[0]`, `#/${LESSON}`);
  await waitFor("the lesson", () => driver.run(`return document.querySelector("[id='doc-py:solve'] button") !== null`));
  await click("[id='doc-py:solve'] button", "Open in Python");
  await waitFor("the lesson's script to run", () => driver.run(`return [...document.querySelectorAll(".dock-python .py-text")].some((e) => e.textContent.startsWith("secant slope 3.0, c = 1.154700538379"))`), {
    timeoutMs: 90_000,
  });
  const seen = await outputs();
  assert.equal(seen.length, 2, seen.join("\n"));
  assert.equal(seen[0], "py-note: From the lesson. Ctrl+Z in the editor brings back the script that was here.");
});

test("the data panel computes A⁻¹ in the page", async () => {
  await click("button", "Show data: values computed exactly, or by Lean");
  await waitFor("the data panel", () => driver.run(`return document.querySelector(".dock-data .data-panel") !== null`));
  await click(".dock-data .data-card", "Matrices: undo one, and order matters");
  await click(".dock-data .data-step", "A⁻¹");
  // The new value's row and the outcome's sentence may be drawn one after the other.
  const outcome = await waitFor("r1 and the outcome", () =>
    driver.run(
      `return document.querySelector(".dock-data .data-row[data-value=r1]") !== null && document.querySelector(".dock-data .data-outcome p")?.textContent`,
    ),
  );
  assert.equal(outcome, "r1 = A⁻¹");
});
