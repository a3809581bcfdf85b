// Bad input: generated texts (seeded, so a failure can be replayed) through
// the expression evaluator and the readers of typed-in values. Every answer
// is a value or one of the library's own errors, never an engine's exception
// such as a stack overflow or a BigInt too large. How long the answers take
// is printed by limits.bench.ts.

import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { computeTyped } from "./compute";
import { FUZZ_RUNS, FUZZ_SEED, FUZZ_VALUES, fuzzExpression, fuzzTyped } from "./fuzzInput";
import { valueTeX, valueText } from "./print";
import { guessKind, readTyped } from "./read";
import { DataError, InputError } from "./types";

function ownAnswer(run: () => unknown): boolean {
  try {
    run();
    return true;
  } catch (e) {
    return e instanceof DataError || e instanceof InputError;
  }
}

describe("bad input", () => {
  test("every generated expression is computed or refused in the library's own words", () => {
    fc.assert(
      fc.property(fuzzExpression, (expr) => {
        expect(
          ownAnswer(() => {
            const v = computeTyped(FUZZ_VALUES, expr);
            valueText(v);
            valueTeX(v);
          }),
        ).toBe(true);
      }),
      { seed: FUZZ_SEED, numRuns: FUZZ_RUNS },
    );
  }, 120_000);

  test("every generated text typed in as a value is read or refused in the library's own words", () => {
    fc.assert(
      fc.property(fuzzTyped, ([spec, text]) => {
        expect(ownAnswer(() => valueText(readTyped(spec, text)))).toBe(true);
        expect(ownAnswer(() => valueText(readTyped(guessKind(text), text)))).toBe(true);
      }),
      { seed: FUZZ_SEED, numRuns: FUZZ_RUNS },
    );
  }, 120_000);
});
