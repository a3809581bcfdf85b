// Formulas in headless Chromium under the program's script rule: MathJax
// comes in its own chunk on the first formula, each glyph range as a file of
// its own when a formula first needs it, and a link inside a formula keeps
// its click.

import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { chromiumInstalled, type Harness, PAGE_TEST_TIMEOUT, startHarness } from "../shell/fake-core/browser-harness";

describe.skipIf(!chromiumInstalled())("formulas in Chromium", { timeout: PAGE_TEST_TIMEOUT }, () => {
  let harness: Harness;
  let context: BrowserContext | undefined;
  let page: Page;
  let scripts: string[];
  let errors: string[];

  beforeAll(async () => {
    harness = await startHarness("src/tex/harness.html");
  }, 120_000);
  afterAll(() => harness?.close());
  afterEach(async () => {
    await context?.close();
    expect(errors).toEqual([]);
  });

  async function open(): Promise<void> {
    context = await harness.browser.newContext();
    page = await context.newPage();
    scripts = [];
    errors = [];
    page.on("request", (r) => {
      if (r.resourceType() === "script") scripts.push(new URL(r.url()).pathname.replace(/^.*\//, ""));
    });
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("response", (r) => {
      if (r.status() >= 400 && !r.url().endsWith("/favicon.ico")) errors.push(`${r.status()} ${r.url()}`);
    });
    await page.goto(harness.url);
  }

  const render = (source: string) => page.evaluate((s) => window.renderTex(s), source);

  test("loads a glyph range the first time a formula needs it, as a file of its own", async () => {
    await open();
    await page.waitForSelector("span.tex > svg");
    expect(scripts.some((s) => s.startsWith("mathjax-renderer-"))).toBe(true);
    expect(scripts.some((s) => s.startsWith("cyrillic-"))).toBe(false);
    const result = await render("\\text{Жук} + x");
    expect(result.ok).toBe(true);
    expect(scripts.filter((s) => s.startsWith("cyrillic-"))).toHaveLength(1);
    await render("\\text{Ж}");
    expect(scripts.filter((s) => s.startsWith("cyrillic-"))).toHaveLength(1);
  });

  test("follows a declaration link without clicking what is around the formula", async () => {
    await open();
    await page.click('a[href="#/decl/Nat/succ"]');
    await page.waitForFunction(() => location.hash === "#/decl/Nat/succ");
    expect(await page.evaluate(() => window.paragraphClicks)).toBe(0);
    // The far end of the formula, "= m", is outside the link.
    const box = (await page.locator("#outside svg").boundingBox())!;
    await page.click("#outside svg", { position: { x: box.width - 3, y: box.height / 2 } });
    expect(await page.evaluate(() => window.paragraphClicks)).toBe(1);
  });
});
