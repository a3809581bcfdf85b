import { describe, expect, it } from "vitest";
import { compileExpression, FigureError } from "./index";
import { testEnvironment } from "./test-support";

const LIMIT_MESSAGE = "more than 100,000 loop steps and calls in one frame";

function run(text: string, functions: string[] = []) {
  const env = testEnvironment({ functions, values: { xs: [1, 2, 3] } });
  let value: unknown;
  let error: unknown;
  try {
    value = compileExpression(text)(env);
  } catch (e) {
    error = e;
  }
  return { value, error, steps: env.steps };
}

describe("work inside an expression counts toward the frame's steps", () => {
  it.each([
    ["f(1) + f(2)", 2],
    ["[i for i in xs]", 3],
    ["integral(x, 0, 1)", 201],
    ["lsum(x, 0, 1, 50) + msum(x, 0, 1, 0)", 51],
    ["root(x - 0.5, 0, 1)", 461],
    ["integral(f(x), 0, 1)", 402],
    ["cube'(2) + cube''(2)", 2],
    ["taylor(cube, 0, 3, 1)", 4],
    // The eighth derivative of exp(-x²) is a graph of 866 nodes.
    ["bell''''''''(0.5)", 9],
  ])("%s takes %i steps", (text, steps) => {
    const r = run(text, ["f(x) = x", "cube(x) = x^3", "bell(x) = exp(-x^2)"]);
    expect(r.error).toBeUndefined();
    expect(r.steps).toBe(steps);
  });
});

it("a recursion without an end stops at a depth, with its own message", () => {
  const r = run("down(1)", ["down(n) = down(n - 1)"]);
  expect(r.error).toEqual(
    new FigureError("functions called inside each other more than 500 deep (a recursion without an end?)"),
  );
  expect(run("fact(400)", ["fact(n) = cond(n <= 0, 1, n fact(n - 1))"]).value).toBe(Infinity);
  expect(run("fact(5)", ["fact(n) = cond(n <= 0, 1, n fact(n - 1))"]).value).toBe(120);
});

describe("no expression runs without end", () => {
  it.each([
    ["an exponential recursion", "fib(60)", ["fib(n) = cond(n < 2, n, fib(n - 1) + fib(n - 2))"]],
    ["nested comprehensions", "[[i j for i in range(1000)] for j in range(1000)]", []],
    ["nested sums", "lsum(lsum(x, 0, 1, 100000), 0, 1, 100000)", []],
    ["nested integrals", "integral(integral(integral(x, 0, 1), 0, 1), 0, 1)", []],
    ["large derivatives", "[bell''''''''''(i / 1000) for i in range(100000)]", ["bell(x) = exp(-x^2)"]],
  ])("%s stops at the limit", (_what, text, functions) => {
    const r = run(text, functions);
    expect(r.error).toEqual(new FigureError(LIMIT_MESSAGE));
    expect(r.steps).toBeGreaterThan(100_000);
    expect(r.steps).toBeLessThan(200_001);
  });
});
