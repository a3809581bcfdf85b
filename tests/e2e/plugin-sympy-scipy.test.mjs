// The plug-in that comes with the program, used in its real window as a new
// reader would: the shipped catalogue (the repository's resources) offers
// SymPy and SciPy, it installs from its card, its tools start in the real
// sandbox and answer from the try form, a formula that reaches for Python is
// refused without running, and it uninstalls. Its Python environment is made
// here from Debian's Python with the system's packages, as no package index
// is reachable; the question of the uninstall is answered with xdotool on a
// display of this file's own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Driver, waitFor } from "./webdriver.mjs";
import { startDisplay } from "./xdisplay.mjs";

const python = "/usr/bin/python3";
const resources = resolve(import.meta.dirname, "../../resources");
const id = "org.quorvane.sympy-scipy";
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-sympy-"));
const hasSympy = (() => {
  try {
    execFileSync(python, ["-I", "-c", "import sympy"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();
let x;
let driver;
let main;

const panel = (script, ...args) => driver.run(`const panel = document.querySelector(".plugins-page"); ${script}`, ...args);
const click = (selector) => driver.run(`document.querySelector(arguments[0]).click()`, selector);
// The try form of one tool: the fold whose summary names it.
const form = (script, name, ...args) =>
  driver.run(
    `const form = [...document.querySelectorAll('[data-plugin="${id}"] .plugin-tool')]
       .find((fold) => fold.querySelector("summary code")?.textContent === arguments[0]);
     ${script}`,
    name,
    ...args,
  );

async function callFromForm(name, argumentsText) {
  await form(`form.open = true`, name);
  if (argumentsText !== undefined) {
    await form(
      `const area = form.querySelector("textarea");
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(area, arguments[1]);
       area.dispatchEvent(new Event("input", { bubbles: true }));`,
      name,
      argumentsText,
    );
  }
  await form(`form.querySelector('[aria-label="Call ' + arguments[0] + ' with these arguments"]').click()`, name);
  return waitFor(`${name}'s answer`, () => form(`return form.querySelector(".plugin-answer, .plugin-bad")?.textContent`, name), {
    timeoutMs: 90000,
  });
}

before(async () => {
  x = await startDisplay();
  driver = await Driver.start({
    binary: process.env.QUORVANE_BIN,
    env: { DISPLAY: x.display, PATH: "/usr/bin:/bin", QUORVANE_RESOURCES: resources },
  });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  main = x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0];
});
after(async () => {
  await driver?.stop();
  x?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

test(
  "the shipped SymPy and SciPy plug-in installs from the catalogue, answers from its card, refuses Python and uninstalls",
  { skip: !existsSync("/usr/bin/bwrap") ? "bwrap is not installed" : !hasSympy ? "Debian's python3-sympy is not installed" : false },
  async () => {
    await click(`.sidebar [aria-label^="Show plugins:"]`);
    await waitFor("the panel's list", () => panel(`return panel?.dataset.settled === "true"`));
    await click(`.plugins-page [data-entry="${id}"] [aria-label="Install SymPy and SciPy"]`);
    await waitFor("the installed card", () => panel(`return panel.querySelector('[data-plugin="${id}"]') !== null`), { timeoutMs: 60000 });

    const folder = join(driver.home, "share", "org.quorvane.desktop", "plugins", id);
    execFileSync(python, ["-m", "venv", "--system-site-packages", "--without-pip", join(folder, ".venv")]);
    await click(`[data-plugin="${id}"] [aria-label="Start it and list its tools"]`);
    await waitFor("its tools", () => form(`return form !== undefined`, "differentiate"), { timeoutMs: 90000 });

    // The form starts from the tool's own example.
    const answer = await callFromForm("differentiate");
    assert.match(answer, /The derivative of x\*\*3\*sin\(x\) with respect to x is x\*\*3\*cos\(x\) \+ 3\*x\*\*2\*sin\(x\)\./);

    const mark = join(scratch, "ran");
    const refused = await callFromForm("simplify", JSON.stringify({ expression: `__import__('os').system('touch ${mark}')` }));
    assert.match(refused, /may not begin with an underscore: __import__/);
    assert.equal(existsSync(mark), false);

    await click(`[data-plugin="${id}"] [aria-label="Uninstall SymPy and SciPy"]`);
    const [box] = await waitFor("the question", () => {
      const boxes = x.windowsTitled("Quorvane", main);
      return boxes.length === 1 && boxes;
    });
    x.keys(box, "Return");
    await waitFor("the card gone", () => panel(`return panel.querySelector('[data-plugin="${id}"]') === null`), { timeoutMs: 30000 });
    assert.equal(existsSync(folder), false);
    assert.equal(await panel(`return panel.querySelector('[data-entry="${id}"] [aria-label="Install SymPy and SciPy"]') !== null`), true);
  },
);
