import { describe, expect, it } from "vitest";
import { compileExpression, type Value } from "./index";
import { testEnvironment } from "./test-support";

const P = { x: 1, y: 2 };
const VALUES = { x: 3, xs: [1, 2, 3], ps: [P, { x: 10, y: 20 }], mixed: [1, P, 3], one: [P] };

/** The value (or the error) and the steps counted: range, the comprehension and sum, min or max each count their list. */
function outcome(text: string, stepLimit = 100_000): { value?: Value; error?: string; steps: number } {
  const env = testEnvironment({ values: VALUES, functions: ["g(t) = 2t"], stepLimit });
  try {
    return { value: compileExpression(text)(env), steps: env.steps };
  } catch (e) {
    return { error: (e as Error).message, steps: env.steps };
  }
}

describe("sums, least and largest of comprehensions over a range", () => {
  it.each<[string, Value | { error: string }, number]>([
    ["sum([2 * xs[j] for j in range(3)])", 12, 9],
    ["sum([xs[j] * xs[2 - j] / (x - xs[j] + 1) for j in range(0, 3)])", 3 / 3 + 4 / 2 + 3 / 1, 9],
    ["sum([j for j in range(0, 1, 0.25)])", 1.5, 12],
    ["sum([ps[j] for j in range(2)])", { x: 11, y: 22 }, 6],
    ["sum([g(j) for j in range(4)])", 12, 16],
    ["min([abs(x - xs[j]) for j in range(3)])", 0, 9],
    ["max([cond(xs[j] > 1, -xs[j], 5) for j in range(3)])", 5, 9],
    ["min([j for j in range(0)])", Infinity, 0],
    ["sum([j for j in range(0 / 0)])", 0, 0],
    ["sum([mixed[j] for j in range(3)])", { error: "sum adds numbers or points, not a mix or lists" }, 6],
    ["sum([one[j] + 1 for j in range(1)])", { error: '"+" does not apply to these operands' }, 2],
    ["max([mixed[j] for j in range(3)])", { error: "argument 2 of max is a point where a number is needed" }, 9],
    ["sum([xs[j] for j in range(4)])", { error: "index 3 is outside a list of 3 (indices start at 0)" }, 8],
    ["sum([nothing[j] for j in range(2)])", { error: "Unknown name nothing" }, 4],
    ["sum([x[j] for j in range(2)])", { error: "what is indexed should be a list" }, 4],
    ["sum([j for j in range(0, 1, 0)])", { error: "range needs a step that is not 0" }, 0],
  ])("%s", (text, expected, steps) => {
    const got = outcome(text);
    if (typeof expected === "object" && "error" in expected) expect(got.error).toBe(expected.error);
    else expect(got.value).toEqual(expected);
    expect(got.steps).toBe(steps);
  });

  it("stop at the frame's limit of steps as the lists they stand for would", () => {
    // 50 for the range, 50 for the comprehension: the sum's 50 more pass a limit of 120.
    expect(outcome("sum([j for j in range(50)])", 120).error).toBe("more than 120 loop steps and calls in one frame");
    expect(outcome("sum([j for j in range(40)])", 120).value).toBe(780);
  });
});

describe("comprehensions reading lists by index", () => {
  it("give points and numbers alike wherever a point turns up, on every later run too", () => {
    const body = compileExpression("[2 * L[j] for j in range(len(L))]");
    const at = (L: Value) => body(testEnvironment({ values: { L } }));
    expect(at([1, 2])).toEqual([2, 4]);
    expect(at([1, P, 3])).toEqual([2, { x: 2, y: 4 }, 6]);
    expect(at([P])).toEqual([{ x: 2, y: 4 }]);
    expect(at([4, 5])).toEqual([8, 10]);
  });
});

describe("a figure's function made of such sums, called often", () => {
  const P_OF_X =
    "p(x) = sum([W[j] * F[j] / (x - X[j]) for j in range(0, len(X))]) / sum([W[j] / (x - X[j]) for j in range(len(X))]) + min([abs(x - X[j]) + j^2 for j in range(len(X))])";
  const XS = [-1.2, -1, -0.3, 0, 0.25, 0.4, 0.9, 1, 1.5, -0];

  /** Each value (or error) on the first calls, then the same after enough calls that the body is compiled again for speed. */
  function coldAndHot(values: Record<string, Value>): [unknown[], unknown[]] {
    const env = testEnvironment({ values, functions: [P_OF_X], stepLimit: Infinity });
    const at = compileExpression("p(x)");
    const all = () =>
      XS.map((x) => {
        try {
          return at(env, new Map([["x", x]]));
        } catch (e) {
          return (e as Error).message;
        }
      });
    const cold = all();
    for (let i = 0; i < 60; i++) all();
    return [cold, all()];
  }

  it.each<[string, Record<string, Value>]>([
    ["numbers", { X: [-1, -0.3, 0.4, 1], W: [0.5, -1, 1, -0.5], F: [1, 2, 0.5, 3] }],
    ["a point among the elements", { X: [-1, -0.3, 0.4, 1], W: [0.5, -1, 1, -0.5], F: [1, 2, P, 3] }],
    ["a list shorter than the range", { X: [-1, -0.3, 0.4, 1], W: [0.5, -1, 1], F: [1, 2, 0.5, 3] }],
    ["a number where a list should be", { X: [-1, -0.3, 0.4, 1], W: 2, F: [1, 2, 0.5, 3] }],
    ["no elements", { X: [], W: [], F: [] }],
  ])("gives the same numbers to the last bit, and the same errors: %s", (_, values) => {
    const [cold, hot] = coldAndHot(values);
    expect(hot).toEqual(cold);
  });

  it("reads lists longer than its first memory holds", () => {
    // 20,000 numbers: more than the 8,192 a first page of memory holds.
    const L = Array.from({ length: 20_000 }, (_, i) => Math.sin(i));
    const xs = Array.from({ length: 50 }, (_, i) => 1 + i / 7);
    const calls = () => {
      const env = testEnvironment({ values: { L }, functions: ["s(x) = sum([x * L[j] for j in range(len(L))])"], stepLimit: Infinity });
      const at = compileExpression("s(x)");
      return () => xs.map((x) => at(env, new Map([["x", x]])));
    };
    const cold = calls()();
    const often = calls();
    for (let i = 0; i < 5; i++) often();
    expect(often()).toEqual(cold);
  });
});
