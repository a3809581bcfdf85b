import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { ServerResponse } from "node:http";
import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { availableParallelism } from "node:os";
import configuration from "./quorvane.conf.json" with { type: "json" };
import { developmentPolicy, inlineScripts } from "./src/dev-server/policy";

// The development server sends the program's content security policy with
// every answer, as the program does with its embedded pages (see
// src/dev-server/policy.ts for what it adapts), so that a page that breaks
// the policy breaks during development too.
function programPolicy(): Plugin {
  let hashes: string[] = [];
  let port = 1420;
  return {
    name: "quorvane-program-policy",
    // The development server only: not a build, nor Vitest's own server.
    apply: (_config, { command }) => command === "serve" && !process.env.VITEST,
    configureServer(server) {
      port = server.config.server.port ?? port;
      server.middlewares.use((_request, response: ServerResponse, next) => {
        // Set when the answer's head goes out: index.html's inline scripts
        // are known only once the server has written the page.
        const writeHead = response.writeHead;
        response.writeHead = function (this: ServerResponse, ...args: unknown[]) {
          if (!response.headersSent) {
            response.setHeader("Content-Security-Policy", developmentPolicy(configuration.app.security.csp, port, hashes));
          }
          return (writeHead as (...a: unknown[]) => ServerResponse).apply(this, args);
        } as typeof response.writeHead;
        next();
      });
    },
    transformIndexHtml: {
      order: "post",
      handler(html) {
        hashes = inlineScripts(html).map((text) => `'sha256-${createHash("sha256").update(text).digest("base64")}'`);
        return html;
      },
    },
  };
}

// The .ts test files that need modules of their own: those that run in a
// simulated document (jsdom or happy-dom, chosen by a comment at their top)
// rather than in plain Node, and those that put stand-ins in place of the
// modules they test against (vi.mock), which only takes where the module
// under test is loaded afresh, not taken from a file that ran before.
const SOURCES = fileURLToPath(new URL("./src", import.meta.url));
const OWN_MODULES = /@vitest-environment|\bvi\.(mock|doMock|hoisted)\(/;
const ISOLATED_TESTS = readdirSync(SOURCES, { recursive: true, encoding: "utf8" })
  .filter((file) => file.endsWith(".test.ts") && !file.endsWith(".browser.test.ts"))
  .filter((file) => OWN_MODULES.test(readFileSync(join(SOURCES, file), "utf8")))
  .map((file) => `src/${file}`);

// The built folder is embedded into the program and served under a
// content security policy that allows no inline script or style, so the
// build must not inline anything into index.html. The first script holds
// the shell and the lesson page; the other pages and panels are scripts of
// their own, fetched on first use.
export default defineConfig({
  plugins: [react(), programPolicy()],
  base: "/",
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // One style sheet, loaded with the page: a part fetched later draws as
    // it would have had it come with the first script, the rules in the
    // same order.
    cssCodeSplit: false,
  },
  test: {
    globalSetup: ["src/shell/fake-core/harness-build.setup.ts"],
    projects: [
      {
        // Modules tested on their own, in Node, share each worker's loaded
        // modules (the figure language, the data language, Lean's readers)
        // from file to file instead of loading them again for every file;
        // they keep no state between files that another file reads.
        extends: true,
        test: {
          name: "modules",
          include: ["src/**/*.test.ts"],
          exclude: ["src/**/*.browser.test.ts", ...ISOLATED_TESTS],
          isolate: false,
        },
      },
      {
        // Components and pages in a simulated document keep their own module
        // state (stores, the fake core) for each file.
        extends: true,
        test: { name: "isolated", include: ["src/**/*.test.tsx", ...ISOLATED_TESTS] },
      },
      {
        // The browser tests run in Node and keep their state in Chromium, a
        // page per file: a worker's files share its one Chromium and file
        // server (src/shell/fake-core/browser-page.ts), which lives as long
        // as the worker's loaded modules do.
        extends: true,
        test: { name: "browser", include: ["src/**/*.browser.test.ts"], isolate: false },
      },
    ],
    // A worker per core, where Vitest keeps one core back for itself: the
    // main process does little, and the browser tests' workers spend much of
    // their time waiting on Chromium, so on a two-core machine the default
    // of one worker left a core idle for most of the run.
    maxWorkers: availableParallelism(),
    environment: "node",
    // The whole suite runs in parallel on machines with as few as two
    // cores; the heavier cases (large datasets, generated properties) need
    // more than the default five seconds there.
    testTimeout: 30_000,
    // A browser test waits for what the page shows; on a busy machine a
    // page can take longer than the default second to get there.
    expect: { poll: { timeout: 30_000 } },
  },
});
