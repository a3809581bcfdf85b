// A draft of two megabytes in the real program: its page and its editor in
// Split view open without holding the page, and keys typed into the source
// land at once while the preview catches up with them, at its top and just
// after a jump to its end. The page's own 10 ms timer keeps running
// throughout; how long it and the longest key waited is printed.
// Keys are typed with xdotool on a display of this file's own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Driver, pageValue, stopTimerWatch, waitFor } from "./webdriver.mjs";
import { startDisplay } from "./xdisplay.mjs";
import { keyWaits, longDraft, startKeyWatch, typeAfter } from "./draft-fixture.mjs";

const binary = process.env.QUORVANE_BIN;
const SIZE = 2 * 1024 * 1024;
let x;
let driver;
let main;
let id;

const inPage = (body, ...args) => pageValue(driver)(body, ...args);
const startWatch = () => startKeyWatch(driver);
const stopWatch = () => stopTimerWatch(driver);

const LONG_WAIT = { timeoutMs: 240_000, stepMs: 200 };

before(async () => {
  x = await startDisplay();
  driver = await Driver.start({ binary, env: { DISPLAY: x.display } });
  await waitFor("the page's bridge", () => driver.run("return !!window.__QUORVANE_IPC__"));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 30000 });
  main = x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0];
  id = await inPage(`return await ipc.invoke("draft_save", { id: null, source: args[0], author: { kind: "reader" }, transcript: null, editedBy: null });`, longDraft(SIZE));
});
after(async () => {
  await driver?.stop();
  x?.stop();
});

test("the draft's page opens and checks two megabytes without holding the page", async () => {
  await startWatch();
  const started = Date.now();
  await driver.run("location.hash = arguments[0]", `#/draft/${id}`);
  await waitFor("the first blocks", () => driver.run("return !!document.querySelector('.draft-page article.kvd-doc h1')"), LONG_WAIT);
  const drawn = Date.now() - started;
  const report = await waitFor("the report line", () => driver.run("return document.querySelector('.draft-report')?.textContent ?? null"), LONG_WAIT);
  const watch = await stopWatch();
  console.log(`draft page, ${SIZE / 1024} KB: first blocks after ${drawn} ms, checked after ${Date.now() - started} ms; the page's 10 ms timer waited at most ${watch.longest} ms (${watch.ticks} ticks)`);
  assert.match(report, /^\d+ blocks, \d+ figures/);
  assert.ok(watch.ticks > 10, JSON.stringify(watch));
});

/** Prints how long each key of `word` waited until drawn, and checks that every key was seen and the page kept ticking. */
function reportKeys(word, where, { typed, fromSend, fromArrival }) {
  assert.equal(typed.keys.length, word.length, JSON.stringify(typed.keys));
  console.log(`typing "${word}" ${where} of ${SIZE / 1024} KB in Split view: the longest key waited ${Math.max(...fromSend)} ms until drawn (${fromSend.join(", ")}), ${Math.max(...fromArrival)} ms from its arrival in the page (${fromArrival.join(", ")}); the page's 10 ms timer waited at most ${typed.longest} ms (${typed.ticks} ticks)`);
  assert.ok(typed.ticks > 10, JSON.stringify(typed));
}

test("in Split view keys typed into a two-megabyte source land at once, and the preview catches up", async () => {
  await startWatch();
  const started = Date.now();
  await driver.run("location.hash = arguments[0]", `#/draft/${id}/edit`);
  await waitFor("the editor", () => driver.run("return !!document.querySelector('.draft-editor.mode-split .cm-content')"), LONG_WAIT);
  await waitFor("the preview", () => driver.run("return !!document.querySelector('.draft-preview-pane article.kvd-doc h1')"), LONG_WAIT);
  const opened = await stopWatch();
  console.log(`editor, ${SIZE / 1024} KB: preview after ${Date.now() - started} ms; the page's 10 ms timer waited at most ${opened.longest} ms (${opened.ticks} ticks)`);

  const word = "swiftly";
  const sent = await typeAfter(driver, x, main, "ctrl+Home", word);
  await waitFor("the word in the source", () =>
    driver.run(`return document.querySelector(".draft-editor .cm-line")?.textContent.startsWith(arguments[0]) ?? false`, `${word}# A long draft`),
  );
  await waitFor("the word in the preview", () =>
    driver.run(`return document.querySelector(".draft-preview-pane article.kvd-doc")?.textContent.includes(arguments[0]) ?? false`, `${word}# A long draft`),
  LONG_WAIT);
  const caughtUp = Date.now() - sent.at(-1);
  reportKeys(word, "at the top", await keyWaits(driver, sent));
  console.log(`the preview showed "${word}" within ${caughtUp} ms of its last key`);
});

test("keys typed at the end of the two-megabyte source, just after the jump there, land", async () => {
  const word = "lastly";
  const sent = await typeAfter(driver, x, main, "ctrl+End", word);
  await waitFor("the word at the end of the source", () =>
    driver.run(`return [...document.querySelectorAll(".draft-editor .cm-line")].at(-1)?.textContent.endsWith(arguments[0]) ?? false`, word),
  );
  reportKeys(word, "at the end", await keyWaits(driver, sent));
});
