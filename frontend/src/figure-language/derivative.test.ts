import { describe, expect, it } from "vitest";
import {
  compileExpression, DerivativeError, differentiate, FigureError, formatExpression, MAX_NUMERIC_ORDER, parseExpression,
} from "./index";
import { testEnvironment } from "./test-support";

describe("exact derivatives are built by the rules and simplified", () => {
  it.each([
    ["x^3", "x", "3 * x ^ 2"],
    ["x^3 - 2x + 7", "x", "3 * x ^ 2 - 2"],
    ["sin(2x)", "x", "cos(2 * x) * 2"],
    ["x y", "x", "y"],
    ["a / x", "x", "-a / x ^ 2"],
    ["2^x", "x", "2 ^ x * ln(2)"],
    ["x^x", "x", "x ^ x * (ln(x) + x / x)"],
    ["-cos(x)", "x", "sin(x)"],
    ["tan(x)", "x", "1 / cos(x) ^ 2"],
    ["ln(x) + log(x) + log2(x)", "x", "1 / x + 1 / (x * 2.302585092994046) + 1 / (x * 0.6931471805599453)"],
    ["sqrt(x) + cbrt(x)", "x", "1 / (2 * sqrt(x)) + 1 / (3 * cbrt(x) ^ 2)"],
    ["asin(x) + acos(x) + atan(x)", "x", "1 / sqrt(1 - x ^ 2) + -1 / sqrt(1 - x ^ 2) + 1 / (1 + x ^ 2)"],
    ["sinh(x) + cosh(x) + tanh(x)", "x", "cosh(x) + sinh(x) + (1 - tanh(x) ^ 2)"],
    ["abs(x) + sigmoid(x)", "x", "sign(x) + sigmoid(x) * (1 - sigmoid(x))"],
    ["erf(x)", "x", "1.1283791670955126 * exp(-x ^ 2)"],
    ["exp(x - x)", "x", "0"],
    ["point(t, t^2, 5)", "t", "point(1, 2 * t, 0)"],
    ["point(t^2, t).x", "t", "point(2 * t, 1).x"],
    ["P.x + len(xs) t", "t", "len(xs)"],
    ["atan2(y, 2) + f'(1) + (a < 1)", "x", "0"],
    ["sum([i x for i in xs])", "i", "0"],
  ])("d/d%2$s %1$s", (text, v, derivative) => {
    expect(formatExpression(differentiate(parseExpression(text), v))).toBe(derivative);
  });

  it.each([
    ["x(k + 1)", "k + 1"],
    ["x(x + 1)", "x + 1 + x(1)"],
    ["k(x^2)", "k(2 * x)"],
    ["k(x)^3", "k(3 * x ^ 2)"],
    ["x(sin(x))^2", "sin(x) ^ 2 + x(2 * sin(x) * cos(x))"],
    ["f(x)", "no derivative rule for f"],
  ])("with k a value and f a function, d/dx %s is %s", (text, derivative) => {
    const isFunction = (name: string) => name === "f";
    let d: string;
    try {
      d = formatExpression(differentiate(parseExpression(text), "x", isFunction));
    } catch (e) {
      d = (e as Error).message;
    }
    expect(d).toBe(derivative);
  });

  it.each([
    ["k(x)", "no derivative rule for k"],
    ["atan2(x, 1)", "no derivative rule for atan2"],
    ["f'(x)", "no derivative rule for f"],
    ["floor(x)", "no derivative rule for floor"],
    ["x < 1", "no derivative rule for \"<\""],
    ["[x, 1][0]", "no derivative rule for a list"],
    ["sum([i for i in range(x)])", "no derivative rule for a list"],
  ])("%s has no rule: %s", (text, message) => {
    expect(() => differentiate(parseExpression(text), "x")).toThrow(new DerivativeError(message));
  });
});

describe("derivatives of a figure's functions", () => {
  const env = () =>
    testEnvironment({
      functions: [
        "cube(x) = x^3",
        "g(x) = sin(x) + x",
        "h(x) = g(x)^2",
        "bell(x) = exp(-x^2)",
        "cc(t) = point(g(t), t)",
        "pair(x) = [x, g(x)]",
        "one() = 1",
        "mixed(t) = point(t^2, t).x",
      ],
    });
  const run = (text: string) => compileExpression(text)(env());

  it("are exact where every part has a rule", () => {
    expect(run("cube'(2)")).toBe(12);
    expect(run("mixed'(3)")).toBe(6);
    // The sixth derivative of exp(-x²) is H₆(x)·exp(-x²), with H₆(1/2) = 31.
    expect(run("bell''''''(0.5)")).toBeCloseTo(31 * Math.exp(-0.25), 10);
  });

  it("fall back to central differences, for numbers and points", () => {
    const exact = 2 * (Math.sin(1) + 1) * (Math.cos(1) + 1);
    const numeric = run("h'(1)") as number;
    expect(numeric).not.toBe(exact);
    expect(numeric).toBeCloseTo(exact, 6);
    const p = run("cc'(1)") as { x: number; y: number; z?: number };
    expect(p.x).toBeCloseTo(Math.cos(1) + 1, 7);
    expect(p.y).toBeCloseTo(1, 7);
    expect(p.z).toBeUndefined();
    // The third order is the highest taken numerically; it still holds three digits.
    const third = 6 * (Math.cos(1) + 1) * -Math.sin(1) + 2 * (Math.sin(1) + 1) * -Math.cos(1);
    expect(Math.abs((run("h'''(1)") as number) - third)).toBeLessThan(1e-3);
  });

  it("report a numeric derivative of too high an order instead of returning its noise", () => {
    const message =
      `h has no exact derivative of order 4 here, and a numeric one would be rounding noise; ` +
      `numeric derivatives go up to order ${MAX_NUMERIC_ORDER}, as in h'''(x)`;
    expect(() => run("h''''(1)")).toThrow(new FigureError(message));
  });

  it("give up an exact derivative that grows too large, and then report the order rather than noise", () => {
    // exp(-x²) doubles in size with each order; by the twentieth it is far past the cap.
    expect(() => run(`bell${"'".repeat(20)}(0.5)`)).toThrow(
      new FigureError(
        "bell has no exact derivative of order 20 here, and a numeric one would be rounding noise; " +
          "numeric derivatives go up to order 3, as in bell'''(x)",
      ),
    );
  });

  it("name what is wrong with the function or its parameters", () => {
    expect(() => run("pair'(1)")).toThrow(new FigureError("a derivative needs a function that returns a number or a point"));
    expect(() => run("one'()")).toThrow(new FigureError("one has no parameter number 1"));
    expect(() => run("cube'(1, 2)")).toThrow(new FigureError("cube takes 1 arguments, not 2"));
  });
});
