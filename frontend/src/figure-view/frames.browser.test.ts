// How long animated figures take per frame in Chromium's software renderer,
// beside the frame interval of an idle page measured in the same run: a
// clock-driven graph with its derivative, and a 24 × 24 surface whose camera
// turns. The figures are printed; the test asserts only that each figure moved.

import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { chromiumInstalled, PAGE_TEST_TIMEOUT } from "../shell/fake-core/browser-harness";
import { browserPages } from "../shell/fake-core/browser-page";

const CLOCK = "t = param(0, 6.2832) animate 4s loop";
const FIGURES = {
  "graph and derivative": `${CLOCK}\nf(x) = sin(3x + t) exp(-x^2 / 4) + 0.3x^2 - ln(1 + x^2)\ngraph f\ngraph f'`,
  "24 × 24 surface, turning": `view x -1..1, y -1..1, z -1..1 camera(t, 0.5)\n${CLOCK}\nr(u, v) = point(u, v, u*v)\nsurface(r, -1, 1, -1, 1) n=24`,
};

const SECONDS = 3;

/**
 * Intervals between animation frames over a few seconds, in ms: median and
 * 95th percentile; and how many different texts the figure's value showed at
 * those frames.
 */
async function frameIntervals(page: Page): Promise<{ median: number; p95: number; frames: number; values: number }> {
  return page.evaluate(async (seconds) => {
    const times: number[] = [];
    const values = new Set<string | null | undefined>();
    await new Promise<void>((done) => {
      const tick = (now: number) => {
        times.push(now);
        values.add(document.querySelector("figure .value")?.textContent);
        if (now - times[0]! < seconds * 1000) requestAnimationFrame(tick);
        else done();
      };
      requestAnimationFrame(tick);
    });
    const gaps = times.slice(1).map((t, i) => t - times[i]!).sort((a, b) => a - b);
    const at = (q: number) => gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))]!;
    return { median: at(0.5), p95: at(0.95), frames: gaps.length, values: values.size };
  }, SECONDS);
}

describe.skipIf(!chromiumInstalled())("frames of animated figures in Chromium", { timeout: PAGE_TEST_TIMEOUT }, () => {
  const pages = browserPages({ harness: "src/figure-view/harness.html", checkErrors: false });

  test("an idle page, then each figure", async () => {
    const page = await pages.open({ viewport: { width: 900, height: 700 }, ready: "html[data-ready=true]" });
    const rows: string[] = [];
    const idle = await frameIntervals(page);
    rows.push(`idle page: median ${idle.median.toFixed(1)} ms, p95 ${idle.p95.toFixed(1)} ms over ${idle.frames} frames`);
    for (const [name, source] of Object.entries(FIGURES)) {
      await page.evaluate((s) => window.showFigures([{ source: s }]), source);
      await page.waitForSelector("figure.kvd-figure > svg > path, figure.kvd-figure > svg > g > :is(path, polygon)");
      // Its value is read at every frame rather than before and after: a
      // looping clock read once either side may be back where it started.
      const figure = await frameIntervals(page);
      expect(figure.values).toBeGreaterThan(1);
      rows.push(`${name}: median ${figure.median.toFixed(1)} ms, p95 ${figure.p95.toFixed(1)} ms over ${figure.frames} frames`);
    }
    console.log(rows.join("\n"));
  });
});
