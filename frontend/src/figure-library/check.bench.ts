/**
 * The figure check beside the three plain runs it is made of, in the same
 * run: the largest assembled scenario texts checked (three runs and the
 * typed decimals, the text read once and kept, as the pages check a figure
 * again on every change around it) against three runs of the figure
 * compiled once. A text never seen before, parsed and compiled anew each
 * time (a comment line that changes), is measured beside them. Also prints the sizes of the assistant's unfiltered scenario list
 * and of the figure maker's system text.
 * Run with: npx vitest bench --run src/figure-library/check.bench.ts
 */
import { bench, describe } from "vitest";
import { startValues, type SliderItem } from "../figure-language";
import { checkFigure, readFigure } from "./check";
import { scenarioById } from "./library";
import { figureMakerPrompt } from "./maker";
import { normaliseScenarioParams } from "./normalise";
import { answerFigureTool } from "./tools";

// Longer than the default: other work on the machine makes short samples vary.
const OPTIONS = { time: 2000 };
const LARGEST = ["binary_heap", "knot_diagrams", "surface_plot"];

for (const id of LARGEST) {
  const scenario = scenarioById(id);
  if (scenario === undefined) continue;
  const text = scenario.build(normaliseScenarioParams(scenario, {}));
  // The very figure the check runs: the text's parse and compiled figure, kept.
  const { parsed, figure } = readFigure(text);
  const { ir } = parsed;
  const start = startValues(ir);
  const sliders = ir.items.filter((item): item is SliderItem => item.type === "slider");
  const atEnd = (end: "min" | "max") => ({ ...start, ...Object.fromEntries(sliders.map((s) => [s.name, s[end]])) });
  const min = atEnd("min");
  const max = atEnd("max");

  // Interleaved rounds, medians: the machine's load drifts less between two
  // neighbouring calls than between two benchmarks seconds apart.
  const checks: number[] = [];
  const runs: number[] = [];
  for (let round = 0; round < 41; round++) {
    let t = performance.now();
    checkFigure(text);
    checks.push(performance.now() - t);
    t = performance.now();
    figure.run(start);
    figure.run(min);
    figure.run(max);
    runs.push(performance.now() - t);
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[xs.length >> 1]!;
  console.log(
    `${id}: checkFigure ${median(checks).toFixed(3)} ms, three runs ${median(runs).toFixed(3)} ms, ` +
      `ratio ${(median(checks) / median(runs)).toFixed(2)} (interleaved medians of 41)`,
  );

  describe(`${id} (${text.length.toLocaleString("en-GB")} characters)`, () => {
    bench("checkFigure", () => void checkFigure(text), OPTIONS);
    let n = 0;
    bench("checkFigure of a text never seen before", () => void checkFigure(`${text}\n# ${n++}`), OPTIONS);
    bench("three runs of the compiled figure", () => {
      figure.run(start);
      figure.run(min);
      figure.run(max);
    }, OPTIONS);
  });
}

const listing = answerFigureTool("figure_scenarios", {}).text;
const system = figureMakerPrompt();
const pages = (n: number) => Math.ceil(n / 8000);
console.log(
  `figure_scenarios, unfiltered: ${listing.length.toLocaleString("en-GB")} characters, ${pages(listing.length)} pages of 8,000; ` +
    `the figure maker's system text: ${system.length.toLocaleString("en-GB")} characters.`,
);
