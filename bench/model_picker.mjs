// Model picker benchmark, in headless Chromium's software renderer.
//
// One keystroke in the model picker over 1,000 models (search, rank, the 60
// rows drawn with their details) to the next painted frame, beside React
// drawing the same 60 rows from a list worked out beforehand, typed the same
// way in the same page and run. The text "deepseek model 1" is typed one
// character at a time, ROUNDS times, alternating between the two fields.
//
//   node bench/model_picker.mjs [ROUNDS]
import { rmSync } from "node:fs";
import { builtPages } from "./built_pages.mjs";

const rounds = Number(process.argv[2] ?? 10);
const PAGE = "src/model-settings/harness.html";
// The harness works out the reference's rows for each prefix of this text.
const TEXT = "deepseek model 1";

/** In the page: types the text into a field one character at a time; answers each keystroke's milliseconds to the next painted frame, and the rows shown at the end. */
async function typeInto({ selector, text }) {
  const field = document.querySelector(selector);
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  field.focus();
  setValue.call(field, "");
  field.dispatchEvent(new Event("input", { bubbles: true }));
  await painted();
  const times = [];
  for (let i = 1; i <= text.length; i++) {
    const start = performance.now();
    setValue.call(field, text.slice(0, i));
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await painted();
    times.push(performance.now() - start);
  }
  const rows = document.querySelectorAll(`${selector.split(" ")[0]} [role=option]`).length;
  field.blur();
  return { times, rows };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(0.95 * xs.length))];

const { out, server, browser } = await builtPages([PAGE]);

try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.addInitScript(() => (window.__MODEL_SETUP__ = { models: 1_000 }));
  await page.goto(`http://127.0.0.1:${server.address().port}/${PAGE}`);
  await page.waitForSelector("html[data-rendered=true]");
  const ours = [];
  const reference = [];
  let shown = [0, 0];
  // One round of each to warm up, then alternating rounds.
  for (let round = -1; round < rounds; round++) {
    const a = await page.evaluate(typeInto, { selector: "#picker input", text: TEXT });
    const b = await page.evaluate(typeInto, { selector: "#reference input", text: TEXT });
    if (round >= 0) {
      ours.push(...a.times);
      reference.push(...b.times);
      shown = [a.rows, b.rows];
    }
  }
  console.log(`${ours.length} keystrokes each over 1,000 models; rows after the last: picker ${shown[0]}, reference ${shown[1]}`);
  console.log(`picker: median ${median(ours).toFixed(1)} ms, p95 ${p95(ours).toFixed(1)} ms`);
  console.log(`React drawing the same rows from a list worked out beforehand: median ${median(reference).toFixed(1)} ms, p95 ${p95(reference).toFixed(1)} ms`);
  console.log(`ratio of medians ${(median(ours) / median(reference)).toFixed(2)} (goal ≤ 1.3)`);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
