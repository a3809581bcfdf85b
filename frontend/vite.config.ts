import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { availableParallelism } from "node:os";

// The built folder is embedded into the program and served under a
// content security policy that allows no inline script or style, so the
// build must not inline anything into index.html.
export default defineConfig({
  plugins: [react()],
  base: "/",
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    globalSetup: ["src/shell/fake-core/harness-build.setup.ts"],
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
