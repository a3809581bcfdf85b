// The data panel in the real window, where WebKit's JavaScript engine does
// the big-number arithmetic: a long computation runs off the page's thread
// (the page's own timers keep running and it says it is still computing),
// Stop ends it at once, and a long answer is shown shortened with Copy
// rather than typeset. How long the page's timer waited is printed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, START_TIMER_WATCH, stopTimerWatch, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const share = mkdtempSync(join(tmpdir(), "quorvane-data-panel-"));
let driver;

before(async () => {
  driver = await Driver.start({ binary, env: { XDG_DATA_HOME: share } });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  await driver.dismissSetupOffer();
  await waitFor("the data panel", () =>
    driver.run(`const button = document.querySelector('.sidebar [aria-label^="Show data:"]');
                if (!document.querySelector("aside.dock-data")) button?.click();
                return !!document.querySelector("aside.dock-data [aria-label='Compute line']");`),
  );
});
after(async () => {
  await driver?.stop();
  rmSync(share, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
});

/** Types a line into the compute field and presses Compute; the page's timer then notes its longest wait until `stopWatch`. */
const compute = (line) =>
  driver.run(
    `const field = document.querySelector("aside.dock-data [aria-label='Compute line']");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, arguments[0]);
     field.dispatchEvent(new Event("input", { bubbles: true }));
     ${START_TIMER_WATCH}
     setTimeout(() => [...document.querySelectorAll("aside.dock-data .data-compute button")].find((b) => b.textContent === "Compute").click(), 0);
     return null;`,
    line,
  );
const stopWatch = () => stopTimerWatch(driver);
const outcome = () => driver.run(`return document.querySelector("aside.dock-data .data-outcome p")?.textContent ?? null`);

// The product of two twelve-digit primes, factored eight times in one line:
// seconds of work in WebKit's engine. One factorisation alone is half a second
// on a quiet fast machine, which can end before the progress note is due.
const SLOW = Array(8).fill("Nat.primeFactorsList 999999999948000000000451").join(" + ");

test("a long factorisation runs off the page's thread: the page's timers keep running, it says it is still computing, and Stop ends it", async () => {
  await compute(SLOW);
  // The progress note comes from the page's own timer half a second in: the page is not held.
  const progress = await waitFor("the progress note", () => driver.run(`return document.querySelector("aside.dock-data .data-progress")?.textContent`), { stepMs: 20 });
  assert.match(progress, /^Computing… \d+\.\d s$/);
  await driver.run(`[...document.querySelectorAll("aside.dock-data button")].find((b) => b.textContent === "Stop").click(); return null;`);
  await waitFor("the stop", async () => (await outcome()) === "Stopped.", { timeoutMs: 5000 });
  const watch = await stopWatch();
  console.log(`Eight factorisations until stopped: the page's 10 ms timer waited at most ${watch.longest} ms (${watch.ticks} ticks)`);
  assert.ok(watch.ticks > 10, JSON.stringify(watch));
  assert.equal(await driver.run(`return document.querySelectorAll("aside.dock-data .data-row").length`), 0);
});

for (const [line, start, end] of [
  ["5 ^ 100000", "1000998903798694166816264713193306", "2890625"],
  ["Nat.factorial 3000", "41493596034378540855568670930866", "0".repeat(20)],
]) {
  test(`${line} comes back as a shortened answer with Copy, not a typeset one`, async () => {
    await compute(line);
    const name = await waitFor(
      "the answer",
      async () => {
        const said = (await outcome())?.match(/^(r\d+) = (.*)$/);
        return said?.[2] === line && said[1];
      },
      { timeoutMs: 60000 },
    );
    const row = await driver.run(
      `const row = document.querySelector(\`aside.dock-data .data-row[data-value="\${arguments[0]}"]\`);
       return { long: row.querySelector(".data-long-text")?.textContent ?? null, typeset: !!row.querySelector(".data-tex svg"),
                copy: [...row.querySelectorAll("button")].some((b) => b.textContent === "Copy it whole") };`,
      name,
    );
    // A frame or two for the row to be drawn before the watch ends.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const watch = await stopWatch();
    console.log(`${line}: the page's 10 ms timer waited at most ${watch.longest} ms (${watch.ticks} ticks)`);
    assert.equal(row.typeset, false);
    assert.equal(row.copy, true);
    assert.ok(row.long.startsWith(start) && row.long.endsWith(end) && / … [\d,]+ more characters … /.test(row.long), row.long.slice(0, 80));
  });
}
