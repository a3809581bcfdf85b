// The help and the feedback dialog in the real program's window: every item
// of the Help menu opens its page (keys typed with xdotool on a display of
// this file's own), and "Open in Mail" hands the message to the desktop's
// mail handler, here a recording one.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, waitFor } from "./webdriver.mjs";
import { startDisplay } from "./xdisplay.mjs";

const binary = process.env.QUORVANE_BIN;
let x;
let driver;
let main;
let desk; // the recording mail handler's folder
let recorded;

before(async () => {
  // A desktop whose mail handler writes the address it is given to a file.
  desk = mkdtempSync(join(tmpdir(), "quorvane-help-e2e-"));
  const data = join(desk, "data");
  const config = join(desk, "config");
  recorded = join(desk, "mail.txt");
  mkdirSync(join(data, "applications"), { recursive: true });
  mkdirSync(config, { recursive: true });
  const script = join(desk, "record-mail.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s' "$1" > '${recorded}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(data, "applications", "record-mail.desktop"),
    `[Desktop Entry]\nType=Application\nName=Record mail\nExec=${script} %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n`,
  );
  writeFileSync(join(config, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/mailto=record-mail.desktop\n");

  x = await startDisplay();
  driver = await Driver.start({ binary, env: { DISPLAY: x.display, XDG_DATA_HOME: data, XDG_CONFIG_HOME: config } });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  main = x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0];
});
after(async () => {
  await driver?.stop();
  x?.stop();
  if (desk) rmSync(desk, { recursive: true, force: true });
});

const shown = () =>
  driver.run(`return {
    hash: location.hash,
    current: document.querySelector(".help-nav a[aria-current=page]")?.textContent ?? null,
    heading: document.querySelector(".help-article .kvd-doc h1")?.textContent ?? null,
  }`);

test("every item of the Help menu opens its page", async () => {
  // The menu is worked by keyboard: F10 opens the bar, Left wraps to Help, Down walks from its top.
  const items = [
    [["ctrl+question"], "index", "Welcome"],
    [["F10", "Left", "Down", "Down", "Return"], "api", "Overview"],
    [["F10", "Left", "Down", "Down", "Down", "Return"], "api-figures", "Figures"],
    [["F10", "Left", "Down", "Down", "Down", "Down", "Return"], "api-python", "Python"],
    [["F10", "Left", "Down", "Down", "Down", "Down", "Down", "Return"], "api-lean", "Lean"],
    [["F10", "Left", "Down", "Down", "Down", "Down", "Down", "Down", "Return"], "api-agents", "For agents"],
    [["F10", "Left", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"], "reading-lean", "How Quorvane reads Lean"],
    [["F10", "Left", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"], "references", "Where references come from"],
    [["F10", "Left", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"], "about", "About"],
  ];
  for (const [keys, id, title] of items) {
    await driver.run(`location.hash = "#/search"`);
    await waitFor("the search page", async () => (await driver.run("return location.hash")) === "#/search");
    x.keys(main, ...keys);
    const seen = await waitFor(`the help page ${id}`, async () => {
      const now = await shown();
      return now.hash === `#/help/${id}` && now.current === title && now.heading && now;
    });
    assert.equal(seen.current, title, keys.join(" "));
  }
  // The About page names this copy's version, and its keys are written with Ctrl.
  assert.match(await driver.run(`return document.querySelector(".help-article h1").textContent`), /Quorvane 0\.1\.0/);
  await driver.run(`location.hash = "#/help/index"`);
  await waitFor("the keys", () => driver.run(`return document.querySelector(".help-article table")?.textContent.includes("Ctrl+K")`));
});

test("Open in Mail hands the whole message to the desktop's mail handler", async () => {
  await driver.run(`location.hash = "#/help/api-lean"`);
  x.keys(main, "F10", "Left", "Up", "Return");
  await waitFor("the feedback dialog", () => driver.run(`return document.querySelector("[data-dialog=feedback] pre")?.textContent.startsWith("Quorvane 0.1.0")`));
  await driver.run(`
    const field = document.querySelector("[data-dialog=feedback] textarea");
    const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
    set.call(field, "100% clear & short");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    [...document.querySelectorAll("[data-dialog=feedback] button")].find((b) => b.textContent === "Open in Mail").click();`);
  const status = await waitFor("the status line", async () => {
    const text = await driver.run(`return document.querySelector("[data-dialog=feedback] [role=status]").textContent`);
    return text && text;
  });
  assert.equal(status, "Your mail app has the message. Send it from there.");
  const address = await waitFor("the recorded address", () => existsSync(recorded) && readFileSync(recorded, "utf8"));
  const url = new URL(address);
  assert.equal(url.protocol, "mailto:");
  assert.equal(url.searchParams.get("subject"), "Quorvane 0.1.0 feedback");
  // The core writes the mail's line breaks as CR LF, as mail addresses carry them.
  assert.match(url.searchParams.get("body"), /^100% clear & short\r\n\r\n---\r\nQuorvane 0\.1\.0\r\n[^\r\n]+\r\nPage: Help: api-lean$/);
});
