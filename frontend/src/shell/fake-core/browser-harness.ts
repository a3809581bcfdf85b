// For browser tests, run by Vitest in Node: builds the fake-core harness page
// with the program's own Vite configuration, serves it on loopback, and
// starts Debian's Chromium through playwright-core.

import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { type Browser, chromium, type Page } from "playwright-core";
import { build } from "vite";

/** The front-end's folder. */
export const FRONTEND = resolve(fileURLToPath(new URL("../../..", import.meta.url)));

/** Where browser tests leave screenshots for a person to look at (git-ignored). */
export const ARTEFACTS = join(FRONTEND, "test-artefacts");

export const CHROMIUM = "/usr/bin/chromium";

/**
 * How long one browser test may take. The suite runs every file at once, and
 * on a two-core machine a page can take ten seconds or more to open and
 * settle while the heavier files run beside it; a test that opens two pages
 * needs room for both.
 */
export const PAGE_TEST_TIMEOUT = 120_000;

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

export interface Harness {
  /** The harness page's address. */
  readonly url: string;
  readonly browser: Browser;
  close(): Promise<void>;
}

/** Whether Chromium is installed here; the browser tests need it. */
export function chromiumInstalled(): boolean {
  try {
    return statSync(CHROMIUM).isFile();
  } catch {
    return false;
  }
}

function serve(folder: string): Promise<{ server: Server; port: number }> {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    const file = join(folder, path);
    if (!file.startsWith(folder)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      response.writeHead(404).end("not found");
    }
  });
  return new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      done({ server, port: typeof address === "object" && address ? address.port : 0 });
    });
  });
}

function buildHarness(out: string, page: string) {
  return build({
    root: FRONTEND,
    mode: "production",
    configFile: join(FRONTEND, "vite.config.ts"),
    logLevel: "silent",
    build: {
      outDir: out,
      emptyOutDir: true,
      rollupOptions: { input: join(FRONTEND, page) },
    },
  });
}

/**
 * Builds a harness page (the fake-core harness unless told another page of
 * the front-end's) into a private folder, serves it and starts a headless
 * Chromium (playwright-core gives it a new, empty profile folder of its own).
 */
export async function startHarness(page = "src/shell/fake-core/harness.html"): Promise<Harness> {
  const out = mkdtempSync(join(tmpdir(), "quorvane-harness-"));
  // Vitest runs with NODE_ENV "test"; the harness is built as the program is.
  const environment = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await buildHarness(out, page);
  } finally {
    process.env.NODE_ENV = environment;
  }
  const { server, port } = await serve(out);
  let browser: Browser;
  try {
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
  } catch (error) {
    server.close();
    throw error;
  }
  return {
    url: `http://127.0.0.1:${port}/${page}`,
    browser,
    async close() {
      await browser.close();
      server.close();
      rmSync(out, { recursive: true, force: true });
    },
  };
}

interface AxeViolation {
  id: string;
  nodes: { target: string[] }[];
}

let axeSource: string | null = null;

/** axe-core's findings inside `selector`, one line per violation with the elements it names. */
export async function axeViolations(page: Page, selector: string): Promise<string[]> {
  axeSource ??= readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: axeSource });
  const found = await page.evaluate(async (context) => {
    const run = (window as unknown as { axe: { run(c: string): Promise<{ violations: AxeViolation[] }> } }).axe.run;
    return (await run(context)).violations;
  }, selector);
  return found.map((v: AxeViolation) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}
