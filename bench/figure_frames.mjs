// Frames of every scenario of the figure library, beside an idle page in the same run.
//
// In Chromium's software renderer (headless, no GPU) each scenario is drawn at its
// defaults and plays its clock or step animation (or, without one, has its first
// slider swept) for 240 frames; the 95th percentile of its frame intervals is printed
// as a ratio to the idle page's (goal: at most 1.0, that is 60 frames a second where
// the idle page keeps 60). Beside it, in Node, each scenario's build plus first frame
// (best of three; the goal is 100 ms at the 95th percentile and at worst).
// After the library, the heavy settings below are measured alike and reported
// by name.
//
//   node bench/figure_frames.mjs [id ...]
// (with ids, only those scenarios and their heavy settings)
//
// Needs Debian's chromium.
import { fileURLToPath } from "node:url";

const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));
const { createServer } = await import(new URL("../frontend/node_modules/vite/dist/node/index.js", import.meta.url));
const server = await createServer({ root: frontend, configFile: false, logLevel: "error", server: { middlewareMode: true, hmr: false }, appType: "custom" });
const { FigureLibrary, normaliseScenarioParams } = await server.ssrLoadModule("/src/figure-library/index.ts");
const { parseFigure, compileFigure, startValues } = await server.ssrLoadModule("/src/figure-language/index.ts");
const { startHarness } = await server.ssrLoadModule("/src/shell/fake-core/browser-harness.ts");

const only = new Set(process.argv.slice(2));
const FRAMES = 240;

/**
 * Heavy settings, each measured like a scenario at its defaults. `sweep` picks
 * the slider swept instead of playing, after the step slider `steps` (if
 * given) is stepped on to its last step.
 */
const HEAVY = [
  { name: "hyperbolic_plane at 1,500 tiles", id: "hyperbolic_plane", params: { figure: "tiling", tiles: "1500" } },
  { name: "central_limit_theorem at 20,000 sums", id: "central_limit_theorem", params: { samples: "20000" } },
  { name: "knot_diagrams, the 900-sample 2-bridge knot 5 5 4", id: "knot_diagrams", params: { knot: "two_bridge", fraction: "5 5 4" } },
  { name: "double_pendulum over 40 s", id: "double_pendulum", params: { duration: "40" } },
  { name: "projectile_motion with drag on the Moon", id: "projectile_motion", params: { planet: "moon", drag: "quadratic" } },
  { name: "knn_classifier at k = 45, the probe moved", id: "knn_classifier", params: {}, steps: 0, sweep: 1 },
  { name: "gradient_descent with 5 × 2,000 steps", id: "gradient_descent", params: { method: "all", steps: "2000" } },
];
const runs = [
  ...FigureLibrary.map((s) => ({ name: s.id, scenario: s, params: {} })),
  ...HEAVY.map((h) => ({ ...h, scenario: FigureLibrary.find((s) => s.id === h.id) })),
].filter((r) => only.size === 0 || only.has(r.scenario.id));

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

// Build plus first frame in Node.
const builds = [];
for (const { name, scenario: s, params } of runs) {
  let best = Infinity;
  for (let k = 0; k < 3; k++) {
    const t = performance.now();
    const source = s.build(normaliseScenarioParams(s, params));
    const ir = parseFigure(source).ir;
    compileFigure(ir).run(startValues(ir));
    best = Math.min(best, performance.now() - t);
  }
  builds.push({ id: name, ms: best });
}

/** rAF intervals over n frames, while `drive` (run in the page each frame) moves the figure. */
async function intervals(page, sweep, slider = 0) {
  return page.evaluate(
    async ({ n, sweep, slider }) => {
      const input = sweep ? document.querySelectorAll("figure input[type=range]")[slider] : null;
      const times = [];
      await new Promise((done) => {
        const tick = (now) => {
          times.push(now);
          if (input) {
            const [lo, hi] = [Number(input.min), Number(input.max)];
            const u = (times.length % 120) / 120;
            input.value = String(lo + (hi - lo) * (u < 0.5 ? 2 * u : 2 - 2 * u));
            input.dispatchEvent(new Event("input", { bubbles: true }));
          }
          if (times.length <= n) requestAnimationFrame(tick);
          else done();
        };
        requestAnimationFrame(tick);
      });
      return times.slice(1).map((t, i) => t - times[i]);
    },
    { n: FRAMES, sweep, slider },
  );
}

const harness = await startHarness("src/figure-view/harness.html");
const context = await harness.browser.newContext({ viewport: { width: 900, height: 800 } });
const page = await context.newPage();
await page.goto(harness.url);
await page.waitForSelector("html[data-ready=true]");
const idle = quantile(await intervals(page, false), 0.95);
console.log(`idle page: p95 frame interval ${idle.toFixed(1)} ms over ${FRAMES} frames`);

const rows = [];
for (const { name, scenario: s, params, steps, sweep } of runs) {
  const source = s.build(normaliseScenarioParams(s, params));
  await page.evaluate((src) => window.showFigures([{ source: src, id: "fig" }]), source);
  await page.locator("#fig svg[role=img]").first().waitFor();
  if (sweep !== undefined) {
    if (steps !== undefined) {
      // Stepped on to the last step as a reader would, by its button.
      const [at, last] = await page.evaluate((i) => {
        const input = document.querySelectorAll("figure input[type=range]")[i];
        return [Number(input.value), Number(input.max)];
      }, steps);
      for (let k = at; k < last; k++) await page.locator("#fig button[aria-label='Next step']").first().click();
    }
    const gaps = await intervals(page, true, sweep);
    const p95 = quantile(gaps, 0.95);
    rows.push({ id: name, p95, ratio: p95 / idle, how: "slider swept" });
    continue;
  }
  // A clock that starts by itself already shows Pause; one that waits shows Play.
  const play = page.locator("#fig button[aria-label=Play]");
  const running = (await page.locator("#fig button[aria-label=Pause]").count()) > 0;
  if ((await play.count()) > 0) await play.first().click();
  const playing = running || (await page.locator("#fig button[aria-label=Pause]").count()) > 0;
  const gaps = await intervals(page, !playing);
  const p95 = quantile(gaps, 0.95);
  rows.push({ id: name, p95, ratio: p95 / idle, how: playing ? "plays" : "slider swept" });
}
await context.close();
await harness.close();
await server.close();

const build = new Map(builds.map((b) => [b.id, b.ms]));
for (const r of rows) {
  console.log(
    `${r.id.padEnd(r.id.length > 28 ? 56 : 28)} p95 ${r.p95.toFixed(1).padStart(6)} ms  ratio ${r.ratio.toFixed(2).padStart(5)}  (${r.how})  build + first frame ${build.get(r.id).toFixed(1)} ms`,
  );
}
// Intervals are read to the timer's grain (about 0.1 ms), so 16.8 against 16.7 still counts as 60 fps.
const slow = rows.filter((r) => r.ratio > 1.02);
const ms = builds.map((b) => b.ms);
console.log(
  `${rows.length - slow.length} of ${rows.length} at 60 fps (ratio ≤ 1.0); over: ${slow.map((r) => `${r.id} ${r.ratio.toFixed(2)}`).join(", ") || "none"}`,
);
console.log(`build + first frame in Node: p95 ${quantile(ms, 0.95).toFixed(1)} ms, worst ${Math.max(...ms).toFixed(1)} ms (${builds.find((b) => b.ms === Math.max(...ms)).id})`);
