/**
 * How long deep nesting takes to be refused, beside a flat text of the same
 * length worked out in the same run.
 * Run with: npx vitest bench --run src/figure-language/limits.bench.ts
 */
import { bench, describe } from "vitest";
import { compileExpression, FigureError } from "./index";
import { testEnvironment } from "./test-support";

const env = testEnvironment({ functions: ["f(x) = x^2"], values: { xs: [1, 2, 3] }, stepLimit: Number.POSITIVE_INFINITY });

/** Runs a text to its answer; only the language's own errors are expected. */
function answer(text: string): void {
  try {
    compileExpression(text)(env, new Map([["x", 0.5]]));
  } catch (e) {
    if (!(e instanceof FigureError)) throw e;
  }
}

const DEEP: readonly (readonly [string, string])[] = [
  ["5,000 calls inside each other", `${"sin(".repeat(5000)}x${")".repeat(5000)}`],
  ["5,000 brackets", `${"(".repeat(5000)}x${")".repeat(5000)}`],
  ["5,000 lists", `${"[".repeat(5000)}${"]".repeat(5000)}`],
  ["a sum of 5,000 terms", `${"x+".repeat(5000)}x`],
  ["a tower of 5,000 powers", `${"x^".repeat(5000)}x`],
  ["5,000 minus signs", `${"-".repeat(5000)}x`],
  ["f and 50,000 apostrophes", `f${"'".repeat(50_000)}(x)`],
];

for (const [what, text] of DEEP) {
  describe(what, () => {
    bench("refused", () => answer(text));
    // The same number of characters, flat: a list of numbers.
    const flat = `[${"1,".repeat(Math.max(0, Math.floor((text.length - 3) / 2)))}1]`;
    bench("a flat list as long, worked out", () => answer(flat));
  });
}

// A megabyte is refused by its length, and a long text that nests too deep where it does,
// unread past that point; beside them the longest flat list read, worked out.
describe("a megabyte of text", () => {
  const megabyte = `${"x+".repeat(500_000)}x`;
  const runsOn = `${"(".repeat(199_999)}x`;
  const longest = `[${"1,".repeat(99_998)}1]`;
  bench("a megabyte, refused", () => answer(megabyte));
  bench("200,000 brackets, refused", () => answer(runsOn));
  bench("the longest flat list read, worked out", () => answer(longest));
});
