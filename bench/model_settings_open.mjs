// Model settings opening benchmark, in headless Chromium over the fake core,
// whose answers stand in for the key state and the OpenRouter account.
//
// The model badge's press to the dialog with its key state (and, for
// OpenRouter, its account) known, beside the set-up placeholder dialog
// opened by a button of the same page: from the press to the settled render
// (the dialog marked `data-settled="true"`, then a frame painted), median of
// RUNS (40 unless told). The first opening in a fresh page is printed too:
// later openings show the key state and account last read at once, while
// they are asked again.
//
//   node bench/model_settings_open.mjs [RUNS]
import { rmSync } from "node:fs";
import { builtPages } from "./built_pages.mjs";
import { alternate, report, timeOpening } from "./opening.mjs";

const runs = Number(process.argv[2] ?? 40);
const PAGE = "src/model-settings/harness.html";
const dialog = {
  open: ".model-badge",
  settled: "[data-dialog=model-settings][data-settled=true]",
  close: "[data-dialog=model-settings] [data-tip='Close without saving']",
};
const reference = { open: "#open-placeholder", settled: "[data-dialog=setup]", close: "[data-dialog=setup] button" };

const CASES = [
  { name: "model settings (DeepSeek: key state)", storage: {} },
  {
    name: "model settings (OpenRouter: key state and account)",
    storage: { "quorvane.llm": JSON.stringify({ provider: "openai", endpoint: "https://openrouter.ai/api/v1", model: "deepseek/deepseek-flash" }) },
  },
];

const { out, server, browser } = await builtPages([PAGE]);
try {
  for (const bench of CASES) {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    await context.addInitScript((storage) => {
      window.__MODEL_SETUP__ = {};
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    }, bench.storage);
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error("page error:", error.message));
    await page.goto(`http://127.0.0.1:${server.address().port}/${PAGE}`);
    await page.waitForSelector("html[data-rendered=true]");
    const timed = await alternate(
      runs,
      [dialog, reference],
      (side, phase) => page.evaluate(timeOpening, { open: side.open, settled: side.settled, phase }),
      async (side) => {
        await page.click(side.close);
        await page.waitForSelector(side.settled, { state: "detached" });
      },
    );
    await context.close();
    report(bench.name, runs, timed, "page");
  }
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
