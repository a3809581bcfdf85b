// Page and dialog opening benchmark, in headless Chromium over the fake core.
//
// For each case: from the opening press to the settled render (the opened
// root marked `data-settled="true"` once its first commands answered, then a
// frame painted), median of RUNS (40 unless told), beside the shell's
// placeholder for the same slot opened the same way in the same page and run.
// Presses alternate between the case and its reference. Each press waits a
// painted frame and then a set part of the next one, the same eight offsets
// across a frame for the case and its reference: a press lands anywhere in a
// frame, and otherwise each side's close-and-reopen rhythm would land it in
// the same place run after run, a whole frame apart between the two. Five
// warm-up rounds are left out. The first opening in a fresh page is printed
// too: later openings show the key state and account last read at once,
// while they are asked again.
//
//   node bench/page_open.mjs [RUNS] [WORDS]
//
// WORDS, when given, keeps only the cases whose name holds them.
//
// Cases:
// - model settings: the model badge's press to the dialog with its key state
//   (and, for OpenRouter, its account) known, beside the set-up placeholder
//   dialog opened by a button of the same page.
// - the TeX scratchpad: its panel opened to the first formula's preview,
//   beside the shell's placeholder in the same panel slot.
// - the set-up sheet, the plug-ins panel and the search page, each to its
//   first answers read, beside the placeholder that stood in its place.
// - the assistant panel: opened to its notes and form, beside the placeholder
//   with the model badge that stood in its slot.
import { rmSync } from "node:fs";
import { builtPages } from "./built_pages.mjs";

const runs = Number(process.argv[2] ?? 40);
const WARM_UP = 5;
const PHASES = 8;
const FRAME_MS = 1000 / 60;

const ALL_CASES = [
  {
    name: "model settings (DeepSeek: key state)",
    page: "src/model-settings/harness.html",
    setup: {},
    open: ".model-badge",
    settled: "[data-dialog=model-settings][data-settled=true]",
    close: "[data-dialog=model-settings] [data-tip='Close without saving']",
    reference: { open: "#open-placeholder", settled: "[data-dialog=setup]", close: "[data-dialog=setup] button" },
  },
  {
    name: "model settings (OpenRouter: key state and account)",
    page: "src/model-settings/harness.html",
    setup: {},
    storage: { "quorvane.llm": JSON.stringify({ provider: "openai", endpoint: "https://openrouter.ai/api/v1", model: "deepseek/deepseek-flash" }) },
    open: ".model-badge",
    settled: "[data-dialog=model-settings][data-settled=true]",
    close: "[data-dialog=model-settings] [data-tip='Close without saving']",
    reference: { open: "#open-placeholder", settled: "[data-dialog=setup]", close: "[data-dialog=setup] button" },
  },
  {
    name: "TeX scratchpad (to its first preview)",
    page: "src/scratchpad/harness.html",
    setup: {},
    open: "#open-scratchpad",
    settled: ".scratch[data-settled=true]",
    close: ".dock-tex [aria-label='Hide TeX scratchpad']",
    reference: { open: "#open-placeholder", settled: ".dock-tex [data-panel=tex]", close: ".dock-tex [aria-label='Hide TeX scratchpad']" },
  },
  {
    name: "set-up sheet (its status and parts read)",
    page: "src/setup/harness.html",
    setup: {},
    open: "#open-setup",
    settled: "[data-dialog=setup][data-settled=true]",
    close: "#close",
    reference: { open: "#open-setup-placeholder", settled: "[data-dialog=setup]", close: "#close" },
  },
  {
    name: "plug-ins panel (its list read)",
    page: "src/setup/harness.html",
    setup: {},
    open: "#open-plugins",
    settled: ".plugins-page[data-settled=true]",
    close: "#close",
    reference: { open: "#open-plugins-placeholder", settled: ".placeholder[data-panel=plugins]", close: "#close" },
  },
  {
    name: "search page (the demo pack's entries)",
    page: "src/setup/harness.html",
    setup: {},
    open: "#open-search",
    settled: ".search-page[data-settled=true]",
    close: "#close",
    reference: { open: "#open-search-placeholder", settled: ".placeholder[data-page=search]", close: "#close" },
  },
  {
    name: "assistant panel (its notes and form)",
    page: "src/assistant/harness.html",
    setup: {},
    open: "#open-assistant",
    settled: ".dock-assistant div.assistant",
    close: ".dock-assistant [aria-label='Hide Assistant']",
    reference: { open: "#open-placeholder", settled: ".dock-assistant .placeholder[data-panel=assistant]", close: ".dock-assistant [aria-label='Hide Assistant']" },
  },
];

const only = process.argv[3]?.toLowerCase();
const CASES = ALL_CASES.filter((bench) => !only || bench.name.toLowerCase().includes(only));

/**
 * In the page: after a painted frame and `phase` ms more, presses `open`,
 * waits for `settled` to appear, then for the next painted frame; answers the
 * milliseconds from the press.
 */
async function timeOpening({ open, settled, phase }) {
  await new Promise((ready) => requestAnimationFrame(() => setTimeout(ready, phase)));
  return new Promise((done) => {
    const start = performance.now();
    const painted = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
    const observer = new MutationObserver(() => {
      if (!document.querySelector(settled)) return;
      observer.disconnect();
      painted();
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });
    document.querySelector(open).click();
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const pages = [...new Set(CASES.map((c) => c.page))];
const { out, server, browser } = await builtPages(pages);

try {
  for (const bench of CASES) {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    await context.addInitScript(({ setup, storage }) => {
      window.__MODEL_SETUP__ = setup;
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    }, { setup: bench.setup, storage: bench.storage ?? {} });
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error("page error:", error.message));
    await page.goto(`http://127.0.0.1:${server.address().port}/${bench.page}`);
    await page.waitForSelector("html[data-rendered=true]");
    const ours = [];
    const reference = [];
    const first = [];
    // The first opening of each in a fresh page (nothing asked yet), the warm-up, then alternating runs.
    for (let i = -1 - WARM_UP; i < runs; i++) {
      const phase = ((i + PHASES * WARM_UP) % PHASES) * (FRAME_MS / PHASES);
      for (const [target, times] of [[bench, ours], [bench.reference, reference]]) {
        const ms = await page.evaluate(timeOpening, { open: target.open, settled: target.settled, phase });
        if (i === -1 - WARM_UP) first.push(ms);
        else if (i >= 0) times.push(ms);
        await page.click(target.close);
        await page.waitForSelector(target.settled, { state: "detached" });
      }
    }
    await context.close();
    const [a, b] = [median(ours), median(reference)];
    console.log(`${bench.name}: median of ${runs} ${a.toFixed(1)} ms, placeholder ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)} (goal ≤ 1.5)`);
    console.log(`  first opening in a fresh page: ${first[0].toFixed(1)} ms, placeholder ${first[1].toFixed(1)} ms`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
