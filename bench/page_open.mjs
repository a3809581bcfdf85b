// Page and panel opening benchmark, in the real program: a Release build of
// the test configuration, driven through WebKitWebDriver on an X display of
// its own.
//
// For each case: from the opening press (or the move to its address) to the
// settled render (the opened root marked `data-settled="true"` once its
// first commands answered, then a frame painted), median of RUNS (20 unless
// told), beside the placeholder that stood in the same slot, opened the same
// way in the same window and run: a test build shows a part's placeholder in
// its place while the part's name is in `window.__QUORVANE_PLACEHOLDERS__`.
// The first opening in a fresh window is printed too.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=ON
//   cmake --build build-release --target quorvane
//   dbus-run-session -- node bench/page_open.mjs [RUNS] [WORDS]
//
// QUORVANE_BIN names another build of the program. WORDS, when given, keeps
// only the cases whose name holds them.
//
// Cases: the TeX scratchpad to its first formula's preview; the set-up sheet,
// the plug-ins panel and the search page, each to its first answers read;
// the assistant panel to its notes and form. The program reads the
// repository's resources, with a plug-in catalogue of the benchmark's own.
// The model settings dialog is timed in bench/model_settings_open.mjs.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { Driver, waitFor } from "../tests/e2e/webdriver.mjs";
import { startDisplay } from "../tests/e2e/xdisplay.mjs";
import { alternate, report, timeOpening } from "./opening.mjs";

const runs = Number(process.argv[2] ?? 20);
const only = process.argv[3]?.toLowerCase();
const binary = process.env.QUORVANE_BIN ?? fileURLToPath(new URL("../build-release/app/quorvane", import.meta.url));

/** A panel opened by its sidebar button and closed by its title bar's. */
const panel = (part, name, { description, title, settled, placeholder }) => ({
  name,
  part,
  open: `.sidebar [aria-label^="Show ${description}:"]`,
  settled,
  placeholder,
  close: { click: `[aria-label='Hide ${title}']` },
});

const ALL_CASES = [
  panel("tex", "TeX scratchpad (to its first preview)", {
    description: "the TeX scratchpad",
    title: "TeX scratchpad",
    settled: ".scratch[data-settled=true]",
    placeholder: ".dock-tex [data-panel=tex]",
  }),
  {
    name: "set-up sheet (its status and parts read)",
    part: "setup",
    open: `.sidebar [aria-label^="Set up Lean and Mathlib"]`,
    settled: "[data-dialog=setup][data-settled=true]",
    placeholder: "[data-dialog=setup]",
    close: { escape: true },
  },
  panel("plugins", "plug-ins panel (its list read)", {
    description: "plugins",
    title: "Plugins",
    settled: ".plugins-page[data-settled=true]",
    placeholder: ".placeholder[data-panel=plugins]",
  }),
  {
    name: "search page (the packs' entries)",
    part: "search",
    hash: "#/search",
    settled: ".search-page[data-settled=true]",
    placeholder: ".placeholder[data-page=search]",
    close: { hash: "#/help" },
  },
  panel("assistant", "assistant panel (its notes and form)", {
    description: "the assistant",
    title: "Assistant",
    settled: ".dock-assistant div.assistant",
    placeholder: ".dock-assistant .placeholder[data-panel=assistant]",
  }),
];
const CASES = ALL_CASES.filter((bench) => !only || bench.name.toLowerCase().includes(only));
if (!existsSync(binary)) {
  console.error(`There is no program at ${binary}: build it with "cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=ON" and "cmake --build build-release --target quorvane", or name another with QUORVANE_BIN.`);
  process.exit(1);
}

// The program's resources, with a plug-in catalogue of twelve entries for
// the plug-ins panel to list in place of the shipped one.
const resources = mkdtempSync(join(tmpdir(), "quorvane-bench-resources-"));
const shipped = fileURLToPath(new URL("../resources/", import.meta.url));
for (const name of readdirSync(shipped)) if (name !== "plugins") symlinkSync(join(shipped, name), join(resources, name));
mkdirSync(join(resources, "plugins"));
const entries = Array.from({ length: 12 }, (_, i) => ({
  id: `org.bench.entry-${i}`,
  name: `Entry ${i}`,
  licence: "MIT",
  kinds: [["tools", "python", "lean"][i % 3]],
  description: "A catalogue entry.",
  source: { bundled: `entry-${i}` },
}));
writeFileSync(join(resources, "plugins", "catalogue.json"), JSON.stringify({ entries }));

let x;
let driver;
const run = (script, ...args) => driver.run(script, ...args);
const gone = (selector) =>
  waitFor(`${selector} to go`, () => run(`return document.querySelector(arguments[0]) === null`, selector), { stepMs: 10 });

try {
  x = await startDisplay();
  driver = await Driver.start({ binary, env: { DISPLAY: x.display, QUORVANE_RESOURCES: resources } });
  await waitFor("the first render", () => run(`return document.documentElement.dataset.rendered === "true"`));
  if (!(await run(`return window.__QUORVANE_SHELL__?.test === true`))) {
    throw new Error(`${binary} is not a test build: configure it with -DQUORVANE_TESTS=ON`);
  }
  await run(`location.hash = "#/help"`);
  for (const bench of CASES) {
    const sides = [
      { placeholder: false, settled: bench.settled },
      { placeholder: true, settled: bench.placeholder },
    ];
    const time = async (side, phase) => {
      await run(
        `window.__QUORVANE_PLACEHOLDERS__[arguments[0] ? "add" : "delete"](arguments[1])`,
        side.placeholder,
        bench.part,
      );
      return driver.runAsync(
        `(${timeOpening})(arguments[0]).then(arguments[arguments.length - 1])`,
        { open: bench.open, hash: bench.hash, settled: side.settled, phase },
      );
    };
    const close = async (side) => {
      const { click, hash, escape } = bench.close;
      if (click) await run(`document.querySelector(arguments[0]).click()`, click);
      if (hash) await run(`location.hash = arguments[0]`, hash);
      if (escape) await run(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))`);
      await gone(side.settled);
    };
    const timed = await alternate(runs, sides, time, close);
    await run(`window.__QUORVANE_PLACEHOLDERS__.clear()`);
    report(bench.name, runs, timed, "window");
  }
} finally {
  await driver?.stop();
  x?.stop();
  rmSync(resources, { recursive: true, force: true });
}
