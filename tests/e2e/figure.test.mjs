// Figures and formulas in the real program's window: every glyph range of the
// formula font is a file of the program that loads under the page's content
// policy, a formula with a glyph outside the first range is typeset, and the
// demo lesson's figure draws and follows its sliders.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { Driver, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const dist = process.env.QUORVANE_FRONTEND_DIST;
const LESSON = "college-demos/mean-value-theorem.md";
const FIGURE = "#doc-fig\\:secant";
let driver;

// The font's glyph ranges, as the front-end was built with them.
const fontFolder = new URL("../../frontend/node_modules/@mathjax/mathjax-newcm-font/mjs/svg/dynamic/", import.meta.url);
const ranges = readdirSync(fontFolder).filter((f) => f.endsWith(".js")).map((f) => f.slice(0, -3));

/** The built file of each range: its name, a dash and Vite's eight-character hash. */
function rangeAssets() {
  const files = readdirSync(join(dist, "assets"));
  return ranges.map((range) => {
    const pattern = new RegExp(`^${range.replace(/[-]/g, "\\-")}-[A-Za-z0-9_-]{8}\\.js$`);
    const found = files.filter((f) => pattern.test(f));
    assert.equal(found.length, 1, `one built file for the range ${range}: ${found}`);
    return found[0];
  });
}

const violations = () => driver.run(`return window.__violations.slice()`);

/** Sets a range input as a reader's drag would, and waits until the page shows the slider's new value. */
async function setSlider(index, value) {
  const shown = await driver.run(
    `const figure = document.querySelector(arguments[0]);
     const input = figure.querySelectorAll("input[type=range]")[arguments[1]];
     const shown = input.closest("label").querySelector(".value").textContent;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, String(arguments[2]));
     input.dispatchEvent(new Event("input", { bubbles: true }));
     input.dispatchEvent(new Event("change", { bubbles: true }));
     return shown;`,
    FIGURE,
    index,
    value,
  );
  await waitFor(`the slider ${index} to move from ${shown}`, () =>
    driver.run(
      `return document.querySelector(arguments[0]).querySelectorAll(".fig-controls .value")[arguments[1]].textContent !== arguments[2]`,
      FIGURE,
      index,
      shown,
    ),
  );
}

/** The figure's shown slider names and values, and the directions of its secant and tangent in page pixels. */
function figureState() {
  return driver.run(
    `const figure = document.querySelector(arguments[0]);
     const texts = (s) => [...figure.querySelectorAll(s)].map((e) => e.textContent);
     const stroke = (name) => [...figure.querySelectorAll("svg[role=img] path")].filter((p) => (p.getAttribute("style") || "").includes("--fig-" + name) || (p.getAttribute("stroke") || "").includes("--fig-" + name));
     const ends = (p) => { const n = p.getAttribute("d").match(/-?[\\d.]+/g).map(Number); return [n[0], n[1], n[n.length - 2], n[n.length - 1]]; };
     return {
       names: texts(".fig-controls .name"),
       values: texts(".fig-controls .value"),
       secant: stroke("muted").map(ends),
       tangent: stroke("accent").map(ends),
       errors: texts(".fig-errors li"),
     };`,
    FIGURE,
  );
}

const slope = ([x0, y0, x1, y1]) => (y1 - y0) / (x1 - x0);

before(async () => {
  driver = await Driver.start({ binary });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  // Violations are gathered from here on: the lesson's formulas and figure come after.
  await driver.run(
    `window.__violations = [];
     document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));
     location.hash = arguments[0];`,
    `#/${LESSON}`,
  );
  await waitFor("the lesson", () => driver.run(`return document.querySelector("main [data-page=lesson] article.kvd-doc") !== null`));
  await waitFor("every formula typeset", () =>
    driver.run(`return document.querySelectorAll("article .tex.pending").length === 0 && document.querySelectorAll("article .tex").length > 0`),
  );
});
after(async () => {
  await driver?.stop();
});

test("a formula with a glyph outside the first range is typeset, the glyph drawn from its range", async () => {
  // ℝ (U+211D) is in the double-struck range, loaded only when a formula needs it.
  const seen = await driver.run(`
    const corollary = document.getElementById("doc-cor:const");
    const svg = corollary.querySelector(".tex > svg");
    const glyph = svg && svg.querySelector('[data-c="211D"]');
    const use = glyph && (glyph.tagName === "use" ? glyph : glyph.querySelector("use"));
    const id = use && (use.getAttribute("href") || use.getAttribute("xlink:href"));
    const path = id && svg.querySelector(id);
    return {
      glyph: glyph !== null,
      drawn: path !== null && path.tagName === "path" && (path.getAttribute("d") || "").length > 20,
      errors: document.querySelectorAll("article .tex-error").length,
    };`);
  assert.deepEqual(seen, { glyph: true, drawn: true, errors: 0 });
  assert.deepEqual(await violations(), []);
});

test("every glyph range of the formula font loads as a script under the page's policy", async () => {
  const files = rangeAssets();
  assert.equal(files.length, 40);
  const failed = await driver.runAsync(
    `const done = arguments[arguments.length - 1];
     // The range files lie beside the page's own script.
     const base = [...document.scripts].find((s) => s.type === "module").src;
     Promise.all(arguments[0].map((f) => import(new URL(f, base).href).then(() => null, (e) => f + ": " + e))).then(
       (all) => done(all.filter((x) => x !== null)),
     );`,
    files,
  );
  assert.deepEqual(failed, []);
  assert.deepEqual(await violations(), []);
});

test("the lesson's figure draws, plays until the tangent is parallel to the secant, and follows its sliders", async () => {
  await waitFor("the figure's picture", () =>
    driver.run(`const f = document.querySelector(arguments[0]); return f !== null && f.querySelector("svg[role=img] path") !== null && f.querySelector("figcaption strong") !== null;`, FIGURE),
  );
  const parallel = (state) => Math.abs(slope(state.tangent[0]) - slope(state.secant[0])) < 0.01;
  const button = () => driver.run(`return document.querySelector(arguments[0] + " .fig-controls button").getAttribute("aria-label")`, FIGURE);
  // The tangent starts at a = 0, where f'(0) = −1: it falls while the secant
  // rises (the picture's y runs downwards).
  const start = await figureState();
  assert.deepEqual({ names: start.names, values: start.values, errors: start.errors }, {
    names: ["a", "b", "t"],
    values: ["0.00", "2.00", "0.00"],
    errors: [],
  });
  assert.equal(start.secant.length, 1);
  assert.equal(start.tangent.length, 1);
  assert.ok(slope(start.tangent[0]) > 0 && slope(start.secant[0]) < 0, JSON.stringify(start));
  assert.equal(await button(), "Play");

  // Played, it slides along the graph and stops parallel to the secant. It
  // moves only on screen.
  await driver.run(`document.querySelector(arguments[0]).scrollIntoView({ block: "center" })`, FIGURE);
  await driver.run(`document.querySelector(arguments[0] + " .fig-controls button").click()`, FIGURE);
  await waitFor("the tangent to stop", async () => (await button()) === "Play" && (await figureState()).values[2] === "1.00", { timeoutMs: 20000 });
  const played = await figureState();
  assert.deepEqual(played.secant, start.secant);
  assert.ok(parallel(played), JSON.stringify(played));

  // A nearer end moves the secant, and the tangent at t = 1 is parallel to it again.
  await setSlider(1, 1.5);
  const moved = await figureState();
  assert.deepEqual(moved.values, ["0.00", "1.50", "1.00"]);
  assert.notDeepEqual(moved.secant, start.secant);
  assert.ok(parallel(moved), JSON.stringify(moved));

  // Back to t = 0, the tangent touches at a again.
  await setSlider(2, 0);
  const back = await figureState();
  assert.deepEqual(back.values, ["0.00", "1.50", "0.00"]);
  assert.deepEqual(back.tangent, start.tangent);
  assert.equal(
    await driver.run(`return document.querySelector(arguments[0] + " figcaption strong").textContent`, FIGURE),
    "Figure 1.",
  );
  assert.deepEqual(await violations(), []);
});

test("the policy is in force in the page, and its refusals are heard", async () => {
  // The checks above count on both: eval is refused and reported.
  const refused = await driver.run(`try { eval("1"); return false; } catch (e) { return e instanceof EvalError; }`);
  await waitFor("the refusal to be reported", async () => (await violations()).length > 0);
  assert.deepEqual({ refused, violations: (await violations()).map((v) => v.split(" ")[0]) }, { refused: true, violations: ["script-src"] });
});
