// Python start-up benchmark, in headless Chromium: the page's Python client
// from a cold start to "ready" (asking for the runtime's address, starting
// its worker, loading NumPy, SciPy, SymPy and matplotlib and putting its
// hooks in place), beside Pyodide's own loadPyodide loading the same
// packages in a plain module worker, in the same page and the same run. The
// runtime is Pyodide's npm core served on loopback as the kvdpy scheme
// serves it, with stand-in wheels (the real ones cannot be fetched here).
// The two sides take turns going first.
//
//   node bench/python_start.mjs [RUNS]
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));
const { build } = await import(new URL("../frontend/node_modules/vite/dist/node/index.js", import.meta.url));
const { chromium } = await import(new URL("../frontend/node_modules/playwright-core/index.mjs", import.meta.url));
const { makeStubRuntime, serveRuntime } = await import(new URL("../frontend/src/python/testing/stub-runtime.mjs", import.meta.url));

const runs = Number(process.argv[2] ?? 7);
const PAGE = "src/python/testing/harness.html";
const TYPES = { ".html": "text/html", ".js": "text/javascript" };

const scratch = mkdtempSync(join(tmpdir(), "python-start-bench-"));
const out = join(scratch, "page");
process.env.NODE_ENV = "production";
await build({
  root: frontend,
  mode: "production",
  configFile: join(frontend, "vite.config.ts"),
  logLevel: "silent",
  build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(frontend, PAGE) } },
});
makeStubRuntime(join(scratch, "runtime"));
const runtime = await serveRuntime(join(scratch, "runtime"));

const server = createServer((request, response) => {
  const file = join(out, normalize(new URL(request.url ?? "/", "http://x").pathname));
  let body;
  try {
    body = readFileSync(file);
  } catch {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/${PAGE}?runtime=${encodeURIComponent(runtime.url)}`;

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"] });
const ours = [];
const bare = [];
try {
  for (let i = 0; i < runs; i++) {
    // A fresh page for each measurement, so that neither side finds the other's compiled WebAssembly in memory.
    for (const side of i % 2 === 0 ? ["ours", "bare"] : ["bare", "ours"]) {
      const page = await browser.newPage();
      await page.goto(url);
      await page.waitForFunction(() => window.__PY__ !== undefined);
      const millis = await page.evaluate((s) => (s === "ours" ? window.__PY__.startMillis() : window.__PY__.bareStartMillis()), side);
      (side === "ours" ? ours : bare).push(millis);
      await page.close();
    }
  }
} finally {
  await browser.close();
  server.close();
  await runtime.close();
  rmSync(scratch, { recursive: true, force: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(", ");
console.log(`cold start to ready, ${runs} runs each (ms)`);
console.log(`  PythonRunner:          median ${median(ours).toFixed(0)}  [${fmt(ours)}]`);
console.log(`  bare loadPyodide:      median ${median(bare).toFixed(0)}  [${fmt(bare)}]`);
console.log(`ratio ${(median(ours) / median(bare)).toFixed(2)} (goal ≤ 1.1)`);
