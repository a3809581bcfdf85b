// The window's top frame shows only the program's own pages: a page that
// sends it elsewhere (a plug-in view, a blank page, a data address) gets the
// program's page back, while frames inside the page may still show views.
// Needs a test build (its plug-in view "/test-caller").
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Driver, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const home = "quorvane://localhost/index.html";
let driver;

before(async () => {
  driver = await Driver.start({ binary });
  await waitFor("the page's bridge", () => driver.run("return !!window.__QUORVANE_IPC__"));
});
after(() => driver?.stop());

// Marks the current document, so that its replacement can be told apart.
const mark = () => driver.run("window.__before = true");
const backHome = () =>
  waitFor("the program's page to come back", () =>
    driver.run(
      "return location.href === arguments[0] && !window.__before && !!window.__QUORVANE_IPC__ && location.href",
      home,
    ),
  );

test("the top frame sent to another origin comes back to the program's page", async () => {
  for (const target of ["kvdview://localhost/test-caller", "kvdview://localhost/v1", "about:blank"]) {
    await mark();
    await driver.run("location.href = arguments[0]", target);
    assert.equal(await backHome(), home, target);
    assert.equal(await driver.run("return typeof window.__QUORVANE_SHELL__.mark"), "string", target);
  }
});

test("navigations the policy refuses leave the page as it is", async () => {
  for (const target of ["data:text/html,<p>elsewhere</p>", "file:///etc/passwd", "https://example.org/"]) {
    await mark();
    await driver.run("location.href = arguments[0]", target);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await driver.run("return [location.href, window.__before === true]"), [home, true], target);
  }
});

test("a frame of the page still shows a plug-in view", async () => {
  const result = await driver.runAsync(`
    const done = arguments[arguments.length - 1];
    const frame = document.createElement("iframe");
    addEventListener("message", (event) => {
      if (event.source === frame.contentWindow) done({ data: event.data, top: location.href });
    }, { once: true });
    frame.src = "kvdview://localhost/test-caller";
    document.body.appendChild(frame);
  `);
  assert.deepEqual(result, { data: { ready: true, marked: false }, top: home });
});
