// The native side of the window: the menu's accelerators walk the zoom
// ladder and send help events to the page, the page keeps its own keys,
// and message boxes and file dialogs are attached to the window that asked
// and answer however they are closed. Keys are typed with xdotool on a
// display of this file's own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Driver, waitFor } from "./webdriver.mjs";
import { startDisplay } from "./xdisplay.mjs";

const binary = process.env.QUORVANE_BIN;
const windowWidth = 1200; // the configured width of "main"
let x;
let driver;
let main; // the X window of "main"

// Runs an async function body in the page; `ipc` is the page's bridge.
async function inPage(body) {
  return driver.runAsync(
    `const done = arguments[arguments.length - 1];
     const ipc = window.__QUORVANE_IPC__;
     (async () => { ${body} })().then((value) => done({ value }), (error) => done({ error: String(error) }));`,
  );
}

// Starts a call in the page and leaves it waiting; `answer()` collects it.
async function startCall(name, args) {
  await driver.run(
    `window.__answers = window.__answers || {};
     const key = arguments[0];
     window.__QUORVANE_IPC__.invoke(key, arguments[1]).then(
       (value) => (window.__answers[key] = { value }), (error) => (window.__answers[key] = { error: String(error) }));
     delete window.__answers[key];`,
    name,
    args,
  );
  return () => waitFor(`the answer of ${name}`, () => driver.run("return window.__answers[arguments[0]] || null", name));
}

const keys = (window, ...names) => x.keys(window, ...names);
// The visible windows titled exactly so, other than "main".
const dialogsTitled = (title) => x.windowsTitled(title, main);

function transientFor(window) {
  const match = x.xprop("-id", window, "WM_TRANSIENT_FOR").match(/window id # (0x[0-9a-f]+)/);
  return match ? String(parseInt(match[1], 16)) : null;
}

// The zoom factor the page sees: its CSS width against the window's.
const factor = async () => windowWidth / (await driver.run("return window.innerWidth"));

async function expectFactor(expected) {
  await waitFor(`the zoom factor ${expected}`, async () => Math.abs((await factor()) - expected) < 0.005);
}

before(async () => {
  x = await startDisplay();
  driver = await Driver.start({ binary, env: { DISPLAY: x.display } });
  await waitFor("the page's bridge", () => driver.run("return !!window.__QUORVANE_IPC__"));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 30000 });
  main = x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0];
});
after(async () => {
  await driver?.stop();
  x?.stop();
});

test("Ctrl+= and Ctrl+- walk the zoom ladder from 1.25, Ctrl+0 goes back, and a reload keeps the factor", async () => {
  await expectFactor(1.25);
  for (const level of [1.5, 1.75, 2, 2.5, 3, 3]) {
    keys(main, "ctrl+equal");
    await expectFactor(level);
  }
  keys(main, "ctrl+0");
  await expectFactor(1.25);
  for (const level of [1.1, 1, 0.9, 0.8, 0.75, 0.67, 0.5, 0.5]) {
    keys(main, "ctrl+minus");
    await expectFactor(level);
  }
  await driver.reload("the page's bridge after the reload", "!!window.__QUORVANE_IPC__");
  await expectFactor(0.5);
  keys(main, "ctrl+0");
  await expectFactor(1.25);
});

test("Ctrl+? and the Help menu's items send their events to the page of main", async () => {
  await inPage(`window.__heard = [];
    for (const name of ["kvd-help", "kvd-feedback", "kvd-storage", "kvd-updates"]) {
      await ipc.listen(name, (e) => window.__heard.push(e));
    }`);
  // The menu is worked by keyboard: F10 opens the bar, Left wraps to Help,
  // Down walks from its top and Up from its foot.
  const cases = [
    { keys: ["ctrl+question"], event: { event: "kvd-help", payload: "index" } },
    { keys: ["F10", "Left", "Down", "Down", "Down", "Down", "Down", "Return"], event: { event: "kvd-help", payload: "api-lean" } },
    { keys: ["F10", "Left", "Up", "Return"], event: { event: "kvd-feedback", payload: null } },
    { keys: ["F10", "Left", "Up", "Up", "Return"], event: { event: "kvd-storage", payload: null } },
  ];
  for (const c of cases) {
    await driver.run("window.__heard = []");
    keys(main, ...c.keys);
    const heard = await waitFor(c.event.event, async () => {
      const list = await driver.run("return window.__heard");
      return list.length > 0 && list;
    });
    assert.deepEqual(heard, [c.event], c.keys.join(" "));
  }
});

test("the keys the page answers itself reach it", async () => {
  await driver.run(`window.__keys = [];
    addEventListener("keydown", (e) => { if (e.ctrlKey && e.key !== "Control") { window.__keys.push(e.key); e.preventDefault(); } });`);
  keys(main, "ctrl+f", "ctrl+g", "ctrl+k", "ctrl+s", "ctrl+z");
  const seen = await waitFor("the keys", async () => {
    const list = await driver.run("return window.__keys");
    return list.length >= 5 && list;
  });
  assert.deepEqual(seen, ["f", "g", "k", "s", "z"]);
});

test("message boxes carry the program's name, are attached to the window and answer however closed", async () => {
  const cases = [
    { name: "ask", args: { message: "Delete this draft?", ok: "Delete", cancel: "Cancel" }, key: "Escape", answer: false },
    { name: "ask", args: { message: "Delete this draft?", ok: "Delete", cancel: "Cancel" }, key: "Return", answer: true },
    { name: "say", args: { message: "Up to date.\nVersion 0.1.0." }, key: "Return", answer: null },
    { name: "tell", args: { message: "It failed." }, key: "Escape", answer: null },
  ];
  for (const c of cases) {
    const answer = await startCall(c.name, c.args);
    const [box] = await waitFor(`the box of ${c.name}`, () => dialogsTitled("Quorvane").length === 1 && dialogsTitled("Quorvane"));
    assert.equal(transientFor(box), main, `${c.name}'s box is attached to main`);
    assert.equal(await driver.run("return window.__answers[arguments[0]] ?? null", c.name), null, "answered while open");
    keys(box, c.key);
    assert.deepEqual(await answer(), { value: c.answer }, `${c.name} closed with ${c.key}`);
    await waitFor("the box to go", () => dialogsTitled("Quorvane").length === 0);
  }
});

test("the import dialog is attached to the window and cancelling it answers null", async () => {
  const answer = await startCall("draft_import", {});
  const [dialog] = await waitFor("the open dialog", () => dialogsTitled("Open").length === 1 && dialogsTitled("Open"));
  assert.equal(transientFor(dialog), main);
  keys(dialog, "Escape");
  assert.deepEqual(await answer(), { value: null });
});
