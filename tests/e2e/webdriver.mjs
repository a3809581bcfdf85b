// A small WebDriver client for WebKitWebDriver, enough to start the program,
// run scripts and commands in its page and close its window, and the helpers
// the end-to-end tests share.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import net from "node:net";

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function waitFor(what, predicate, { timeoutMs = 30000, stepMs = 100 } = {}) {
  const start = Date.now();
  let last;
  while (Date.now() - start < timeoutMs) {
    try {
      last = await predicate();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await new Promise((r) => setTimeout(r, stepMs));
  }
  throw new Error(`${what} did not happen within ${timeoutMs / 1000} s (last: ${last})`);
}

/** Ends when the child has ended, or kills it after `ms`. */
export function ended(child, ms) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill(), ms);
    child.once("exit", () => {
      clearTimeout(timer);
      done();
    });
  });
}

// Runs `body` in the page as an async function with `ipc` and `args`;
// answers {value} or {error}.
export function pageCaller(driver) {
  // The page's bridge is put in place when its scripts run, which may come
  // after the program has started: the call waits for it.
  return (body, ...args) =>
    driver.runAsync(
      `const done = arguments[arguments.length - 1];
       const given = Array.from(arguments).slice(0, -1);
       const run = () => {
         const ipc = window.__QUORVANE_IPC__;
         if (!ipc) return setTimeout(run, 20);
         (async (...args) => { ${body} })(...given)
           .then((value) => done({ value }), (error) => done({ error: typeof error === "string" ? error : String(error) }));
       };
       run();`,
      ...args,
    );
}

// The same, answering the value and throwing what the page threw.
export function pageValue(driver) {
  const call = pageCaller(driver);
  return async (body, ...args) => {
    const answer = await call(body, ...args);
    if (answer.error) throw new Error(answer.error);
    return answer.value;
  };
}

// A script that starts the page's own 10 ms timer: `window.__watch` counts
// its ticks and notes the longest wait between two of them, and holds `keys`
// for a test to fill. Run it alone or at the start of the script whose work
// it watches; `stopTimerWatch` ends it.
export const START_TIMER_WATCH = `
  const watch = { ticks: 0, longest: 0, last: performance.now(), on: true, keys: [] };
  window.__watch = watch;
  const tick = () => {
    const now = performance.now();
    watch.longest = Math.max(watch.longest, now - watch.last);
    watch.last = now;
    watch.ticks += 1;
    if (watch.on) setTimeout(tick, 10);
  };
  setTimeout(tick, 10);`;

/** Ends the page's timer watch; answers its ticks, its longest wait in whole milliseconds and its keys. */
export function stopTimerWatch(driver) {
  return driver.run(`const watch = window.__watch; watch.on = false;
                     return { ticks: watch.ticks, longest: Math.round(watch.longest), keys: watch.keys };`);
}

/**
 * Processes started with this HOME, read from /proc: all of them, or those
 * whose command passes `which` (the program itself, by default).
 */
function pidsWithHome(home, which) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmd = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0];
      if (!which(cmd)) continue;
      const env = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (env.includes(`HOME=${home}`)) pids.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

/** The program's processes started with this HOME. */
export function programPids(home) {
  return pidsWithHome(home, (cmd) => cmd.endsWith("/quorvane"));
}

/**
 * Every process started with this HOME: the driver, the program and the web
 * engine's own processes, which may still be writing their caches there.
 */
function homePids(home) {
  return pidsWithHome(home, (cmd) => cmd !== "");
}

export class Driver {
  // `program: false` drives a bare browser (MiniBrowser), whose page makes
  // no first-start offer to wait for.
  static async start({ binary, args = ["--automation"], env = {}, program = true }) {
    const home = mkdtempSync(join(tmpdir(), "quorvane-e2e-"));
    const port = await freePort();
    const child = spawn(process.env.WEBKIT_WEBDRIVER ?? "WebKitWebDriver", [`--port=${port}`], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "share"), XDG_CACHE_HOME: join(home, "cache"), ...env },
      stdio: ["ignore", "inherit", "inherit"],
    });
    const driver = new Driver(child, `http://127.0.0.1:${port}`, home);
    await waitFor("WebKitWebDriver to listen", async () => (await fetch(`${driver.base}/status`)).ok);
    const answer = await driver.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    driver.session = answer.sessionId;
    if (program) await driver.dismissSetupOffer();
    return driver;
  }

  // A fresh data folder makes the page offer the set-up sheet at its first
  // start. Tests close it as a reader would, once it has asked what it asks,
  // so that it neither covers the page nor takes over the events of a set-up
  // a test starts. A page that never shows its Lean status is left alone.
  async dismissSetupOffer() {
    const shown = await waitFor("the Lean status line", () => this.run(`return document.querySelector(".lean-status") !== null`), {
      timeoutMs: 60000,
    }).catch(() => false);
    if (!shown) return;
    // The line says what came of the offer; an opened sheet is closed once it
    // follows the set-up, and gone before the test goes on.
    await waitFor(
      "the first-start offer to be settled",
      () =>
        this.run(`
          const offer = document.querySelector(".lean-status")?.dataset.offer;
          if (offer === undefined) return true;
          if (offer === "pending") return false;
          const sheet = document.querySelector("[data-dialog=setup]");
          if (offer === "none") return !sheet;
          if (!sheet) return document.documentElement.dataset.offerClosed === "true";
          if (sheet.dataset.settled === "true") {
            document.documentElement.dataset.offerClosed = "true";
            document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
          }
          return false;`),
      { timeoutMs: 60000 },
    ).catch(() => {});
  }



  constructor(child, base, home) {
    this.child = child;
    this.base = base;
    this.home = home;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // Reloads the page and waits until the new one passes `ready`, a script
  // expression. The old page may still answer for a while after the reload
  // is asked for: it is marked first, and the new one known by lacking the mark.
  async reload(what, ready) {
    await this.run("window.__beforeReload = true");
    await this.run("location.reload()");
    await waitFor(what, () => this.run(`return !window.__beforeReload && (${ready})`));
  }

  run(script, ...args) {
    return this.request("POST", `/session/${this.session}/execute/sync`, { script, args });
  }

  runAsync(script, ...args) {
    return this.request("POST", `/session/${this.session}/execute/async`, { script, args });
  }

  async stop() {
    try {
      if (this.session) await this.request("DELETE", `/session/${this.session}`);
    } catch {
      // the program may be gone already
    }
    this.child.kill("SIGTERM");
    // The program and the web engine's processes may still be writing their
    // caches into the home folder while they end: wait for every process
    // started with it, end those that outstay a busy machine's patience,
    // then remove it, with retries.
    const ended = () => homePids(this.home).length === 0;
    const gone = await waitFor("the program's processes to end", ended, { timeoutMs: 15000 }).catch(() => false);
    if (!gone) {
      for (const pid of homePids(this.home)) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // ended meanwhile
        }
      }
      await waitFor("the program's processes to end", ended, { timeoutMs: 5000 }).catch(() => {});
    }
    rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}
