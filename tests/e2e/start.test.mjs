// The program starts, shows its embedded page under its policy, and ends
// when its window closes.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { Driver, programPids, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const dist = process.env.QUORVANE_FRONTEND_DIST;

function builtScripts() {
  return readdirSync(join(dist, "assets")).filter((f) => f.endsWith(".js") || f.endsWith(".mjs"));
}

const driver = await Driver.start({ binary });
after(() => driver.stop());

test("the window shows the embedded page", async () => {
  const heading = await waitFor("the first render", () =>
    driver.run(`return document.documentElement.dataset.rendered === "true" && document.querySelector("h1").textContent`),
  );
  assert.equal(heading, "Quorvane");
  assert.equal(await driver.run("return location.origin + location.pathname"), "quorvane://localhost/index.html");
  assert.equal(await driver.request("GET", `/session/${driver.session}/title`), "Quorvane");
  const rect = await driver.request("GET", `/session/${driver.session}/window/rect`);
  assert.deepEqual([rect.width, rect.height], [1200, 800]);
});

test("the network library is not loaded to start: only the first transfer loads it", async () => {
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  const [pid] = programPids(driver.home);
  const maps = readFileSync(`/proc/${pid}/maps`, "utf8");
  assert.ok(maps.includes("libwebkit2gtk"), "the program's own maps are read");
  assert.doesNotMatch(maps, /libcurl/);
});

test("the page carries its policy with one hash per built script", async () => {
  const policy = await driver.runAsync(`
    const done = arguments[arguments.length - 1];
    fetch("/index.html").then((r) => done(r.headers.get("content-security-policy")), (e) => done(String(e)));
  `);
  const directives = Object.fromEntries(
    policy.split("; ").map((d) => {
      const [name, ...sources] = d.split(" ");
      return [name, sources];
    }),
  );
  const scripts = directives["script-src"];
  assert.deepEqual(scripts.slice(0, 4), ["'self'", "'wasm-unsafe-eval'", "kvdpy:", "http://kvdpy.localhost"]);
  const hashes = scripts.slice(4);
  assert.equal(hashes.length, builtScripts().length);
  for (const h of hashes) assert.match(h, /^'sha256-[A-Za-z0-9+/]{43}='$/);
  assert.deepEqual(directives["style-src"], ["'self'", "'unsafe-inline'"]);
  assert.deepEqual(directives["frame-src"], ["kvdview:", "http://kvdview.localhost"]);
});

test("an inline script is blocked and unknown paths answer the page", async () => {
  const ran = await driver.run(`
    const s = document.createElement("script");
    s.textContent = "window.inlineRan = true";
    document.head.appendChild(s);
    return window.inlineRan === true;
  `);
  assert.equal(ran, false);
  const fallback = await driver.runAsync(`
    const done = arguments[arguments.length - 1];
    fetch("/no/such/page").then((r) => r.text()).then((t) => done(t.includes('id="root"')), (e) => done(String(e)));
  `);
  assert.equal(fallback, true);
  const plugins = await driver.runAsync(`
    const done = arguments[arguments.length - 1];
    fetch("kvdview://localhost/v1").then((r) => r.text().then((t) => done(r.status + " " + t)), (e) => done("refused"));
  `);
  assert.ok(plugins === "404 not found" || plugins === "refused", plugins);
});

test("closing the window ends the program through its exit steps", async () => {
  const pids = programPids(driver.home);
  assert.equal(pids.length, 1, "one program process");
  await driver.request("DELETE", `/session/${driver.session}/window`).catch(() => {});
  await waitFor("the program to end", () => programPids(driver.home).length === 0, { timeoutMs: 15000 });
});
