// The page's shell in the real program's window: stored settings copied from
// the former names before the theme is applied and the shell drawn, every
// route form reaching its page, a malformed address falling back, the menu's
// items and Ctrl+K acting on the page, and themes switching live. Keys are
// typed with xdotool on a display of this file's own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { Driver, waitFor } from "./webdriver.mjs";
import { startDisplay } from "./xdisplay.mjs";

const binary = process.env.QUORVANE_BIN;
const artefacts = new URL("../../frontend/test-artefacts/", import.meta.url);
let x;
let driver;
let main; // the X window of "main"

const page = () => driver.run(`const p = document.querySelector("main [data-page]"); return p && p.dataset.page;`);
const rendered = () => driver.run(`return document.documentElement.dataset.rendered === "true"`);

const reload = () => driver.reload("the page to render again", `document.documentElement.dataset.rendered === "true"`);

async function invoke(command, args = {}) {
  const result = await driver.runAsync(
    `const done = arguments[arguments.length - 1];
     window.__QUORVANE_IPC__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    command,
    args,
  );
  assert.equal(result.error, undefined, result.error);
  return result.value;
}

const keys = (window, ...names) => x.keys(window, ...names);
// The visible windows titled exactly so, other than "main".
const dialogsTitled = (title) => x.windowsTitled(title, main);

const hashIs = (hash) => waitFor(hash, async () => (await driver.run("return location.hash")) === hash);
const present = (selector) => waitFor(selector, () => driver.run("return document.querySelector(arguments[0]) !== null", selector));

before(async () => {
  x = await startDisplay();
  driver = await Driver.start({ binary, env: { DISPLAY: x.display } });
  await waitFor("the first render", rendered);
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 30000 });
  main = x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0];
});
after(async () => {
  await driver?.stop();
  x?.stop();
});

test("settings under the former names are copied before the theme is applied and the shell drawn", async () => {
  await driver.run(`
    localStorage.clear();
    localStorage.setItem("telbrisk.theme", "ink");
    localStorage.setItem("tbk.panels", "{}");
    localStorage.setItem("telbrisk.reading", JSON.stringify({ type: { size: 30 } }));`);
  await reload();
  const seen = await driver.run(`return {
    theme: document.documentElement.dataset.theme,
    stored: localStorage.getItem("quorvane.theme"),
    former: localStorage.getItem("telbrisk.theme"),
    panels: localStorage.getItem("kvd.panels"),
    size: document.documentElement.style.getPropertyValue("--prose-size"),
    picker: document.querySelector(".theme-current").textContent,
  }`);
  assert.deepEqual(seen, { theme: "ink", stored: "ink", former: "ink", panels: "{}", size: "22px", picker: "Ink" });
  await driver.run(`localStorage.clear()`);
});

test("every route form reaches its page or its placeholder; a pack's lesson route shows the lesson", async () => {
  const cases = [
    ["#/decl/Mathlib.Order.Basic/le_refl", "declaration"],
    ["#/draft/d-1", "draft"],
    ["#/draft/d-1/edit", "draft-editor"],
    ["#/help", "help"],
    ["#/help/figures", "help"],
    ["#/figures", "figure-library"],
    ["#/figures/f-7", "figure-library"],
    ["#/figures/make", "figure-editor"],
    ["#/figures/make/f-7", "figure-editor"],
    ["#/figures/guide", "figure-guide"],
    ["#/college-demos/mean-value-theorem.md", "lesson"],
    ["#/college-demos/no-such-lesson.md", "search"],
    ["#/help", "help"],
    ["#/%E0%A4%A", "lesson"],
    ["#/figures", "figure-library"],
    ["#/no-route", "lesson"],
  ];
  for (const [hash, kind] of cases) {
    await driver.run(`location.hash = arguments[0]`, hash);
    await waitFor(`${hash} to show ${kind}`, async () => (await page()) === kind);
  }
});

test("opened with a malformed escape in its address, the page starts on the default route", async () => {
  await driver.run(`location.hash = "#/%E0%A4%A"`);
  await reload();
  await waitFor("the default route's page", async () => (await page()) === "lesson");
  assert.equal(await driver.run(`return document.querySelector(".sidebar") !== null`), true);
});

test("the menu's items and Ctrl+K act on the page", async () => {
  await driver.run(`location.hash = "#/figures"`);
  keys(main, "ctrl+question");
  await hashIs("#/help/index");
  // The page follows the address a render later.
  await waitFor("the help page", async () => (await page()) === "help");
  keys(main, "ctrl+k");
  await hashIs("#/search");

  // The Help menu, worked from its foot: Send Feedback…, then Free Space or Uninstall…
  keys(main, "F10", "Left", "Up", "Return");
  await present("[data-dialog=feedback]");
  keys(main, "Escape");
  await waitFor("the feedback dialog to close", async () => !(await driver.run(`return document.querySelector("[data-dialog=feedback]")`)));
  keys(main, "F10", "Left", "Up", "Up", "Return");
  await present("[data-dialog=setup][data-focus=storage]");

  // Check for Updates… is on the menu when the build has an update service; its answer is said in a message box.
  if (await invoke("updates_enabled")) {
    keys(main, "F10", "Left", "Up", "Up", "Up", "Return");
    const [box] = await waitFor("the update answer's box", () => dialogsTitled("Quorvane").length === 1 && dialogsTitled("Quorvane"));
    keys(box, "Return");
    await waitFor("the box to go", () => dialogsTitled("Quorvane").length === 0);
  } else {
    assert.equal(await invoke("test_emit", { event: "kvd-updates", payload: null }), true, "the page listens for kvd-updates");
  }
});

test("themes switch live from the picker", async () => {
  await reload();
  await driver.run(`document.querySelector(".theme-current").click()`);
  await waitFor("the theme menu", () => driver.run(`return document.querySelector("[role=menu]") !== null`));
  await driver.run(`
    [...document.querySelectorAll("[role=menuitemradio]")].find((b) => b.textContent.startsWith("Night")).click()`);
  const seen = await driver.run(`return {
    theme: document.documentElement.dataset.theme,
    bg: getComputedStyle(document.documentElement).getPropertyValue("--bg").trim(),
    stored: localStorage.getItem("quorvane.theme"),
  }`);
  assert.deepEqual(seen, { theme: "night", bg: "#131a21", stored: "night" });
  const png = await driver.request("GET", `/session/${driver.session}/screenshot`);
  mkdirSync(artefacts, { recursive: true });
  writeFileSync(new URL("program-shell-night.png", artefacts), Buffer.from(png, "base64"));
});
