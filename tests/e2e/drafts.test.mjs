// Drafts in the real program: a new draft edited and saved keeps a version,
// an export of unsaved changes saves first and writes through the save
// dialog, Delete asks, and closing the window with unsaved changes asks the
// page first (Stay keeps it, Leave closes it), while following a reference
// inside the preview does not.
// Keys are typed with xdotool on a display of this file's own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { Driver, pageValue, waitFor } from "./webdriver.mjs";
import { startDisplay } from "./xdisplay.mjs";

const binary = process.env.QUORVANE_BIN;
let x;
let driver;
let main;
let id;

const SOURCE = "# A new draft {#sec:top}\n\n:::theorem[Claim]{#thm:claim}\nEvery square is at least $0$.\n:::\n\nAs @thm:claim says.\n";

const inPage = (body, ...args) => pageValue(driver)(body, ...args);

const text = (selector) => driver.run("return document.querySelector(arguments[0])?.innerText ?? null", selector);
const dialogsTitled = (title) => x.windowsTitled(title, main);

async function openEditor() {
  await driver.run("location.hash = arguments[0]", `#/draft/${id}/edit`);
  await waitFor("the editor", () => driver.run("return !!document.querySelector('.draft-editor .cm-content')"));
  await waitFor("the preview", () => driver.run("return !!document.querySelector('.draft-preview-pane article') && !document.querySelector('.draft-preview-pane .tex.pending')"));
}

// The characters the key names type.
const TYPED = { period: "." };

/**
 * Types keys at the end of the source, and waits until the editor holds all
 * of them: the page marks the draft changed at the first key, while the rest
 * may still be on their way to it when a test goes on to save or export.
 */
async function typeInSource(...keys) {
  await driver.run(`document.querySelector(".cm-content").focus()`);
  x.keys(main, "ctrl+End", ...keys);
  const typed = keys.map((key) => TYPED[key] ?? key).join("");
  await waitFor("the typing", async () => (await text(".draft-status"))?.startsWith("Unsaved changes"));
  await waitFor(`"${typed}" in the editor`, () =>
    driver.run(`return [...document.querySelectorAll(".draft-editor .cm-line")].at(-1)?.textContent.endsWith(arguments[0]) ?? false`, typed),
  );
}

before(async () => {
  x = await startDisplay();
  driver = await Driver.start({ binary, env: { DISPLAY: x.display } });
  await waitFor("the page's bridge", () => driver.run("return !!window.__QUORVANE_IPC__"));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 30000 });
  main = x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0];
  id = await inPage(`return await ipc.invoke("draft_save", { id: null, source: args[0], author: { kind: "reader" }, transcript: null, editedBy: null });`, SOURCE);
});
after(async () => {
  await driver?.stop();
  x?.stop();
});

test("a draft edited and saved says when, and keeps a version", async () => {
  await openEditor();
  await typeInSource("M", "o", "r", "e", "period");
  x.keys(main, "ctrl+s");
  await waitFor("Saved at", async () => /^Saved at /.test((await text(".draft-status")) ?? ""));
  const read = await inPage(`return await ipc.invoke("draft_read", { id: args[0] });`, id);
  assert.ok(read.source.endsWith("More."), read.source);
  const versions = await inPage(`return await ipc.invoke("draft_versions", { id: args[0] });`, id);
  assert.ok(versions.length >= 1, "the save kept a version");
  // The editor asks for the versions again once the save is said.
  await waitFor("the versions offered", () => driver.run("return document.querySelector('select[aria-label=\"Versions\"]').disabled === false"));
});

test("an export of unsaved changes saves first and writes through the save dialog", async () => {
  await openEditor();
  await typeInSource("E", "x");
  await driver.run(`const select = document.querySelector('select[aria-label="Export"]');
    select.value = "md"; select.dispatchEvent(new Event("change", { bubbles: true }));`);
  const [dialog] = await waitFor("the save dialog", () => {
    const found = x.xdotool("search", "--onlyvisible", "--name", ".").split("\n").filter((w) => w && w !== main);
    return found.length > 0 && found;
  });
  const target = join(driver.home, `${id}-export.md`);
  x.keys(dialog, "ctrl+a");
  x.xdotool("type", "--delay", "20", target);
  x.keys(dialog, "Return");
  await waitFor("Exported to", async () => ((await text(".draft-status")) ?? "").startsWith(`Exported to ${target}`));
  assert.ok(existsSync(target));
  assert.match(readFileSync(target, "utf8"), /Ex/);
  const read = await inPage(`return await ipc.invoke("draft_read", { id: args[0] });`, id);
  assert.ok(read.source.endsWith("More.Ex"), "the export saved the draft first");
});

test("following a reference in the preview of an unsaved draft does not ask", async () => {
  await openEditor();
  await typeInSource("Y");
  await driver.run(`document.querySelector('.draft-preview-pane a[href="#thm:claim"]').click()`);
  await new Promise((done) => setTimeout(done, 500));
  assert.deepEqual(dialogsTitled("Quorvane"), []);
  assert.equal(await driver.run("return location.hash"), `#/draft/${id}/edit`);
});

test("closing the window with unsaved changes asks, and Stay keeps it", async () => {
  // The editor of the last test still holds unsaved changes.
  x.keys(main, "ctrl+w");
  const [box] = await waitFor("the question", () => dialogsTitled("Quorvane").length === 1 && dialogsTitled("Quorvane"));
  x.keys(box, "Escape");
  await waitFor("the question to go", () => dialogsTitled("Quorvane").length === 0);
  await new Promise((done) => setTimeout(done, 500));
  assert.equal(await driver.run("return document.querySelector('.draft-status').innerText.startsWith('Unsaved changes')"), true);
  assert.equal(x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0], main);
});

test("Delete asks, and Cancel keeps the draft", async () => {
  await driver.run("location.hash = arguments[0]", `#/draft/${id}/edit`);
  // Leave the editor without its changes: the page asks, Return answers Leave.
  await driver.run("location.hash = arguments[0]", `#/draft/${id}`);
  const [leave] = await waitFor("the leave question", () => dialogsTitled("Quorvane").length === 1 && dialogsTitled("Quorvane"));
  x.keys(leave, "Return");
  await waitFor("the draft page", () => driver.run("return document.querySelector('main [data-page]')?.getAttribute('data-page') === 'draft'"));
  await waitFor("its Delete", () => driver.run("return [...document.querySelectorAll('.draft-actions button')].some((b) => b.innerText === 'Delete')"));
  await driver.run("[...document.querySelectorAll('.draft-actions button')].find((b) => b.innerText === 'Delete').click()");
  const [box] = await waitFor("the question", () => dialogsTitled("Quorvane").length === 1 && dialogsTitled("Quorvane"));
  x.keys(box, "Escape");
  await waitFor("the question to go", () => dialogsTitled("Quorvane").length === 0);
  const list = await inPage(`return await ipc.invoke("drafts_list", {});`);
  assert.ok(list.some((d) => d.id === id));
});

test("closing the window with unsaved changes and answering Leave closes it", async () => {
  await openEditor();
  await typeInSource("Z");
  x.keys(main, "ctrl+w");
  const [box] = await waitFor("the question", () => dialogsTitled("Quorvane").length === 1 && dialogsTitled("Quorvane"));
  x.keys(box, "Return");
  // xdotool's search fails when it finds nothing.
  const shown = () => {
    try {
      return x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n").filter(Boolean);
    } catch {
      return [];
    }
  };
  await waitFor("the window to go", () => shown().length === 0);
});
