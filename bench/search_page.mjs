// Search page benchmark in the real program: a query typed into the search
// page to its Mathlib group painted, over the generated index of 300,000
// declarations (bench/index_file, the index search_bench searches), beside
// `lean_search` of the same query invoked alone from the same page.
//
//   node bench/search_page.mjs BUILD_DIR [ROUNDS]
// (BUILD_DIR configured with -DQUORVANE_BENCH=ON, with the tests' fake
// `lake`; run under xvfb-run where there is no display.)
//
// The index is placed as a fake reader tool would build it: Lean is set up
// from the page with the fake `lake`, and the page's own "Build the index"
// button builds it. Each round types each of the eight queries into a
// cleared field; ours runs from the typing to the frame painted after the
// Mathlib group showed, less the page's 200 ms wait for a pause in typing.
// The page's clock ticks in whole milliseconds. Medians of ROUNDS (10 unless
// told) per query, and the median of the eight ratios.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { waitFor, Driver } from "../tests/e2e/webdriver.mjs";

const build = resolve(process.argv[2] ?? "build");
// The Lean fixtures of the end-to-end tests read the program and the fake `lake` from these.
process.env.QUORVANE_BIN = join(build, "app", "quorvane");
process.env.QUORVANE_FAKE_LAKE ??= join(build, "tests", "fakes", "lake", "lake");
const { leanResources, placeFakeToolchain, setUpLeanFromPage } = await import("../tests/e2e/lean-fixture.mjs");
const rounds = Number(process.argv[3] ?? 10);
const QUERIES = ["comm", "le_iff", "a + b ≤ c", "0 < x", "|x|", "\\sum", "positive continuous function", "x = y"];
const PROJECT = "packs/college-demos";
const WAIT_MS = 200;

const folder = mkdtempSync(join(tmpdir(), "quorvane-search-page-"));
const resources = join(folder, "resources");
const index = join(folder, "index.jsonl");
execFileSync(join(build, "bench", "index_file"), [index, "300000"]);
leanResources(resources);

const driver = await Driver.start({
  binary: process.env.QUORVANE_BIN,
  env: { QUORVANE_RESOURCES: resources, QUORVANE_FAKE_INDEX: index },
});

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** In the page: the field set to `query` as typing sets it. */
const TYPE = `
  const input = document.querySelector(".search-input");
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
  input.dispatchEvent(new Event("input", { bubbles: true }));`;
const MATHLIB = `[...document.querySelectorAll(".search-group")].find((g) => g.querySelector("h2")?.textContent.startsWith("In Mathlib"))`;

try {
  placeFakeToolchain(driver);
  await setUpLeanFromPage(driver);
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 120000 });
  await driver.run(`location.hash = "#/search"`);
  await waitFor("the search field", () => driver.run(`return document.querySelector(".search-input") !== null`));
  await driver.run(TYPE, "le_iff");
  await waitFor("the build button", () => driver.run(`return document.querySelector('[aria-label^="Build the index of Mathlib"]') !== null`));
  await driver.run(`document.querySelector('[aria-label^="Build the index of Mathlib"]').click()`);
  await waitFor("the built index's hits", () => driver.run(`return (${MATHLIB})?.querySelector(".search-hit") != null`), { timeoutMs: 120000 });

  const ours = new Map(QUERIES.map((q) => [q, []]));
  const alone = new Map(QUERIES.map((q) => [q, []]));
  const found = new Map();
  for (let round = -1; round < rounds; round++) {
    for (const query of QUERIES) {
      await driver.run(TYPE, "");
      await waitFor("the field cleared", () => driver.run(`return !(${MATHLIB})`));
      const typed = await driver.runAsync(
        `const done = arguments[arguments.length - 1];
         const start = performance.now();
         const shown = () => ${MATHLIB};
         const observer = new MutationObserver(() => {
           const group = shown();
           if (!group) return;
           observer.disconnect();
           const hits = group.querySelectorAll(".search-hit").length;
           requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - start, hits }), 0));
         });
         observer.observe(document.querySelector("main"), { subtree: true, childList: true, characterData: true });
         ${TYPE}`,
        query,
      );
      const called = await driver.runAsync(
        `const done = arguments[arguments.length - 1];
         const start = performance.now();
         window.__QUORVANE_IPC__.invoke("lean_search", { project: arguments[0], query: arguments[1], limit: 40 }).then(
           (answer) => done({ ms: performance.now() - start, entries: answer.entries?.length }),
           (error) => done({ error: String(error) }));`,
        PROJECT,
        query,
      );
      if (called.error) throw new Error(`lean_search "${query}": ${called.error}`);
      if (round < 0) continue; // warm-up
      ours.get(query).push(typed.ms - WAIT_MS);
      alone.get(query).push(called.ms);
      found.set(query, typed.hits);
    }
  }

  console.log(`300,000 declarations; median of ${rounds} rounds; load ${execFileSync("uptime", { encoding: "utf8" }).trim().replace(/^.*load average: /, "")}`);
  console.log(`${"query".padEnd(30)} ${"page ms".padStart(9)} ${"alone ms".padStart(9)} ${"ratio".padStart(6)}  hits`);
  const ratios = [];
  for (const query of QUERIES) {
    const [a, b] = [median(ours.get(query)), median(alone.get(query))];
    ratios.push(a / b);
    console.log(`${query.padEnd(30)} ${a.toFixed(1).padStart(9)} ${b.toFixed(1).padStart(9)} ${(a / b).toFixed(2).padStart(6)}  ${found.get(query)}`);
  }
  console.log(`median ratio over the eight queries: ${median(ratios).toFixed(2)} (goal ≤ 1.2)`);
} finally {
  await driver.stop();
  rmSync(folder, { recursive: true, force: true });
}
