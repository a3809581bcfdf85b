// The page calls the core through its bridge: commands by name, the gate's
// refusals, per-call channels, events to the window, where synchronous and
// asynchronous commands run, and calls from plug-in views and workers that
// must not pass. Needs a test build (its test_* commands).
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { Driver, pageCaller, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
let driver;

// Runs an async function body in the page; `ipc` is the page's bridge.
const inPage = (body, ...args) => pageCaller(driver)(body, ...args);

before(async () => {
  driver = await Driver.start({ binary });
  await waitFor("the page's bridge", () => driver.run("return !!window.__QUORVANE_IPC__"));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
});
after(() => driver?.stop());

test("commands answer and the gate's texts reach the page", async () => {
  assert.equal(typeof (await inPage(`return ipc.invoke("updates_enabled")`)).value, "boolean");
  assert.deepEqual(await inPage(`return ipc.invoke("x")`), { error: "Command x not found" });
  assert.deepEqual(await inPage(`return ipc.invoke("plugin:window|set_title", { value: "t" })`), {
    error: "Command plugin:window|set_title not allowed by ACL",
  });
  assert.deepEqual(await inPage(`return ipc.invoke("plugin:app|version")`), { value: "0.1.0" });
  assert.deepEqual(await inPage(`return ipc.invoke("lean_check", { project: "p", code: 5 })`), {
    error: "invalid args `code` for command `lean_check`: invalid type: integer `5`, expected a string",
  });
  assert.deepEqual(await inPage(`return ipc.invoke("plugin:window|title")`), {
    error: "plugin:window|title is not supported on this platform.",
  });
});

test("the page is marked as the program's own", async () => {
  assert.equal(await driver.run("return typeof window.__QUORVANE_SHELL__.mark"), "string");
});

test("10,000 channel messages arrive complete and in order, then the channel closes", async () => {
  const result = await inPage(`
    const seen = [];
    let closed;
    const done = new Promise((resolve) => (closed = resolve));
    const channel = new ipc.Channel((m) => seen.push(m.big ? m.i + ":big" + m.big.length : m.i));
    channel.onclose = closed;
    const answer = await ipc.invoke("test_stream", { onEvent: channel, count: 10000, bigEvery: 2500 });
    await done;
    return { answer, count: seen.length, first: seen.slice(0, 2), big: seen.filter((s) => typeof s === "string"),
             ordered: seen.every((s, i) => parseInt(s, 10) === i) };
  `);
  assert.deepEqual(result.value, {
    answer: { sent: 10000 },
    count: 10000,
    first: ["0:big102400", 1],
    big: ["0:big102400", "2500:big102400", "5000:big102400", "7500:big102400"],
    ordered: true,
  });
});

test("an event emitted to the window reaches its listener, and stops after unlisten", async () => {
  const result = await inPage(`
    const heard = [];
    const stop = await ipc.listen("test-event", (e) => heard.push([e.event, e.payload]));
    const reached = await ipc.invoke("test_emit", { event: "test-event", payload: { n: 1 } });
    // The event comes by the window's own path, apart from the command's
    // answer: it may come after it, later still on a busy machine.
    for (let waited = 0; heard.length === 0 && waited < 20000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    await stop();
    const after = await ipc.invoke("test_emit", { event: "test-event", payload: { n: 2 } });
    await new Promise((r) => setTimeout(r, 200));
    return { reached, after, heard };
  `);
  assert.deepEqual(result.value, { reached: true, after: false, heard: [["test-event", { n: 1 }]] });
});

test("synchronous commands run one at a time, asynchronous ones answer as they finish", async () => {
  const result = await inPage(`
    const order = [];
    const note = (name) => (v) => order.push(name);
    await Promise.all([
      ipc.invoke("test_sleep", { ms: 400 }).then(note("slow sync")),
      ipc.invoke("updates_enabled").then(note("quick sync")),
      ipc.invoke("test_wait", { ms: 300 }).then(note("slow pool")),
      ipc.invoke("test_wait", { ms: 10 }).then(note("quick pool")),
    ]);
    return order;
  `);
  const order = result.value;
  assert.ok(order.indexOf("slow sync") < order.indexOf("quick sync"), order.join(", "));
  assert.ok(order.indexOf("quick pool") < order.indexOf("slow pool"), order.join(", "));
});

// What is checked is the order: the page file and a frame come while the
// slow command still runs. How quickly they come is measured by
// bench/ipc_roundtrip.mjs.
test("the window keeps serving and drawing while a slow synchronous command runs", async () => {
  const result = await inPage(`
    const order = [];
    let frames = 0;
    let counting = true;
    const tick = () => { if (counting) { frames++; if (frames === 1) order.push("frame"); requestAnimationFrame(tick); } };
    const slow = ipc.invoke("test_sleep", { ms: 1500 }).then(() => order.push("slow command"));
    requestAnimationFrame(tick);
    // The program's own scheme is served on the GTK thread.
    await fetch("/index.html").then((r) => r.text());
    order.push("page file");
    await slow;
    counting = false;
    return order;
  `);
  const order = result.value;
  // A blocked GTK thread would serve nothing and draw no frame until the command ended.
  assert.equal(order.at(-1), "slow command", order.join(", "));
  assert.deepEqual([...order].sort(), ["frame", "page file", "slow command"], order.join(", "));
});

test("a plug-in view frame cannot call the program's commands, even with a leaked mark", async () => {
  const result = await inPage(`
    const frame = document.createElement("iframe");
    const next = () => new Promise((resolve) => {
      const on = (event) => { if (event.source === frame.contentWindow) { removeEventListener("message", on); resolve(event.data); } };
      addEventListener("message", on);
    });
    const ready = next();
    frame.src = "kvdview://localhost/test-caller";
    document.body.appendChild(frame);
    const started = await ready;
    if (!started.ready) throw "the view did not start";
    if (started.marked) throw "the view was given the page's mark";
    const plain = next();
    frame.contentWindow.postMessage({ command: "updates_enabled" }, "*");
    const withMark = next();
    const answers = [await plain];
    frame.contentWindow.postMessage({ command: "updates_enabled", mark: window.__QUORVANE_SHELL__.mark }, "*");
    answers.push(await withMark);
    frame.remove();
    return answers;
  `);
  const refusal = { status: 400, text: JSON.stringify("Command updates_enabled not allowed by ACL") };
  assert.deepEqual(result.value, [refusal, refusal]);
});

test("a worker of the page cannot call the program's commands", async () => {
  const result = await inPage(`
    const source = 'fetch("ipc://localhost/updates_enabled", { method: "POST", body: "{}" })' +
      '.then((r) => r.text().then((t) => postMessage({ status: r.status, text: t })), (e) => postMessage({ failed: String(e) }));';
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
    const answer = await new Promise((resolve) => (worker.onmessage = (e) => resolve(e.data)));
    worker.terminate();
    return answer;
  `);
  assert.deepEqual(result.value, { status: 400, text: JSON.stringify("Command updates_enabled not allowed by ACL") });
});
