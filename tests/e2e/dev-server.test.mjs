// A development run: the test build started with --dev shows the page of
// the front-end's development server (Vite, on a free port here) in place of
// its embedded one. That page holds the page mark and its calls pass the
// command gate as the embedded page's do; the server's policy is the
// program's, adapted only for the server's websocket.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, utimesSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Driver, freePort, pageCaller, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const frontend = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "frontend");
const vite = join(frontend, "node_modules", "vite", "bin", "vite.js");
const ready = existsSync(vite);
let server;
let driver;
let origin;
const inPage = (body, ...args) => pageCaller(driver)(body, ...args);

before(async () => {
  if (!ready) return;
  const port = await freePort();
  origin = `http://localhost:${port}`;
  // --bypass-lock: a developer's own development server may be running.
  server = spawn(process.execPath, [vite, "--port", String(port), "--strictPort", "--bypass-lock"], {
    cwd: frontend,
    stdio: ["ignore", "ignore", "inherit"],
  });
  await waitFor("the development server", async () => (await fetch(`${origin}/`)).ok, { timeoutMs: 60000 });
  driver = await Driver.start({ binary, args: ["--automation", "--dev"], env: { QUORVANE_TEST_DEV_URL: `${origin}/` } });
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 30000 });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`), {
    timeoutMs: 120000,
  });
});

after(async () => {
  await driver?.stop();
  server?.kill("SIGTERM");
});

const skip = !ready && "the front-end's modules are not installed";

test("the window shows the development server's page, and its calls pass the gate", { skip }, async () => {
  assert.equal(await driver.run("return location.origin"), origin);
  assert.equal(await driver.run(`return document.querySelector('script[src="/@vite/client"]') !== null`), true);

  const called = await inPage(`return ipc.invoke("updates_enabled", {})`);
  assert.equal(called.error, undefined, JSON.stringify(called));
  assert.equal(typeof called.value, "boolean");

  // Without the page's mark the same call is refused, as from any page.
  const unmarked = await inPage(`
    const answer = await fetch("ipc://localhost/updates_enabled", { method: "POST", body: "{}" });
    return [answer.status, await answer.json()];`);
  assert.deepEqual(unmarked.value, [400, "Command updates_enabled not allowed by ACL"]);
});

test("the page's policy lets the server's websocket through and nothing more", { skip }, async () => {
  // The server takes sockets that carry its token. Its own address is
  // inside the policy; the same server under another host name is not.
  const opened = await inPage(
    `const client = await (await fetch("/@vite/client")).text();
     const token = client.match(/const wsToken = "([^"]+)"/)[1];
     const open = (url) => new Promise((resolve) => {
       let socket;
       try {
         socket = new WebSocket(url + "?token=" + token, "vite-hmr");
       } catch {
         return resolve("refused");
       }
       socket.onopen = () => { socket.close(); resolve("open"); };
       socket.onerror = () => resolve("refused");
     });
     return [await open(args[0]), await open(args[1])];`,
    origin.replace("http:", "ws:"),
    origin.replace("http://localhost", "ws://127.0.0.1"),
  );
  assert.deepEqual(opened.value, ["open", "refused"]);

  // An inline script the server did not write stays blocked.
  const inline = await inPage(`
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true";
    document.head.append(script);
    await new Promise((resolve) => setTimeout(resolve, 100));
    return window.__inlineRan === true;`);
  assert.equal(inline.value, false);
});

test("a change to the page's sources reaches the running window through the server's websocket", { skip }, async () => {
  await driver.run("window.__beforeChange = true");
  // The page itself touched, its text unchanged: the server reloads the window.
  const now = new Date();
  utimesSync(join(frontend, "index.html"), now, now);
  await waitFor("the window to reload", () => driver.run("return window.__beforeChange !== true"), { timeoutMs: 60000 });
  await waitFor("the reloaded page's render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`), {
    timeoutMs: 60000,
  });
});
