import { describe, expect, it } from "vitest";
import { compileExpression, FigureError } from "./index";
import { testEnvironment } from "./test-support";

const FUNCTIONS = [
  "poly(x) = x^3 - 2x + 1",
  "power(x) = repeat(x, 5)",
  "repeat(x, n) = cond(n <= 0, 1, x repeat(x, n - 1))",
  "bent(x) = abs(x - 1) + max(x, 2) + min([x, 3]) + clamp(x, 0, 1.5) + relu(x - 2)",
  "steps(x) = floor(x) + sign(x) + (x < 1) + round(x)",
  "moving(x) = point(x^2, k x, 1).y + point(x, x) .x",
  "listy(x) = sum([x, x^2])",
  "named(x) = nope(x)",
  "flat(x) = point(x, x)",
  "twofold(x, y) = x y",
];
const run = (text: string) => {
  try {
    return compileExpression(text)(testEnvironment({ functions: FUNCTIONS, values: { k: 3, xs: [1, 2] } }));
  } catch (e) {
    return e;
  }
};

describe("Taylor polynomials on power series", () => {
  it.each([
    // A polynomial is its own Taylor polynomial, about any point.
    ["taylor(poly, 2, 3, -1)", 2],
    ["taylor(poly, 0, 2, 1)", -1],
    // Functions of the figure calling each other, with recursion decided at x0.
    ["taylor(power, 1, 5, 2)", 32],
    // Kinks and steps take the side of x0 that x leaves it to, or where it stands.
    ["taylor(bent, 0.5, 4, 0.7)", 0.3 + 2 + 0.7 + 0.7 + 0],
    ["taylor(steps, 0.5, 4, 0.7)", 0 + 1 + 1 + 1],
    // Points and values inside the body; k(u) with k a value.
    ["taylor(moving, 1, 2, 2)", 3 * 2 + 2],
    // n is rounded and kept within 0 … 20.
    ["taylor(poly, 0, 2.6, 2)", 5],
    ["taylor(poly, 0, -3, 1)", 1],
    ["taylor(poly, 0, 25, 1)", 0],
  ])("%s is %s", (text, value) => {
    expect(run(text)).toBeCloseTo(value, 12);
  });

  it("fall back to derivatives one by one where the body has no series (lists that move with x)", () => {
    // sum([x, x²]) has no exact derivative either: central differences, good to a few digits.
    expect(run("taylor(listy, 1, 2, 1.5)")).toBeCloseTo(1.5 + 1.5 ** 2, 5);
  });

  it.each([
    ["taylor(named, 0, 3, 1)", "Unknown function nope"],
    ["taylor(flat, 0, 3, 1)", "taylor of a function that returns a number"],
    ["taylor(twofold, 0, 3, 1)", "twofold takes 2 arguments, not 1"],
    ["taylor(missing, 0, 3, 1)", "Unknown function missing"],
  ])("%s fails with its message", (text, message) => {
    expect(run(text)).toEqual(new FigureError(message));
  });
});
