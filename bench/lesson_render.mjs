// Lesson drawing benchmark, in headless Chromium: a 100 KB lesson with 200
// formulas, from the route change to the first paint with every formula
// typeset, beside the same kind of text drawn by remark-parse, remark-gfm and
// remark-math, then remark-rehype and rehype-stringify, inserted into the same
// page with the same typesetting call for each formula. Each run of either
// side draws formulas no run has drawn before (the typesetter caches), and
// the two sides take turns going first.
//
//   node bench/lesson_render.mjs [RUNS]
import { rmSync } from "node:fs";
import { join } from "node:path";
import { builtPages } from "./built_pages.mjs";

const runs = Number(process.argv[2] ?? 5);
const FORMULAS = 200;
const TARGET_BYTES = 100 * 1024;
const PAGE = "src/lesson/view/bench/lesson-bench.html";

const WORDS = "the slope of a secant over an interval meets the derivative somewhere inside and this is what the theorem says about smooth functions on closed intervals".split(" ");
function prose(count, seed) {
  const out = [];
  for (let i = 0; i < count; i++) out.push(WORDS[(seed * 7 + i * 3) % WORDS.length]);
  return out.join(" ");
}

const INLINE = [
  (i, n) => `\\frac{x^{${i}} + ${n}}{y_{${i}}}`,
  (i, n) => `\\sum_{k=1}^{${i}} k^{${n}}`,
  (i, n) => `\\int_0^{${i}} t^{${n}}\\,dt`,
  (i, n) => `\\sqrt{${i} + ${n}}`,
  (i, n) => `\\alpha_{${i}} \\le \\beta^{${n}} + \\gamma`,
];

/** A lesson of about 100 KB with exactly 200 formulas; `n` makes its formulas its own. */
function lesson(n) {
  const chunks = ["# A long lesson {#sec:top}\n"];
  let formulas = 0;
  for (let j = 0; formulas < FORMULAS; j++) {
    if (j % 10 === 0) chunks.push(`## Part ${j / 10} {#sec:p${j}}\n`);
    if (j % 4 === 0) {
      chunks.push(
        `:::theorem[Claim ${j}]{#thm:c${j}}\n${prose(60, j)} $${INLINE[j % 5](j, n)}$.\n\n$$\n\\begin{aligned} f(x) &= x^{${j}} + ${n} \\\\ g(x) &= \\sin(${j}x) \\end{aligned}\n\\label{eq:e${j}}\n$$\n:::\n`,
      );
    } else {
      const at = j - (j % 4);
      chunks.push(`${prose(70, j)} $${INLINE[j % 5](j, n)}$ and $${INLINE[(j + 2) % 5](j + 1, n)}$, as @thm:c${at} and @eq:e${at} say.\n`);
    }
    formulas += 2;
    chunks.push(`${prose(40, j + 1)}.\n`);
  }
  let text = chunks.join("\n");
  for (let k = 0; text.length < TARGET_BYTES; k++) text += `\n${prose(90, k)}.\n`;
  return text;
}

const { out, server, browser } = await builtPages([PAGE]);

// Run 0 warms both sides up and is not counted.
const ours = Array.from({ length: runs + 1 }, (_, r) => lesson(2 * r));
const theirs = Array.from({ length: runs + 1 }, (_, r) => lesson(2 * r + 1));
console.log(`lesson_render: ${Math.round(ours[0].length / 1024)} KB lesson, ${FORMULAS} formulas, ${runs} runs of each side (Chromium)`);

try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.addInitScript((lessons) => (window.__BENCH_LESSONS__ = lessons), ours);
  await page.goto(`http://127.0.0.1:${server.address().port}/${PAGE}`);
  await page.waitForSelector("html[data-rendered=true]");

  const timeOurs = (r) =>
    page.evaluate(async (r) => {
      const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      const { appShell } = window.__LESSON_PAGE__;
      await appShell.navigate("search");
      await frame();
      const route = `bench/lesson-${r}.md`;
      const start = performance.now();
      await appShell.navigate(route);
      for (;;) {
        await new Promise((done) => requestAnimationFrame(done));
        const main = document.querySelector(`main[data-route="${route}"]`);
        if (main?.querySelector("article.kvd-doc") && !main.querySelector(".tex.pending")) break;
      }
      await frame();
      return performance.now() - start;
    }, r);

  const timeTheirs = (r, text) =>
    page.evaluate(async (text) => {
      const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      await window.__LESSON_PAGE__.appShell.navigate("search");
      await frame();
      const into = document.createElement("article");
      into.className = "kvd-doc";
      const start = performance.now();
      document.querySelector("main").append(into);
      await window.__REFERENCE__(text, into);
      await frame();
      const took = performance.now() - start;
      into.remove();
      return took;
    }, text);

  const mine = [];
  const reference = [];
  for (let r = 0; r <= runs; r++) {
    const first = r % 2 === 0;
    let a;
    let b;
    if (first) {
      a = await timeOurs(r);
      b = await timeTheirs(r, theirs[r]);
    } else {
      b = await timeTheirs(r, theirs[r]);
      a = await timeOurs(r);
    }
    if (r > 0) {
      mine.push(a);
      reference.push(b);
    }
  }
  const median = (list) => [...list].sort((x, y) => x - y)[Math.floor(list.length / 2)];
  const show = (list) => list.map((t) => t.toFixed(0)).join(", ");
  const m = median(mine);
  const ref = median(reference);
  console.log(`  lesson page, route change to first paint:        median ${m.toFixed(0)} ms (${show(mine)})`);
  console.log(`  reference, remark → rehype → HTML, same typeset: median ${ref.toFixed(0)} ms (${show(reference)})`);
  console.log(`  ratio ${(m / ref).toFixed(2)} (goal ≤ 1.5)`);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
