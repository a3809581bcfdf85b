// The demo lesson in the real program's window: numbered sections and
// blocks, typeset and tagged equations, a hover card on a reference to an
// equation, citation numbers and the reference list, and a reference to a
// theorem followed without leaving the lesson. WebDriver's pointer does not
// find elements inside the page's scrolling main part, so the mouse is moved
// and clicked with xdotool on a display of this file's own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Driver, waitFor } from "./webdriver.mjs";
import { startDisplay } from "./xdisplay.mjs";

const binary = process.env.QUORVANE_BIN;
const LESSON = "college-demos/mean-value-theorem.md";
let x;
let driver;
let main; // the X window of "main"

/** Brings an element to the middle of the view and moves the real mouse onto it. */
async function pointAt(selector) {
  const at = await driver.run(
    `const e = document.querySelector(arguments[0]);
     e.scrollIntoView({ block: "center" });
     const box = e.getBoundingClientRect();
     return { x: box.left + box.width / 2, y: box.top + box.height / 2, width: innerWidth, height: innerHeight };`,
    selector,
  );
  const geometry = Object.fromEntries(
    x.xdotool("getwindowgeometry", "--shell", main).split("\n").map((line) => line.split("=")),
  );
  // The page fills the window below its menu bar, at the window's zoom.
  const zoom = Number(geometry.WIDTH) / at.width;
  const left = Number(geometry.X);
  const top = Number(geometry.Y) + Number(geometry.HEIGHT) - at.height * zoom;
  x.xdotool("mousemove", "--sync", String(Math.round(left + at.x * zoom)), String(Math.round(top + at.y * zoom)));
}

before(async () => {
  x = await startDisplay();
  driver = await Driver.start({ binary, env: { DISPLAY: x.display } });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  main = x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0];
  await driver.run(`location.hash = arguments[0]`, `#/${LESSON}`);
  await waitFor("the lesson", () => driver.run(`return document.querySelector("main [data-page=lesson] article.kvd-doc") !== null`));
  await waitFor("every formula typeset", () =>
    driver.run(`return document.querySelectorAll("article .tex.pending").length === 0 && document.querySelectorAll("article .tex").length > 0`),
  );
});
after(async () => {
  await driver?.stop();
  x?.stop();
});

test("the lesson shows numbered sections and blocks, tagged equations, citation numbers and the reference list", async () => {
  const seen = await driver.run(`
    const article = document.querySelector("article.kvd-doc");
    const texts = (selector) => [...article.querySelectorAll(selector)].map((e) => e.textContent);
    return {
      title: article.querySelector("h1").textContent,
      sections: texts("h2 .secnum"),
      blocks: texts(".env-label"),
      equations: [...article.querySelectorAll("div.equation")].map((e) => [e.id, e.querySelector("svg [data-mml-node=mlabeledtr]") !== null]),
      errors: texts(".tex-error"),
      cites: texts(".cite"),
      references: [...article.querySelectorAll("section.references li")].map((e) => e.id),
    };`);
  assert.deepEqual(seen, {
    title: "The Mean Value Theorem",
    sections: ["1", "2", "3", "4"],
    blocks: ["Definition 1", "Lemma 2", "Theorem 3", "Corollary 4", "Remark 5"],
    equations: [
      ["doc-eq:secant", true],
      ["doc-eq:deriv", true],
      ["doc-eq:mvt", true],
      ["doc-eq:aux", true],
    ],
    errors: [],
    cites: ["[1, Theorem 5.10; 2, Section 4.14]", "[3, Section 6.2]", "[1]"],
    references: ["doc-ref-rudin1976", "doc-ref-apostol1967", "doc-ref-bartle2011"],
  });
});

test("a reference to an equation shows the formula in a hover card", async () => {
  const selector = `.xref-wrap:has(a.xref[href="#eq:aux"]) .hovercard`;
  const shown = () => driver.run(`const c = document.querySelector(arguments[0]); return getComputedStyle(c).display !== "none";`, selector);
  assert.equal(await shown(), false);
  await pointAt(`a.xref[href="#eq:aux"]`);
  await waitFor("the hover card", shown);
  // The card's formula is typeset on first use; on a busy machine it lands
  // after the card shows.
  await waitFor(
    "the hover card's formula",
    () => driver.run(`return document.querySelector(arguments[0]).querySelectorAll(".tex > svg").length > 0;`, selector),
  );
  const card = await driver.run(
    `const c = document.querySelector(arguments[0]); return [c.querySelector(".hovercard-label").textContent, c.querySelectorAll(".tex > svg").length];`,
    selector,
  );
  assert.deepEqual(card, ["(4)", 1]);
});

test("clicking a reference to a theorem scrolls to it and keeps the lesson", async () => {
  // The theorem is marked "found" for a moment only, which a busy machine's
  // polls may miss: the page notes the mark as it is set.
  await driver.run(`document.querySelector("main").scrollTop = 0;
    window.__found = false;
    const theorem = document.getElementById("doc-thm:mvt");
    new MutationObserver(() => (window.__found ||= theorem.classList.contains("found"))).observe(theorem, { attributeFilter: ["class"] });`);
  await pointAt(`a.xref[href="#thm:mvt"]`);
  x.xdotool("click", "1");
  await waitFor("the theorem to be found", () => driver.run(`return window.__found`));
  const after = await driver.run(`
    const box = document.getElementById("doc-thm:mvt").getBoundingClientRect();
    return { hash: location.hash, inView: box.top < innerHeight && box.bottom > 0, lesson: document.querySelectorAll("main [data-page=lesson]").length };`);
  assert.deepEqual(after, { hash: `#/${LESSON}`, inView: true, lesson: 1 });
});
