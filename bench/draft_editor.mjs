// Draft editor benchmark, in headless Chromium: a 200 KB draft with 200
// formulas open in the editor; from a keystroke in the source to the preview
// drawing the new text with every formula in and the source's marks brought
// up to date, less the 250 ms the editor waits for typing to pause. The
// reference is the lesson view alone redrawing the same two texts in the
// same page. The typed text adds a problem ("TeX outside $…$"), so the marks
// must change for the keystroke to count as answered.
//
//   node bench/draft_editor.mjs [RUNS]
import { rmSync } from "node:fs";
import { join } from "node:path";
import { builtPages } from "./built_pages.mjs";

const runs = Number(process.argv[2] ?? 11);
const PAUSE_MS = 250;
const TARGET_BYTES = 200 * 1024;
const PAGE = "src/drafts/bench/draft-bench.html";

const WORDS = "a draft grows one claim at a time and every claim needs its proof its figure and the words around it that say why it matters".split(" ");
const prose = (count, seed) => Array.from({ length: count }, (_, i) => WORDS[(seed * 7 + i * 3) % WORDS.length]).join(" ");

/** A draft of about 200 KB with 200 formulas, blocks and references. */
function draft() {
  const chunks = ["# A long draft {#sec:top}\n"];
  for (let j = 0; j < 100; j++) {
    if (j % 10 === 0) chunks.push(`## Part ${j / 10} {#sec:p${j}}\n`);
    if (j % 4 === 0) {
      chunks.push(`:::theorem[Claim ${j}]{#thm:c${j}}\n${prose(60, j)} $x^{${j}} + y_{${j}}$.\n\n$$\n\\sum_{k=1}^{${j}} k = \\frac{${j}(${j}+1)}{2}\n\\label{eq:e${j}}\n$$\n:::\n`);
    } else {
      chunks.push(`${prose(70, j)} $\\sqrt{${j}}$ and $\\alpha_{${j}}$, as @thm:c${j - (j % 4)} says.\n`);
      chunks.push(`$$\n\\int_0^{${j}} t\\,dt\n$$\n`);
    }
    chunks.push(`${prose(40, j + 1)}.\n`);
  }
  let text = chunks.join("\n");
  for (let k = 0; text.length < TARGET_BYTES; k++) text += `\n${prose(90, k)}.\n`;
  return text;
}

const { out, server, browser } = await builtPages([PAGE]);
const text = draft();
console.log(`draft_editor: ${Math.round(text.length / 1024)} KB draft, ${runs} runs of each side (Chromium)`);

try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/${PAGE}`);
  await page.waitForSelector("html[data-rendered=true]");

  // Every run types a word no run typed before, so the preview's check of the new text is real.
  const timeEditor = async (r) => {
    await page.evaluate((t) => window.__DRAFT_BENCH__.editor(t), text);
    await page.waitForFunction(() => document.querySelector(".draft-preview-pane article.kvd-doc") && !document.querySelector(".tex.pending"), null, { timeout: 120_000 });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    await page.waitForTimeout(PAUSE_MS * 3);
    const word = `\\word${"abcdefghij"[r % 10]}x${r}`;
    const took = await page.evaluate(async (word) => {
      const start = performance.now();
      // The keystroke, as CodeMirror receives typed text.
      document.execCommand("insertText", false, ` ${word}`);
      for (;;) {
        await new Promise((done) => requestAnimationFrame(done));
        const drawn = document.querySelector(".draft-preview-pane article.kvd-doc")?.textContent?.includes(word);
        const marked = [...document.querySelectorAll(".cm-lintRange-warning")].some((e) => e.textContent?.includes(word));
        if (drawn && marked && !document.querySelector(".draft-preview-pane .tex.pending")) break;
      }
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      return performance.now() - start;
    }, word);
    return took - PAUSE_MS;
  };

  const timeView = async (r) => {
    await page.evaluate((t) => window.__DRAFT_BENCH__.view(t), text);
    await page.waitForFunction(() => document.querySelector("article.kvd-doc") && !document.querySelector(".tex.pending"), null, { timeout: 120_000 });
    const word = `\\refword${r}`;
    return page.evaluate(
      async ({ t, word }) => {
        const start = performance.now();
        window.__DRAFT_BENCH__.view(`${t} ${word}`);
        for (;;) {
          await new Promise((done) => requestAnimationFrame(done));
          if (document.querySelector("article.kvd-doc")?.textContent?.includes(word) && !document.querySelector(".tex.pending")) break;
        }
        await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
        return performance.now() - start;
      },
      { t: text, word },
    );
  };

  const mine = [];
  const reference = [];
  // Run 0 warms both sides up (the typesetter's cache among them) and is not counted.
  for (let r = 0; r <= runs; r++) {
    let a;
    let b;
    if (r % 2 === 0) {
      a = await timeEditor(r);
      b = await timeView(r);
    } else {
      b = await timeView(r);
      a = await timeEditor(r);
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
  console.log(`  editor, keystroke to preview and marks (pause excluded): median ${m.toFixed(0)} ms (${show(mine)})`);
  console.log(`  reference, the lesson view alone redrawing the text:    median ${ref.toFixed(0)} ms (${show(reference)})`);
  console.log(`  ratio ${(m / ref).toFixed(2)} (goal ≤ 1.3)`);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
