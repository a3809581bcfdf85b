// Find in the page, in headless Chromium over the fake core, on a lesson of
// 20,000 text nodes. Median of RUNS (20 unless told), each beside the plain
// reference measured in the same page and run: `document.body.innerText`
// and one case-blind RegExp counted, then a frame painted.
//
//   node bench/find_bar.mjs [RUNS]
//
// - opening: Ctrl+F to "1 of N" painted (the index built afresh each time);
// - re-search: after 500 text nodes changed, the search run again to its
//   count painted (the 250 ms wait for quiet left out).
import { rmSync } from "node:fs";
import { join } from "node:path";
import { builtPages } from "./built_pages.mjs";

const runs = Number(process.argv[2] ?? 20);
const PAGE = "src/find/harness.html";

/** In the page: a lesson of 2,000 paragraphs of 10 text nodes each. */
function fillLesson() {
  const words = ["the", "mean", "value", "theorem", "holds", "proof", "integral", "of", "a", "continuous"];
  const parts = [];
  for (let p = 0; p < 2000; p++) {
    const spans = [];
    for (let s = 0; s < 10; s++) spans.push(`<span>${words[(p + s) % 10]} ${s === p % 20 % 10 && p % 2 ? "Lemmé" : words[(p * 7 + s) % 10]} </span>`);
    parts.push(`<p>${spans.join("")}</p>`);
  }
  document.querySelector("#fixture").innerHTML = `<article>${parts.join("")}</article>`;
}

/** In the page: waits until `ready()` holds, then for the next painted frame; answers the milliseconds since `start`. */
function paintedWhen(start, ready) {
  return new Promise((done) => {
    const painted = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
    if (ready()) return painted();
    const observer = new MutationObserver(() => {
      if (!ready()) return;
      observer.disconnect();
      painted();
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

function timeOpening() {
  const start = performance.now();
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true, cancelable: true }));
  return window.__bench.paintedWhen(start, () => /^1 of \d/.test(document.querySelector(".find-count")?.textContent ?? ""));
}

function timeReference() {
  const start = performance.now();
  const count = (document.body.innerText.match(/lemm[eé]/gi) ?? []).length;
  const out = document.querySelector("#reference-count");
  out.textContent = `1 of ${count}`;
  return window.__bench.paintedWhen(start, () => out.textContent.startsWith("1 of"));
}

function changeNodes(round) {
  const spans = document.querySelectorAll("#fixture span");
  for (let i = 0; i < 500; i++) spans[(round * 997 + i * 37) % spans.length].firstChild.data = `lemme ${round} changed `;
}

function timeResearch() {
  const start = performance.now();
  const searches = window.__FIND__.searches;
  window.__FIND__.refresh();
  return window.__bench.paintedWhen(start, () => window.__FIND__.searches > searches);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const { out, server, browser } = await builtPages([PAGE]);

try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/${PAGE}#/search`);
  await page.waitForSelector("#fixture", { state: "attached" });
  await page.evaluate(`window.__bench = { paintedWhen: ${paintedWhen.toString()} };`);
  await page.evaluate(fillLesson);
  await page.evaluate(() => {
    const out = document.createElement("div");
    out.id = "reference-count";
    out.style.cssText = "position:fixed;right:0;bottom:0";
    document.body.append(out);
  });
  // The query the bar keeps from one opening to the next.
  await page.locator("#fixture").click({ position: { x: 2, y: 2 } });
  await page.keyboard.press("Control+f");
  await page.locator(".find-field").fill("Lemme");
  await page.waitForFunction(() => /^1 of/.test(document.querySelector(".find-count")?.textContent ?? ""));
  const total = await page.locator(".find-count").innerText();
  await page.keyboard.press("Escape");

  const opening = [];
  const reference = [];
  for (let i = 0; i < runs; i++) {
    await page.evaluate(() => document.querySelector("#reference-count").replaceChildren());
    reference.push(await page.evaluate(timeReference));
    opening.push(await page.evaluate(timeOpening));
    await page.keyboard.press("Escape");
  }
  const research = [];
  const researchReference = [];
  await page.evaluate(timeOpening);
  for (let i = 0; i < runs; i++) {
    await page.evaluate(changeNodes, i);
    research.push(await page.evaluate(timeResearch));
    await page.evaluate(() => document.querySelector("#reference-count").replaceChildren());
    researchReference.push(await page.evaluate(timeReference));
    // The change's own re-search, 250 ms later, is left to pass.
    await page.waitForTimeout(300);
  }
  await context.close();
  const line = (name, ours, ref) =>
    console.log(`${name}: median of ${runs} ${median(ours).toFixed(1)} ms, innerText + RegExp ${median(ref).toFixed(1)} ms, ratio ${(median(ours) / median(ref)).toFixed(2)} (goal ≤ 1.5)`);
  console.log(`20,000 text nodes, "Lemme": ${total}`);
  line("Ctrl+F to the count painted", opening, reference);
  line("re-search after 500 nodes changed", research, researchReference);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
