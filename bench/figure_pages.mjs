// Figure pages benchmark, in headless Chromium's software renderer.
//
// 1. The make page: one keystroke at the end of the code to the next frame
//    after the figure is drawn again (parse, live frame, check), over the
//    nine templates and the largest assembled scenario texts; its 95th
//    percentile beside the idle frame interval of the same page and run.
// 2. The library page: from the route change to the first frame in which the
//    page answers, beside the same page with its cards hidden (display: none).
//
//   node bench/figure_pages.mjs [KEYSTROKES_PER_TEXT]
import { rmSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { builtPages } from "./built_pages.mjs";

const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));
const vite = await import(new URL("../frontend/node_modules/vite/dist/node/index.js", import.meta.url));

const strokes = Number(process.argv[2] ?? 20);
const PAGE = "src/pages/lesson-harness.html";
const LARGEST_SCENARIOS = 5;

// The texts: the templates and the largest scenario texts at their defaults, read through Vite.
const loader = await vite.createServer({ root: frontend, configFile: join(frontend, "vite.config.ts"), logLevel: "silent", server: { middlewareMode: true } });
const library = await loader.ssrLoadModule("/src/figure-library/index.ts");
const texts = library.figureTemplates.map((t) => ({ name: `template ${t.id}`, code: t.code }));
const built = [];
for (const s of library.FigureLibrary) {
  try {
    built.push({ name: `scenario ${s.id}`, code: s.build(library.normaliseScenarioParams(s, {})) });
  } catch {
    // A scenario that does not build at its defaults is the library tests' business.
  }
}
built.sort((a, b) => b.code.length - a.code.length);
texts.push(...built.slice(0, LARGEST_SCENARIOS));
await loader.close();

const { out, server, browser } = await builtPages([PAGE]);
const url = `http://127.0.0.1:${server.address().port}/${PAGE}`;

const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];
const median = (xs) => percentile(xs, 50);

try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  page.on("pageerror", (error) => console.error("page error:", error.message));

  // The idle frame interval, on the make page with nothing happening.
  await page.goto(`${url}#/figures/make`);
  await page.waitForSelector(".figure-make .cm-content");
  const idle = await page.evaluate(
    () =>
      new Promise((done) => {
        const times = [];
        const tick = (t) => {
          times.push(t);
          if (times.length < 121) requestAnimationFrame(tick);
          else done(times.slice(1).map((x, i) => x - times[i]));
        };
        requestAnimationFrame(tick);
      }),
  );
  const frame = median(idle);

  const keystrokes = [];
  for (const text of texts) {
    // The page stores what was typed once typing pauses, and when it is left:
    // that happens before the next text takes its place, not over it.
    await page.waitForTimeout(500);
    await page.evaluate((code) => localStorage.setItem("kvd.figure.work", JSON.stringify({ title: "bench", code, attrs: {} })), text.code);
    await page.goto(`${url}#/figures/make`);
    await page.reload();
    await page.waitForSelector(".figure-make .cm-content");
    await page.click(".figure-make .cm-content");
    await page.keyboard.press("Control+End");
    await page.keyboard.press("Enter");
    // Each keystroke changes what is drawn: the last line loses its bracket (an error is shown) and gets it back.
    await page.keyboard.type("point(0, 0)");
    const lastLine = `${text.code}\npoint(0, 0)`.split("\n").length;
    await page.waitForTimeout(500);
    const own = [];
    for (let i = 0; i < strokes; i++) {
      const key = i % 2 === 0 ? "Backspace" : ")";
      // The stroke's own redraw is the first one after the key that shows the
      // last line's error (after Backspace) or no longer shows it (after ")"):
      // a figure that animates changes between keystrokes too, and a render
      // left over from the stroke before can land before the key is pressed.
      await page.evaluate(([broken, last]) => {
        const figure = document.querySelector(".figure-editor figure.kvd-figure");
        const shown = () => [...figure.querySelectorAll(".fig-errors li")].some((li) => li.textContent.startsWith(`line ${last}:`));
        window.__STROKE__ = new Promise((done) => {
          let start = 0;
          const watch = new MutationObserver(() => {
            if (start === 0 || shown() !== broken) return;
            watch.disconnect();
            requestAnimationFrame(() => done(performance.now() - start));
          });
          addEventListener("keydown", () => (start = performance.now()), { once: true, capture: true });
          watch.observe(figure, { subtree: true, childList: true, characterData: true, attributes: true });
          setTimeout(() => done(Number.NaN), 3000);
        });
      }, [key === "Backspace", lastLine]);
      if (key === ")") await page.keyboard.type(")");
      else await page.keyboard.press("Backspace");
      const took = await page.evaluate(() => window.__STROKE__);
      if (Number.isNaN(took)) throw new Error(`${text.name}: a keystroke drew nothing within 3 s`);
      own.push(took);
    }
    keystrokes.push(...own);
    console.log(`  ${text.name} (${text.code.length} chars): median ${median(own).toFixed(1)} ms, p95 ${percentile(own, 95).toFixed(1)} ms`);
  }
  const p95 = percentile(keystrokes, 95);
  console.log(`make page keystroke to redraw: p95 ${p95.toFixed(1)} ms over ${keystrokes.length} keystrokes; idle frame ${frame.toFixed(1)} ms; ratio ${(p95 / frame).toFixed(2)} (goal <= 1.0)`);

  // The library page's time to answer, with its cards and with them hidden.
  const open = (hidden) =>
    page.evaluate(async (hidden) => {
      const { appShell } = window.__LESSON_PAGE__;
      const style = document.createElement("style");
      style.textContent = hidden ? ".figure-library .figure-card { display: none }" : "";
      document.head.append(style);
      await appShell.navigate("search");
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      const start = performance.now();
      await appShell.navigate("figures");
      for (;;) {
        await new Promise((done) => requestAnimationFrame(done));
        if (document.querySelector(".figure-library .figure-search")) break;
      }
      // Answering: a task queued now runs once the main thread is free.
      await new Promise((done) => setTimeout(done, 0));
      const took = performance.now() - start;
      style.remove();
      return took;
    }, hidden);
  await open(false);
  await open(true);
  const shown = [];
  const hiddenRuns = [];
  for (let r = 0; r < 7; r++) {
    if (r % 2 === 0) {
      shown.push(await open(false));
      hiddenRuns.push(await open(true));
    } else {
      hiddenRuns.push(await open(true));
      shown.push(await open(false));
    }
  }
  console.log(
    `library page to interactive: median ${median(shown).toFixed(1)} ms; with its cards hidden ${median(hiddenRuns).toFixed(1)} ms; ratio ${(median(shown) / median(hiddenRuns)).toFixed(2)} (goal <= 1.5)`,
  );
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
