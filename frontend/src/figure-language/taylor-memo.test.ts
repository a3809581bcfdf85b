import { describe, expect, it } from "vitest";
import { compileExpression, type Environment, type Value } from "./index";
import { testEnvironment } from "./test-support";

/** An environment whose names can change between evaluations, as sliders change between frames. */
function changing(functions: readonly string[]) {
  const names: Record<string, Value> = {};
  const env = testEnvironment({ functions, stepLimit: Infinity });
  const wrapped: Environment = { ...env, lookup: (name) => names[name] ?? env.lookup(name) };
  return { env: wrapped, names, steps: () => env.steps };
}

describe("Taylor coefficients remembered between evaluations", () => {
  it("are worked out again whenever what they read gives another answer", () => {
    const a = changing(["f(x) = a exp(x) + g(x)", "g(x) = b x^2 + sin(c x)"]);
    const b = changing(["f(x) = a cos(x)", "g(x) = x"]);
    const text = "taylor(f, x0, n, x)";
    const kept = compileExpression(text);
    const states: [typeof a, Record<string, Value>][] = [
      [a, { a: 1, b: 2, c: 3, x0: 0, n: 4 }],
      [a, { a: 1, b: 2, c: 3, x0: 0, n: 4 }],
      [a, { a: 2, b: 2, c: 3, x0: 0, n: 4 }],
      // A name read only by a function the body calls.
      [a, { a: 2, b: 5, c: 3, x0: 0, n: 4 }],
      [a, { a: 2, b: 5, c: 3, x0: -0, n: 4 }],
      [a, { a: 2, b: 5, c: 3, x0: 0.5, n: 4 }],
      [a, { a: 2, b: 5, c: 3, x0: 0.5, n: 7 }],
      // Other functions of the same names.
      [b, { a: 2, b: 5, c: 3, x0: 0.5, n: 7 }],
      [a, { a: 2, b: 5, c: 3, x0: 0.5, n: 7 }],
      [a, { a: 2, b: 5, c: [1], x0: 0.5, n: 7 }],
    ];
    for (const [world, names] of states) {
      Object.assign(world.names, names);
      const locals = new Map([["x", 1.25]]);
      let expected: unknown;
      try {
        expected = compileExpression(text)(world.env, locals);
      } catch (e) {
        expected = (e as Error).message;
      }
      let got: unknown;
      try {
        got = kept(world.env, locals);
      } catch (e) {
        got = (e as Error).message;
      }
      expect(got).toBe(expected);
    }
  });

  it("count one step when remembered, as the call they stand for", () => {
    const w = changing(["bell(x) = exp(-x^2)"]);
    const at = compileExpression("taylor(bell, 0, 20, x)");
    at(w.env, new Map([["x", 0.5]]));
    const first = w.steps();
    expect(first).toBeGreaterThan(1);
    expect(at(w.env, new Map([["x", 0.25]]))).toBe(compileExpression("taylor(bell, 0, 20, x)")(w.env, new Map([["x", 0.25]])));
    const before = w.steps();
    at(w.env, new Map([["x", 0.75]]));
    expect(w.steps() - before).toBe(1);
  });
});
