// The page's shell in the real program's window: stored settings copied from
// the former names before the theme is applied and the shell drawn, every
// route form reaching its page, a malformed address falling back, the menu
// events listened to, and themes switching live. Needs a test build (its
// test_emit command stands in for the menu).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { Driver, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const artefacts = new URL("../../frontend/test-artefacts/", import.meta.url);
let driver;

const page = () => driver.run(`const p = document.querySelector("main [data-page]"); return p && p.dataset.page;`);
const rendered = () => driver.run(`return document.documentElement.dataset.rendered === "true"`);

async function reload() {
  await driver.run("location.reload()");
  // The old page may still answer for a moment; wait for the new one's bridge and render.
  await new Promise((r) => setTimeout(r, 300));
  await waitFor("the page to render again", rendered);
}

async function emit(event, payload) {
  const result = await driver.runAsync(
    `const done = arguments[arguments.length - 1];
     window.__QUORVANE_IPC__.invoke("test_emit", { event: arguments[0], payload: arguments[1] })
       .then((reached) => done({ reached }), (error) => done({ error: String(error) }));`,
    event,
    payload,
  );
  assert.equal(result.error, undefined, result.error);
  return result.reached;
}

before(async () => {
  driver = await Driver.start({ binary });
  await waitFor("the first render", rendered);
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 30000 });
});
after(() => driver?.stop());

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

test("every route form reaches its page or its placeholder; without packs a lesson route shows search", async () => {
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
    ["#/college-demos/mean-value-theorem.md", "search"],
    ["#/help", "help"],
    ["#/%E0%A4%A", "search"],
    ["#/figures", "figure-library"],
    ["#/no-route", "search"],
  ];
  for (const [hash, kind] of cases) {
    await driver.run(`location.hash = arguments[0]`, hash);
    await waitFor(`${hash} to show ${kind}`, async () => (await page()) === kind, { timeoutMs: 5000 });
  }
});

test("opened with a malformed escape in its address, the page starts on the default route", async () => {
  await driver.run(`location.hash = "#/%E0%A4%A"`);
  await reload();
  assert.equal(await page(), "search");
  assert.equal(await driver.run(`return document.querySelector(".sidebar") !== null`), true);
});

test("the page listens to the four menu events, and they act", async () => {
  for (const event of ["kvd-help", "kvd-feedback", "kvd-storage", "kvd-updates"]) {
    assert.equal(await emit(event, event === "kvd-help" ? "shortcuts" : null), true, event);
  }
  await waitFor("the help page", async () => (await driver.run(`return location.hash`)) === "#/help/shortcuts");
  assert.equal(await page(), "help");
  assert.equal(await driver.run(`return document.querySelector("[data-dialog=feedback]") !== null`), true);
  assert.equal(await driver.run(`return document.querySelector("[data-dialog=setup]").dataset.focus`), "storage");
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
