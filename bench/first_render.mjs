// Start-up benchmark: the time from starting the program to the first render
// of its embedded page, beside the time a bare WebKitGTK window takes to show
// the same built page from a loopback HTTP server. Both are started by
// WebKitWebDriver and timed by the page's own clock at its first render.
//
//   node bench/first_render.mjs BUILD_DIR [RUNS] [DIST_DIR]
// (BUILD_DIR configured with -DQUORVANE_BENCH=ON and built; DIST_DIR is the
// built front-end the program embeds, by default the build's
// QUORVANE_FRONTEND_DIST or frontend/dist; run under xvfb-run where there is
// no display.)
import { join, resolve } from "node:path";
import { Driver, waitFor } from "../tests/e2e/webdriver.mjs";
import { embeddedDist, servePage } from "./embedded_page.mjs";

const build = resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 7);
const page = await servePage(embeddedDist(build, process.argv[4]));
const pageUrl = page.url;

async function timeToRender(binary, args) {
  const start = Date.now();
  // Nothing is answered or closed on the page: both windows are timed as they start.
  const driver = await Driver.start({ binary, args, program: false });
  try {
    const at = await waitFor("the first render", () =>
      driver.run("return document.documentElement.dataset.renderedAt || null"),
    );
    return Number(at) - start;
  } finally {
    await driver.stop();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const program = [];
const reference = [];
const startProgram = async () => program.push(await timeToRender(join(build, "app/quorvane"), ["--automation"]));
const startReference = async () =>
  reference.push(await timeToRender(join(build, "bench/webkit_reference"), [pageUrl, "--automation"]));
// The two take turns at starting first (program, reference; reference,
// program; …): a start that follows the other's finds the files they share
// in the page cache and the machine as the other left it, and a load that
// rises or falls over the run falls on both alike.
for (let i = 0; i < runs; i++) {
  const order = i % 2 === 0 ? [startProgram, startReference] : [startReference, startProgram];
  for (const start of order) await start();
}
page.close();
const p = median(program);
const r = median(reference);
console.log(`first render, median of ${runs}: program ${p.toFixed(0)} ms, bare WebKitGTK over loopback HTTP ${r.toFixed(0)} ms`);
console.log(`ratio program/reference: ${(p / r).toFixed(2)}`);
