// A lesson's figure on the program's whole page (fake core, the packs built
// in): the figure fence draws the live figure with its number and caption,
// and the figure follows its slider.

import { join } from "node:path";
import type { BrowserContext } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { ARTEFACTS, chromiumInstalled, type Harness, PAGE_TEST_TIMEOUT, startHarness } from "../shell/fake-core/browser-harness";

const LESSON = [
  "# Circles",
  "",
  "The radius follows the slider.",
  "",
  '```figure {#fig:circle caption="A circle of radius $r$"}',
  "r = slider(1, 0.5, 3, 0.5)",
  "circle(point(0, 0), r) fill=accent",
  'point(r, 0) label="$r = #{r:1}$"',
  "```",
  "",
].join("\n");

describe.skipIf(!chromiumInstalled())("a lesson's figure in Chromium", { timeout: PAGE_TEST_TIMEOUT }, () => {
  let harness: Harness;
  let context: BrowserContext | undefined;
  const errors: string[] = [];

  beforeAll(async () => {
    harness = await startHarness("src/pages/lesson-harness.html");
  }, 120_000);
  afterAll(() => harness?.close());
  afterEach(async () => {
    await context?.close();
    expect(errors).toEqual([]);
  });

  test("draws the figure of a figure fence and follows its slider", async () => {
    context = await harness.browser.newContext({ viewport: { width: 1200, height: 900 } });
    await context.addInitScript((lesson) => {
      window.__BENCH_LESSONS__ = [lesson];
    }, LESSON);
    const page = await context.newPage();
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(`${harness.url}#/bench/lesson-0.md`);
    const figure = page.locator("article figure.kvd-figure");
    await figure.locator("svg[role=img]").first().waitFor();
    expect(await figure.getAttribute("id")).toMatch(/fig:circle$/);
    await figure.locator("figcaption .tex > svg").waitFor();
    expect(await figure.locator("figcaption strong").textContent()).toBe("Figure 1.");
    const radius = () => figure.locator("ellipse").getAttribute("rx");
    expect(await radius()).toBe("64.00");
    await figure.locator("input[type=range]").fill("2.5");
    expect(await figure.locator(".value").textContent()).toBe("2.50");
    expect(await radius()).toBe("160.00");
    await figure.locator("g.fig-label svg").waitFor();
    await figure.screenshot({ path: join(ARTEFACTS, "figure-in-lesson.png") });
  });
});
