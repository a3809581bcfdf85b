// Front-end pages as the browser benchmarks measure them: built for
// production into a scratch folder, served from loopback, and a headless
// Chromium to open them in. The caller closes the browser and the server and
// removes `out`.
import { mkdtempSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));

function serve(folder) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".svg": "image/svg+xml" };
  const server = createServer((request, response) => {
    const file = join(folder, normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)));
    if (!file.startsWith(folder)) return response.writeHead(403).end();
    let body;
    try {
      body = readFileSync(file);
    } catch {
      return response.writeHead(404).end();
    }
    response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(body);
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

/** Builds `pages` (paths under frontend/) and answers { out, server, browser }. */
export async function builtPages(pages) {
  const { build } = await import(new URL("../frontend/node_modules/vite/dist/node/index.js", import.meta.url));
  const { chromium } = await import(new URL("../frontend/node_modules/playwright-core/index.mjs", import.meta.url));
  const out = mkdtempSync(join(tmpdir(), "quorvane-bench-"));
  process.env.NODE_ENV = "production";
  await build({
    root: frontend,
    mode: "production",
    configFile: join(frontend, "vite.config.ts"),
    logLevel: "silent",
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: pages.map((page) => join(frontend, page)) } },
  });
  const server = await serve(out);
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"] });
  return { out, server, browser };
}
