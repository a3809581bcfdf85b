// The assistant in headless Chromium over the fake core and a scripted engine:
// a question asked in the panel is answered after a tool call the page
// answers itself, the sidebar says "answering" meanwhile, Stop ends a long
// turn, an answer is kept as a draft, and axe-core finds no violation.

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { ARTEFACTS, axeViolations, chromiumInstalled, PAGE_TEST_TIMEOUT } from "../shell/fake-core/browser-harness";
import { browserPages, initScript } from "../shell/fake-core/browser-page";
import type { FakeEngineOptions } from "../shell/fake-core";

describe.skipIf(!chromiumInstalled())("the assistant in Chromium", { timeout: PAGE_TEST_TIMEOUT }, () => {
  const pages = browserPages({ harness: "src/assistant/harness.html", viewport: { width: 1200, height: 800 } });

  async function open(engine: FakeEngineOptions = {}, route = "demo/mean-value.md"): Promise<Page> {
    const page = await pages.open({ at: `#/${route}`, init: [initScript((setup) => (window.__ASSISTANT_SETUP__ = setup), engine)] });
    await page.getByRole("button", { name: "Show the assistant: ask about this lesson" }).click();
    await page.waitForSelector("div.assistant");
    return page;
  }

  // `waitMs`: how long the key may wait for the page, which can be busy
  // drawing the answer the key itself started before the key is let go.
  async function ask(page: Page, question: string, waitMs = 30_000) {
    const field = page.getByRole("textbox", { name: "Your question" });
    await field.fill(question);
    await field.press("Enter", { timeout: waitMs });
  }

  test("a question round-trips: the page answers the engine's tool call, the answer streams in, the usage line follows", async () => {
    const page = await open({ chunks: 40, pauseMs: 15 });
    expect(await page.getByRole("textbox", { name: "Your question" }).getAttribute("placeholder")).toBe("Ask about this lesson…");
    await ask(page, "What does this lesson prove?");
    // The badge shows only while the tool call is being answered: its text is
    // read the moment it appears.
    const badge = await page.waitForFunction(
      () => (document.querySelector(".sidebar .tool-answering .badge") as HTMLElement | null)?.innerText || null,
    );
    expect(await badge.jsonValue()).toBe("answering");
    await page.waitForSelector("div.assistant[data-busy=false] .usage");
    expect(await page.locator(".sidebar .tool-answering").count()).toBe(0);
    const outline = await page.evaluate(() => (window.__ASSISTANT__!.engine.results.get("t1") as { text: string }).text);
    expect(outline).toContain("Lesson: The mean value theorem");
    expect(outline).toContain("@thm:mvt");
    expect(await page.locator("div.assistant .turn-tools .badge").innerText()).toBe("doc_outline ✓");
    // The finished answer is drawn in steps, and its formulas typeset, after the panel is idle.
    await expect.poll(() => page.locator("div.assistant .kvd-doc").innerText()).toContain("mean value theorem");
    await expect.poll(() => page.locator("div.assistant .kvd-doc .tex.pending").count()).toBe(0);
    expect(await page.locator("div.assistant .usage").innerText()).toMatch(/^2 model calls · 2,700 in \/ \d+ out · \d+\.\d s$/);
    expect(await axeViolations(page, "div.assistant")).toEqual([]);
    expect(await axeViolations(page, ".sidebar")).toEqual([]);
    mkdirSync(ARTEFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTEFACTS, "assistant-panel.png") });
  });

  test("Stop ends a turn that would go on, and the form is ready again", async () => {
    const page = await open({ endless: true, pauseMs: 10, tool: null });
    await ask(page, "Go on for ever");
    await page.waitForSelector("div.assistant .kvd-doc");
    const found = await axeViolations(page, "div.assistant");
    expect(found).toEqual([]);
    await page.getByRole("button", { name: "Stop the answer" }).click();
    await page.waitForSelector("div.assistant[data-busy=false]");
    expect(await page.evaluate(() => window.__ASSISTANT__!.snapshot().turns.at(-1))).toMatchObject({ role: "assistant", stop: "cancelled" });
    expect(await page.getByRole("button", { name: "Start a new conversation" }).isDisabled()).toBe(false);
  });

  test("Save as a draft keeps the answer and opens the draft", async () => {
    // Asked from the search page: the conversation has no lesson, so opening the draft keeps it.
    const page = await open({}, "search");
    await ask(page, "Write it up");
    await page.getByRole("button", { name: "Keep this answer as a draft lesson you can read and edit" }).click();
    await page.waitForFunction(() => location.hash === "#/draft/d1");
    expect(await page.locator("div.assistant .saved").innerText()).toBe("Saved as a draft lesson: open it");
  });

  test("an answer's links never take the window away", async () => {
    const page = await open({ reply: "[run](javascript:location.replace('about:blank')) <a href=\"https://example.org\">raw</a> [web](https://example.org)\n", tool: null });
    await ask(page, "Links?");
    await page.waitForSelector("div.assistant .usage");
    const before = page.url();
    await page.locator("div.assistant .kvd-doc a", { hasText: "run" }).click();
    expect(await page.locator("div.assistant .kvd-doc a", { hasText: "web" }).getAttribute("target")).toBe("_blank");
    expect(await page.locator("div.assistant .kvd-doc a[href^='javascript']").count()).toBe(0);
    expect(await page.locator("div.assistant .kvd-doc").innerText()).toContain('<a href="https://example.org">raw</a>');
    expect(page.url()).toBe(before);
  });

  // Typesetting 10,000 formulas takes about a minute on a quiet machine, and
  // up to five times that on one that builds and tests beside it: the panel
  // draws at a pace it keeps to a share of the page's time.
  test("a 1 MB answer with 10,000 formulas is drawn in the panel, and the page goes on", { timeout: 900_000 }, async () => {
    const line = (i: number) => `Step ${i}: $x_{${i}} + ${i}$ and more words to make the line long enough to count for something here.\n`;
    let reply = "";
    for (let i = 0; reply.length < 1_000_000 || i < 10_000; i++) reply += i < 10_000 ? line(i) : "Plain words fill the rest of the answer.\n";
    const page = await open({ reply, chunks: 400, batch: 20, tool: null }, "search");
    await ask(page, "Everything at once", 600_000);
    await page.waitForSelector("div.assistant[data-busy=false] .usage", { timeout: 600_000 });
    await page.waitForFunction(() => document.querySelectorAll("div.assistant .kvd-doc .inline-math").length === 10_000, null, { timeout: 600_000 });
    expect(await page.locator("div.assistant .tex-error[role=alert]").count()).toBe(0);
    expect(await page.evaluate(() => window.__ASSISTANT__!.snapshot().turns.at(-1)!.text.length)).toBe(reply.length);
    // The formulas are still being typeset: the page answers a click meanwhile, later on a busy machine.
    await page.getByRole("button", { name: "Hide the assistant: ask about this lesson" }).click({ timeout: 120_000 });
    await page.waitForSelector("div.assistant", { state: "detached", timeout: 120_000 });
  });
});
