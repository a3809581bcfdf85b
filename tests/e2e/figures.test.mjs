// Your figures in the real program: the list in "figures.json" and the one
// in the web view's storage are merged once at start, before the first
// render. A file alone fills empty storage; a newer edit in storage reaches
// the file; items of the file that are not figures are passed over and the
// figures beside them kept; a keep rewrites the file, and one on the make page
// that the core cannot write is said on the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Driver, waitFor } from "./webdriver.mjs";

const FRONTEND = fileURLToPath(new URL("../../frontend/", import.meta.url));
const HAS_VITE = existsSync(join(FRONTEND, "node_modules", "vite"));

const binary = process.env.QUORVANE_BIN;
const KEY = "kvd.figure.varieties";

const figure = (id, created, extra = {}) => ({ id, dsl: `P = point(${id.length}, 0)`, model: "you", created, ...extra });

/**
 * A data home of its own that outlives one run of the program, so a test
 * can write "figures.json" before the start and start the program twice.
 */
function dataHome(t) {
  const share = mkdtempSync(join(tmpdir(), "quorvane-figures-"));
  t.after(() => rmSync(share, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }));
  const folder = join(share, "org.quorvane.desktop");
  mkdirSync(folder, { recursive: true });
  return { share, file: join(folder, "figures.json") };
}

/** Starts the program on the data home and waits for its first render; answers the driver and the list in storage then. */
async function start(share) {
  const driver = await Driver.start({ binary, env: { XDG_DATA_HOME: share } });
  try {
    // The list is read in the same script that first sees the render, so
    // what storage held at the render is what is compared.
    const stored = await waitFor("the first render", () =>
      driver.run(
        `if (document.documentElement.dataset.rendered !== "true") return null;
         return { list: localStorage.getItem(arguments[0]) };`,
        KEY,
      ),
    );
    return { driver, stored: stored.list === null ? null : JSON.parse(stored.list) };
  } catch (error) {
    await stop(driver);
    throw error;
  }
}

/**
 * Stops the program. Its web process may still be filling the shader cache
 * in the driver's home as it ends, so the removal is tried again after it.
 */
async function stop(driver) {
  try {
    await driver.stop();
  } catch {
    await new Promise((r) => setTimeout(r, 500));
    rmSync(driver.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

const readFile = (file) => JSON.parse(readFileSync(file, "utf8"));

test("figures.json present at start fills empty storage before the first render", async (t) => {
  const { share, file } = dataHome(t);
  const kept = [figure("1700000000001", "2026-01-02T00:00:00.000Z", { title: "newer" }), figure("1700000000000", "2026-01-01T00:00:00.000Z")];
  writeFileSync(file, JSON.stringify(kept));
  const { driver, stored } = await start(share);
  t.after(() => stop(driver));
  assert.deepEqual(stored, kept);
  // Storage only was filled: nothing was sent back.
  assert.deepEqual(readFile(file), kept);
});

test("an edit newer than the file's copy is written to figures.json at the next start", async (t) => {
  const { share, file } = dataHome(t);
  writeFileSync(file, JSON.stringify([figure("1700000000000", "2026-01-01T00:00:00.000Z", { title: "as filed" })]));
  const first = await start(share);
  // The page edited its copy while the core's write failed: storage holds the newer record.
  const edited = { ...first.stored[0], title: "edited", edited: "2026-02-01T00:00:00.000Z" };
  await first.driver.run(`localStorage.setItem(arguments[0], arguments[1]); return null;`, KEY, JSON.stringify([edited]));
  await stop(first.driver);

  const second = await start(share);
  t.after(() => stop(second.driver));
  assert.deepEqual(second.stored, [edited]);
  await waitFor("figures.json to be written", () => readFile(file)[0]?.title === "edited");
  assert.deepEqual(readFile(file), [edited]);
});

test("a figures.json holding items that are not figures keeps the figures beside them", async (t) => {
  const { share, file } = dataHome(t);
  const valid = figure("1700000000005", "2026-01-05T00:00:00.000Z", { title: "kept" });
  const items = [1, "figure", null, [], { dsl: "no id" }, { id: 7, dsl: "a number for an id" }, valid];
  writeFileSync(file, JSON.stringify(items));
  const { driver, stored } = await start(share);
  t.after(() => stop(driver));
  assert.deepEqual(stored, [valid]);
  // The file is left as it was: the merge holds exactly the core's valid records, so nothing is sent.
  assert.deepEqual(readFile(file), items);
});

/**
 * The figure store's module from the front-end's sources, built as one
 * script that puts its functions on `window.__figureStore`: the page has no
 * control that keeps a figure yet, so the test calls the store's own keep
 * in the program's window, where it talks to the real core.
 */
async function storeScript() {
  const vite = await import(pathToFileURL(createRequire(join(FRONTEND, "package.json")).resolve("vite")).href);
  const built = await vite.build({
    root: FRONTEND,
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: join(FRONTEND, "src/figure-library/store.ts"), formats: ["iife"], name: "figureStore" },
    },
  });
  const output = (Array.isArray(built) ? built[0] : built).output;
  return `${output[0].code}\nwindow.__figureStore = figureStore;`;
}

test("a keep rewrites figures.json, and keeping it again edits the same record", { skip: !HAS_VITE && "needs the front-end's node_modules" }, async (t) => {
  const { share, file } = dataHome(t);
  const filed = figure("1700000000000", "2026-01-01T00:00:00.000Z", { title: "filed" });
  writeFileSync(file, JSON.stringify([filed]));
  const script = await storeScript();
  const { driver } = await start(share);
  t.after(() => stop(driver));
  await driver.run(`${script}\nreturn null;`);
  const keep = (work) =>
    driver.runAsync(
      `const done = arguments[arguments.length - 1];
       window.__figureStore.keepFigure(arguments[0], false).then((kept) => done({ id: kept.id }), (e) => done({ error: String(e) }));`,
      work,
    );

  const kept = await keep({ title: "Kept in the program", code: "P = point(1, 2)", attrs: { caption: "a point" } });
  assert.ok(kept.id, JSON.stringify(kept));
  await waitFor("figures.json to hold the kept figure", () => readFile(file).length === 2);
  const [made, old] = readFile(file);
  assert.deepEqual(old, filed);
  assert.equal(made.id, kept.id);
  assert.deepEqual([made.title, made.request, made.dsl, made.attrs, made.model], ["Kept in the program", "Kept in the program", "P = point(1, 2)", { caption: "a point" }, "you"]);

  await keep({ title: "Kept again", code: "P = point(2, 2)", attrs: {}, kept: kept.id });
  await waitFor("figures.json to hold the edit", () => readFile(file)[0].title === "Kept again");
  const after = readFile(file);
  assert.deepEqual(after.map((r) => r.id), [kept.id, filed.id]);
  assert.equal(after[0].dsl, "P = point(2, 2)");
  assert.ok(after[0].edited, "an edited record carries its edit time");
});

test("Keep on the make page writes figures.json into a data folder that had none", async (t) => {
  const share = mkdtempSync(join(tmpdir(), "quorvane-figures-"));
  t.after(() => rmSync(share, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }));
  const file = join(share, "org.quorvane.desktop", "figures.json");
  const { driver } = await start(share);
  t.after(() => stop(driver));
  await driver.run(`location.hash = "#/figures/make"; return null;`);
  await waitFor("the make page", () => driver.run(`return document.querySelector(".figure-make .figure-keep")?.textContent ?? null`));
  await driver.run(`document.querySelector(".figure-make .figure-keep").click(); return null;`);
  const stored = await waitFor("the kept figure in storage", async () => JSON.parse((await driver.run(`return localStorage.getItem(arguments[0])`, KEY)) ?? "[]")[0]);
  await waitFor("figures.json to be written", () => existsSync(file) && readFile(file).length === 1);
  assert.deepEqual(readFile(file), [stored]);
  // A written keep leaves the page saying nothing of the file.
  assert.equal(await driver.run(`return document.querySelector(".figure-file-problem")?.textContent ?? null`), null);
});

test("a keep the core cannot write is said on the make page", async (t) => {
  const { share, file } = dataHome(t);
  // A folder where the file belongs: reading and writing it both fail.
  mkdirSync(file);
  const { driver } = await start(share);
  t.after(() => stop(driver));
  await driver.run(`location.hash = "#/figures/make"; return null;`);
  await waitFor("the make page", () => driver.run(`return document.querySelector(".figure-make .figure-keep")?.textContent ?? null`));
  await driver.run(`document.querySelector(".figure-make .figure-keep").click(); return null;`);
  const said = await waitFor("the failed write to be said", () => driver.run(`return document.querySelector(".figure-file-problem")?.textContent ?? null`));
  assert.match(said, /^Your figures are kept in this window, but writing them to "figures\.json" failed: ./);
  assert.equal(JSON.parse(await driver.run(`return localStorage.getItem(arguments[0])`, KEY)).length, 1);
});
