// Quitting with clean-up, asked for from the page: the program ends, and once
// it is gone a detached shell removes the web view's website data and cache,
// while the data folder and a draft in it stay.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Driver, programPids, waitFor } from "./webdriver.mjs";

const driver = await Driver.start({ binary: process.env.QUORVANE_BIN });
after(() => driver.stop());

test("storage_quit ends the program, then only the web view's folders go", async () => {
  const home = driver.home;
  // Where the driver's XDG_DATA_HOME and XDG_CACHE_HOME put them.
  const webData = join(home, "share", "webkitgtk", "org.quorvane.desktop");
  const cache = join(home, "cache", "org.quorvane.desktop");
  const data = join(home, "share", "org.quorvane.desktop");
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  for (const folder of [join(data, "drafts"), webData, cache]) mkdirSync(folder, { recursive: true });
  writeFileSync(join(data, "drafts", "kept.kvd"), "bundle");
  writeFileSync(join(webData, "marker"), "page data");
  writeFileSync(join(cache, "marker"), "cached");
  assert.equal(programPids(home).length, 1, "one program process");

  // The answer may not come back before the window goes.
  const said = await driver
    .runAsync(
      `const done = arguments[arguments.length - 1];
       window.__QUORVANE_IPC__.invoke("storage_quit", {})
         .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    )
    .catch(() => ({ gone: true }));
  assert.equal(said.error, undefined, `storage_quit: ${said.error}`);

  await waitFor("the program to end", () => programPids(home).length === 0, { timeoutMs: 15000 });
  await waitFor("the web view's folders to go", () => !existsSync(webData) && !existsSync(cache), { timeoutMs: 10000 });
  assert.ok(existsSync(join(data, "drafts", "kept.kvd")), "the draft in the data folder stays");
  assert.ok(existsSync(join(home, "share", "webkitgtk")), "only the program's own folder in webkitgtk goes");
});
