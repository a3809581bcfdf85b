/**
 * Whatever a person or a model types, the expression language answers with a
 * value or with a FigureError of its own: never an engine's exception, never
 * a hang. Ten thousand generated texts, the same ones on every run; a text that
 * ran too long would show as this test's time-out.
 */
import fc from "fast-check";
import { describe, it } from "vitest";
import { compileExpression, FigureError } from "./index";
import { testEnvironment } from "./test-support";

const FUNCTIONS = [
  "f(x) = x^2 - a",
  "g(x) = sin(x) f(x) + x(a + 1)",
  "c(t) = point(cos(t), sin(t), t)",
  "flat(t) = point(t, t^2)",
  "r(u, v) = point(u, v, u v)",
  "down(n) = down(n - 1)",
  "fib(n) = cond(n < 2, n, fib(n - 1) + fib(n - 2))",
  "bell(x) = exp(-x^2)",
  "pair(x) = [x, x^2]",
  "none() = 1",
];
const VALUES = { a: 1.5, k: 2, P: { x: 1, y: 2 }, Q: { x: 0, y: 1, z: 3 }, xs: [1, 2, 3], empty: [] };

const NAMES = [
  "x", "a", "k", "P", "Q", "xs", "empty", "nope", "e", "pi", "tau", "f", "g", "c", "flat", "r", "down", "fib", "bell",
  "pair", "none", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh", "exp", "ln", "log",
  "log2", "sqrt", "cbrt", "abs", "sign", "floor", "ceil", "round", "min", "max", "sigmoid", "relu", "clamp", "gamma",
  "lgamma", "erf", "binom", "len", "range", "sum", "prod", "cumsum", "lerp", "cond", "mod", "phase", "ease", "ease_in",
  "ease_out", "smooth", "rand", "dot", "cross", "norm", "unit", "point", "midpoint", "dist", "slope", "centroid",
  "circumcenter", "circumradius", "incenter", "inradius", "orthocenter", "foot", "reflect", "rotate", "polar", "angle",
  "deg", "root", "integral", "lsum", "rsum", "msum", "taylor", "partial", "speed", "curvature", "torsion", "frenet_t",
  "frenet_n", "frenet_b", "arclength", "normal", "first_form", "second_form", "gauss", "mean_curvature", "principal",
];
const SYMBOLS = ["(", ")", "[", "]", ",", ".", "+", "-", "*", "/", "^", "<", ">", "<=", ">=", "==", "!=", "&&", "||",
  "'", "for", "in", ".x", ".y", ".z", "$", "\u03b8", "#", ";", "=", "\"", "\\", "\u0000", "\ud83d\ude00"];
const NUMERALS = ["0", "1", "2", "0.5", ".5", "3.", "1e3", "1e-3", "2e", "1e999", "1e-999", "1e308", "99999999999999999999",
  "0x10", "1..2", "1.2.3", "100000", "-0", "1E+2"];

/** Any sequence of the language's words and some that are not. */
const soup = fc
  .tuple(fc.array(fc.constantFrom(...NAMES, ...SYMBOLS, ...NUMERALS), { minLength: 1, maxLength: 30 }), fc.boolean())
  .map(([words, spaced]) => words.join(spaced ? " " : ""));

/** Expressions that parse, built from the grammar: calls of every built-in with any number of arguments. */
const { expression } = fc.letrec<{ expression: string; leaf: string }>((tie) => ({
  leaf: fc.oneof(fc.constantFrom(...NAMES.slice(0, 20), ...NUMERALS.slice(0, 12)), fc.double().map(String)),
  expression: fc.oneof(
    { depthSize: "small", withCrossShrink: true },
    tie("leaf"),
    fc.tuple(tie("expression"), fc.constantFrom("+", "-", "*", "/", "^", "<", "==", "&&", "||", " "), tie("expression"))
      .map(([a, op, b]) => `${a} ${op} ${b}`),
    fc.tuple(fc.constantFrom(...NAMES), fc.nat(25), fc.array(tie("expression"), { maxLength: 5 }))
      .map(([name, primes, args]) => `${name}${"'".repeat(primes % 5 === 0 ? primes : 0)}(${args.join(", ")})`),
    tie("expression").map((e) => `(${e})`),
    tie("expression").map((e) => `-${e}`),
    fc.array(tie("expression"), { maxLength: 4 }).map((items) => `[${items.join(", ")}]`),
    fc.tuple(tie("expression"), tie("expression")).map(([body, of]) => `[${body} for x in ${of}]`),
    fc.tuple(tie("expression"), tie("expression")).map(([obj, i]) => `${obj}[${i}]`),
    fc.tuple(tie("expression"), fc.constantFrom("x", "y", "z")).map(([obj, p]) => `(${obj}).${p}`),
  ),
}));

/** Each thing that can nest, nested from once to far past any limit. */
const NESTERS: readonly (readonly [string, string])[] = [
  ["sin(", ")"], ["(", ")"], ["[", "]"], ["-", ""], ["x^", ""], ["x+", ""], ["2 ", ""], ["g(", ")"], ["f'(", ")"],
  ["point(1, ", ")"], ["[x for x in [", "]]"], ["xs[0 + ", "]"], ["max(", ", 1)"], ["cond(1, ", ", 0)"], ["+", ""],
];
const nested = fc
  .tuple(fc.constantFrom(...NESTERS), fc.integer({ min: 1, max: 4000 }), fc.constantFrom("x", "xs", "1"))
  .map(([[open, close], depth, inner]) => open.repeat(depth) + inner + close.repeat(depth));

const apostrophes = fc
  .tuple(fc.constantFrom("f", "g", "bell", "c", "sin", "nope"), fc.integer({ min: 0, max: 60_000 }))
  .map(([name, n]) => `${name}${"'".repeat(n)}(0.5)`);

/** Work that multiplies: long lists, sums, integrals and derivatives inside loops. */
const HEAVY = [
  "[range(N) for i in range(M)]", "sum([len(range(N)) for i in range(M)])", "[cumsum(range(N)) for i in range(M)]",
  "max([max(range(N)) for i in range(M)])", "[lsum(x, 0, 1, N) for i in range(M)]", "[integral(f(x), 0, i) for i in range(M)]",
  "[bell(i / M) for i in range(M)]", "[taylor(bell, 0, 20, i) for i in range(M)]", "[[i j for i in range(N)] for j in range(M)]",
  "fib(M)", "[root(sin(x * N), 0, i) for i in range(M)]",
];
const heavy = fc
  .tuple(fc.constantFrom(...HEAVY), fc.integer({ min: 0, max: 100_000 }), fc.integer({ min: 0, max: 100_000 }))
  .map(([template, n, m]) => template.replaceAll("N", String(n)).replaceAll("M", String(m)));

const anyText = fc.oneof(
  { weight: 6, arbitrary: soup },
  { weight: 8, arbitrary: expression },
  { weight: 2, arbitrary: nested },
  { weight: 2, arbitrary: apostrophes },
  { weight: 2, arbitrary: fc.string({ unit: "binary", maxLength: 40 }) },
  // Few, since each runs up to the step limit.
  { weight: 1, arbitrary: heavy },
);

describe("every text reaches an answer of the language's own", () => {
  it("10,000 generated texts each give a value or a FigureError", () => {
    let slowest = { ms: 0, text: "" };
    fc.assert(
      fc.property(anyText, (text) => {
        const env = testEnvironment({ functions: FUNCTIONS, values: VALUES });
        const start = performance.now();
        try {
          compileExpression(text)(env, new Map([["x", 0.7]]));
        } catch (e) {
          if (!(e instanceof FigureError)) throw e;
        }
        const ms = performance.now() - start;
        if (ms > slowest.ms) slowest = { ms, text };
      }),
      { seed: 14, numRuns: 10_000 },
    );
    // The time is for the record, not a test: a hang shows as the test's own time-out.
    console.log(`slowest of 10,000: ${slowest.ms.toFixed(1)} ms for ${JSON.stringify(slowest.text.slice(0, 80))}`);
  }, 120_000);
});
