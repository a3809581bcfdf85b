// Streamed answer benchmark, in headless Chromium over the fake core and its
// scripted engine: a 40 KB answer with formulas and a Lean block arrives in
// the assistant panel in 5,000 chunks (delivered ten to a task, as the core
// batches its channel messages), from the question to the last chunk drawn
// with every formula typeset. Beside it, in the same page and run, the
// reference: `LessonView` drawing the final text of an answer of the same
// shape once, as the panel draws a finished answer. Both sides are measured
// as main-thread time (Chromium's TaskDuration), each side's formulas its
// own so that neither profits from the typesetter's cache, and the two take
// turns going first. Tasks over 50 ms during the streamed answer are counted.
//
//   node bench/assistant_stream.mjs [RUNS]
import { rmSync } from "node:fs";
import { join } from "node:path";
import { builtPages } from "./built_pages.mjs";

const runs = Number(process.argv[2] ?? 5);
const PAGE = "src/assistant/harness.html";
const TARGET = 40 * 1024;
const CHUNKS = 5000;
const BATCH = 10;

const WORDS = "so the derivative of the function meets the slope of the secant at some inner point and this is exactly what the theorem claims for every smooth curve".split(" ");
const prose = (count, seed) => Array.from({ length: count }, (_, i) => WORDS[(seed * 5 + i * 3) % WORDS.length]).join(" ");

/** An answer of about 40 KB with inline and display formulas, a theorem and one Lean block; `n` makes its formulas its own. */
function answer(n) {
  const parts = [
    `The lesson's main result is the mean value theorem. Here is a lesson on it, with a proof checked idea by idea.\n`,
    `## The statement {#sec:statement}\n`,
    `:::theorem[Mean value theorem]{#thm:mvt-${n}}\nLet $f$ be continuous on $[a, b]$ and differentiable on $(a, b)$. Then some $c \\in (a, b)$ has $f'(c) = \\frac{f(b) - f(a)}{b - a + ${n}}$.\n:::\n`,
    "```lean\nimport Mathlib\n\ntheorem mvt_example (f : ℝ → ℝ) (a b : ℝ) (hab : a < b)\n    (hf : ContinuousOn f (Set.Icc a b)) (hf' : DifferentiableOn ℝ f (Set.Ioo a b)) :\n    ∃ c ∈ Set.Ioo a b, deriv f c = (f b - f a) / (b - a) :=\n  exists_deriv_eq_slope f hab hf hf'\n```\n",
  ];
  for (let j = 0; parts.join("\n").length < TARGET; j++) {
    if (j % 6 === 0) parts.push(`## Step ${j / 6 + 1}\n`);
    if (j % 5 === 4) parts.push(`$$\n\\int_{${j}}^{${n + j}} f'(t)\\,dt = f(${n + j}) - f(${j}) + \\sum_{k=1}^{${j}} \\frac{1}{k^{${n % 7 + 2}}}\n$$\n`);
    parts.push(
      `${prose(45, j)} $g_{${j}}(x) = f(x) - ${n}x^{${j % 9}}$ and ${prose(20, j + 1)} $\\alpha_{${j}} + \\beta^{${n}} \\le ${j + n}$, ${prose(25, j + 2)}.\n`,
    );
    if (j % 7 === 3) parts.push(`- ${prose(12, j)} $h_{${j}}$\n- ${prose(10, j + 3)} $\\sqrt{${j + n}}$\n`);
  }
  return parts.join("\n");
}

const { out, server, browser } = await builtPages([PAGE]);

const sample = answer(0);
const formulas = (sample.match(/\$\$?[^$]+\$\$?/g) ?? []).length;
console.log(`assistant_stream: ${(sample.length / 1024).toFixed(1)} KB answer, ${formulas} formulas, one Lean block, ${CHUNKS} chunks ${BATCH} to a task; ${runs} runs of each side (Chromium)`);

try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.addInitScript(() => {
    window.__LONG_TASKS__ = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__LONG_TASKS__.push(entry.duration);
    }).observe({ type: "longtask" });
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/${PAGE}#/search`);
  await page.waitForSelector("html[data-rendered=true]");
  await page.getByRole("button", { name: "Show the assistant: ask about this lesson" }).click();
  await page.waitForSelector("div.assistant");
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  const taskMs = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "TaskDuration").value * 1000;
  };
  const settled = (selector) =>
    page.waitForFunction((selector) => {
      const root = document.querySelector(selector);
      // A finished answer is whole once no streamed block is left in its place.
      return root !== null && root.querySelector(".kvd-doc") !== null && root.querySelector(".streaming") === null && root.querySelector(".tex.pending") === null;
    }, selector, { polling: 50, timeout: 120_000 });
  const frame = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));

  const streamed = async (text, pauseMs) => {
    await page.evaluate(([reply, pauseMs]) => window.__ASSISTANT__.engine.configure({ reply, chunks: 5000, batch: 10, pauseMs, tool: null }), [text, pauseMs]);
    await page.getByRole("button", { name: "Start a new conversation" }).click();
    // The last run's answer leaves the page before this one is measured.
    await page.waitForFunction(() => !document.querySelector("div.assistant .turn"));
    await page.getByRole("textbox", { name: "Your question" }).fill("Write me a lesson on the mean value theorem");
    await frame();
    await page.evaluate(() => (window.__LONG_TASKS__.length = 0));
    const before = await taskMs();
    await page.getByRole("textbox", { name: "Your question" }).press("Enter");
    await page.waitForSelector("div.assistant[data-busy=false] .usage", { timeout: 120_000 });
    await settled("div.assistant .turn-assistant");
    await frame();
    const took = (await taskMs()) - before;
    const chunks = await page.evaluate(() => window.__ASSISTANT__.snapshot().turns.at(-1).text.length);
    if (chunks !== text.length) throw new Error(`the streamed answer holds ${chunks} characters, not ${text.length}`);
    const long = await page.evaluate(() => [...window.__LONG_TASKS__]);
    return { took, long };
  };

  const drawnOnce = async (text) => {
    await frame();
    const before = await taskMs();
    await page.evaluate((text) => {
      const into = document.createElement("div");
      into.id = "reference";
      into.className = "assistant";
      into.style.cssText = "position:fixed;right:0;top:0;width:400px;height:900px;overflow:auto;background:var(--bg)";
      document.body.append(into);
      window.__UNDRAW__ = window.__ASSISTANT__.draw(text, into);
    }, text);
    await settled("#reference");
    await frame();
    const took = (await taskMs()) - before;
    await page.evaluate(() => {
      window.__UNDRAW__();
      document.getElementById("reference").remove();
    });
    return took;
  };

  const paces = [
    { name: "as fast as the page takes them", pauseMs: 0, ours: [], longest: [], over50: 0 },
    { name: "one delivery every 4 ms (2,500 chunks a second)", pauseMs: 4, ours: [], longest: [], over50: 0 },
  ];
  const reference = [];
  // Run 0 warms both sides up and is not counted.
  for (let r = 0; r <= runs; r++) {
    const theirs = answer(3 * r + 3);
    const order = r % 2 === 0 ? ["ours", "reference"] : ["reference", "ours"];
    for (const side of order) {
      if (side === "reference") {
        const b = await drawnOnce(theirs);
        if (r > 0) reference.push(b);
        continue;
      }
      for (const [i, pace] of paces.entries()) {
        const a = await streamed(answer(3 * r + 1 + i), pace.pauseMs);
        if (r === 0) continue;
        pace.ours.push(a.took);
        pace.longest.push(Math.max(0, ...a.long));
        pace.over50 += a.long.filter((ms) => ms > 50).length;
      }
    }
  }
  const median = (list) => [...list].sort((x, y) => x - y)[Math.floor(list.length / 2)];
  const show = (list) => list.map((t) => t.toFixed(0)).join(", ");
  const ref = median(reference);
  console.log(`  reference, LessonView drawing the final text once: median ${ref.toFixed(0)} ms of main-thread time (${show(reference)})`);
  for (const pace of paces) {
    const m = median(pace.ours);
    console.log(`  streamed, ${pace.name}, question to last chunk drawn: median ${m.toFixed(0)} ms (${show(pace.ours)}), ratio ${(m / ref).toFixed(2)} (goal ≤ 3)`);
    console.log(`    tasks over 50 ms: ${pace.over50} in ${runs} runs; longest per run ${show(pace.longest)} ms (goal: none)`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
