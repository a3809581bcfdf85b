/**
 * A 1,000-sample plot of a function and of its exact derivative, through the
 * expression language and written directly in JavaScript, in the same run.
 * Run with: npx vitest bench --run src/figure-language
 */
import { bench, describe } from "vitest";
import { compileExpression } from "./index";
import { testEnvironment } from "./test-support";

const SAMPLES = 1000;
const xs = Array.from({ length: SAMPLES }, (_, i) => -5 + (10 * i) / (SAMPLES - 1));

const env = testEnvironment({
  functions: ["f(x) = sin(3x) exp(-x^2 / 4) + 0.3x^2 - ln(1 + x^2)", "bell(x) = exp(-x^2)"],
  stepLimit: Number.POSITIVE_INFINITY,
});
const value = compileExpression("f(x)");
const slope = compileExpression("f'(x)");
const sum = compileExpression("lsum(f(x), -5, 5, 1000)");
const slopeSum = compileExpression("lsum(f'(x), -5, 5, 1000)");
const taylor = compileExpression("taylor(bell, 0, 10, x)");
const taylor20 = compileExpression("taylor(bell, 0, 20, x)");

function plot(at: (x: number) => number): number {
  let s = 0;
  for (const x of xs) s += at(x);
  return s;
}

/** One map of locals for the whole plot, its x set before each sample, as a sampler of an expression would keep it. */
const inLanguage = (c: typeof value) => {
  const locals = new Map([["x", 0]]);
  return (x: number) => {
    locals.set("x", x);
    return c(env, locals) as number;
  };
};

const direct = (x: number) => Math.sin(3 * x) * Math.exp(-(x * x) / 4) + 0.3 * x * x - Math.log(1 + x * x);
const directSlope = (x: number) =>
  3 * Math.cos(3 * x) * Math.exp(-(x * x) / 4) - (x / 2) * Math.sin(3 * x) * Math.exp(-(x * x) / 4) + 0.6 * x -
  (2 * x) / (1 + x * x);

describe("a 1,000-sample plot of f", () => {
  bench("expression language", () => void plot(inLanguage(value)));
  bench("direct JavaScript", () => void plot(direct));
});

describe("a 1,000-sample plot of f'", () => {
  bench("expression language, exact derivative", () => void plot(inLanguage(slope)));
  bench("direct JavaScript", () => void plot(directSlope));
});

/** The left sum of 1,000 intervals over -5..5, written out. */
function leftSum(at: (x: number) => number): number {
  const d = 10 / 1000;
  let s = 0;
  for (let i = 0; i < 1000; i++) s += at(-5 + i * d);
  return d * s;
}

// The language's own sampler of an expression in x: the sums, which set x in a slot of their own.
describe("a left sum of f over 1,000 intervals", () => {
  bench("lsum(f(x), -5, 5, 1000)", () => void sum(env));
  bench("direct JavaScript", () => void leftSum(direct));
});

describe("a left sum of f' over 1,000 intervals", () => {
  bench("lsum(f'(x), -5, 5, 1000)", () => void slopeSum(env));
  bench("direct JavaScript", () => void leftSum(directSlope));
});

/** exp(-x²) about 0 to degree n, written out: the reference for the Taylor polynomials. */
const directTaylor = (n: number) => (x: number) => {
  let s = 0;
  let term = 1;
  for (let k = 0; 2 * k <= n; k++) {
    s += term;
    term *= -(x * x) / (k + 1);
  }
  return s;
};

describe("a 1,000-sample plot of a Taylor polynomial of degree 10", () => {
  bench("taylor(bell, 0, 10, x)", () => void plot(inLanguage(taylor)));
  bench("direct JavaScript", () => void plot(directTaylor(10)));
});

describe("a 1,000-sample plot of a Taylor polynomial of degree 20", () => {
  bench("taylor(bell, 0, 20, x)", () => void plot(inLanguage(taylor20)));
  bench("direct JavaScript", () => void plot(directTaylor(20)));
});

/**
 * The direct functions paying for the plot's map as the language does: x set
 * in it and read back at every sample. Measured last, so that the rows above
 * run as they always have.
 */
const throughMap = (at: (x: number) => number) => {
  const locals = new Map([["x", 0]]);
  return (x: number) => {
    locals.set("x", x);
    return at(locals.get("x") as number);
  };
};

describe("a 1,000-sample plot of f, both through the map of locals", () => {
  bench("expression language", () => void plot(inLanguage(value)));
  bench("direct JavaScript, x read from the map", () => void plot(throughMap(direct)));
});

describe("a 1,000-sample plot of f', both through the map of locals", () => {
  bench("expression language, exact derivative", () => void plot(inLanguage(slope)));
  bench("direct JavaScript, x read from the map", () => void plot(throughMap(directSlope)));
});
