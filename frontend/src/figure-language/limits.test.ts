import { describe, expect, it } from "vitest";
import { compileExpression, compileTree, DerivativeError, differentiate, FigureError, type Node } from "./index";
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
    // Lists made or walked count one step an element.
    ["range(50)", 50],
    ["sum(xs) + prod(xs) + cumsum(xs)[0] + max(xs, 7)", 13],
    ["integral(x, 0, 1)", 201],
    ["lsum(x, 0, 1, 50) + msum(x, 0, 1, 0)", 51],
    ["root(x - 0.5, 0, 1)", 461],
    ["integral(f(x), 0, 1)", 402],
    ["cube'(2) + cube''(2)", 2],
    // A Taylor polynomial is a call of the function on power series, and a step per hundred products of
    // coefficients: x^3 to degree 3 takes 2 nodes × 4², cube(x) + 1 to degree 20 takes 3 × 21² and 2 × 21².
    ["taylor(cube, 0, 3, 1)", 1],
    ["taylor(twice, 0, 20, 1)", 2 + 13 + 8],
    // The eighth derivative of exp(-x²) is a graph of 866 nodes.
    ["bell''''''''(0.5)", 9],
  ])("%s takes %i steps", (text, steps) => {
    const r = run(text, ["f(x) = x", "cube(x) = x^3", "bell(x) = exp(-x^2)", "twice(x) = cube(x) + 1"]);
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
    ["long lists made in a loop", "sum([len(range(100000)) for i in range(3000)])", []],
    ["long lists walked in a loop", "[sum(cumsum(range(1000))) for i in range(100)]", []],
    ["nested integrals", "integral(integral(integral(x, 0, 1), 0, 1), 0, 1)", []],
    ["large derivatives", "[bell''''''''''(i / 1000) for i in range(100000)]", ["bell(x) = exp(-x^2)"]],
  ])("%s stops at the limit", (_what, text, functions) => {
    const r = run(text, functions);
    expect(r.error).toEqual(new FigureError(LIMIT_MESSAGE));
    expect(r.steps).toBeGreaterThan(100_000);
    expect(r.steps).toBeLessThan(200_001);
  });
});

describe("nesting has a depth, refused in the language's own words", () => {
  const nests = (column: number) =>
    `Brackets, calls and operators nest more than 200 deep at ${column}; define parts of the expression separately`;
  const deepBody = `deep(n) = cond(n <= 0, 0, ${"sin(".repeat(150)}deep(n - 1)${")".repeat(150)})`;
  const run = (text: string) => {
    const env = testEnvironment({ functions: [deepBody, "r(u, v) = point(u, v, u v)"], stepLimit: 1e9 });
    try {
      return compileExpression(text)(env, new Map([["x", 0.5]]));
    } catch (e) {
      return e;
    }
  };

  it.each([
    ["calls", `${"sin(".repeat(5000)}x${")".repeat(5000)}`, nests(801)],
    ["lists", `${"[".repeat(5000)}${"]".repeat(5000)}`, nests(201)],
    ["brackets", `${"(".repeat(5000)}x${")".repeat(5000)}`, nests(201)],
    ["a long sum", `${"x+".repeat(5000)}x`, nests(402)],
    ["a tower of powers", `${"x^".repeat(5000)}x`, nests(401)],
    ["minus signs", `${"-".repeat(5000)}x`, nests(201)],
    ["juxtaposed products", "2 x".repeat(3000), nests(603)],
    ["indices", `xs${"[0]".repeat(300)}`, nests(603)],
    ["coordinates", `P${".x".repeat(300)}`, nests(402)],
    ["one level too many", `${"x+".repeat(200)}x`, nests(402)],
    // Refused where the nesting passes the limit: the text after it, here a character no
    // expression holds, is never read.
    ["brackets that run on", `${"(".repeat(150_000)}$`, nests(201)],
    ["a sum that runs on", `${"x+".repeat(90_000)}$`, nests(402)],
    ["a megabyte of text", `${"x+".repeat(500_000)}x`,
      "An expression holds at most 1000000 characters and this one has 1000001; define parts of it separately"],
    ["10,000 apostrophes", `f${"'".repeat(10_000)}(x)`, "f with 10000 apostrophes at 1: derivatives go up to order 200"],
    ["50,000 apostrophes", `1 + g${"'".repeat(50_000)}(x)`, "g with 50000 apostrophes at 5: derivatives go up to order 200"],
    ["a derivative of order 300", `partial(r, [${"1, ".repeat(299)}1], 1, 1)`,
      "r has no derivative of order 300 here: derivatives go up to order 200"],
    ["deep bodies calling each other", "deep(100)",
      "functions called inside each other nest their expressions more than 2500 levels deep"],
  ])("%s", (_what, text, message) => {
    expect(run(text)).toEqual(new FigureError(message));
  });

  it.each([
    ["the deepest sum", `${"x+".repeat(199)}x`, 100],
    // More numbers than an engine takes as the arguments of one call.
    ["min of 200,000 numbers", "min(range(100000), range(-1, 99999))", -1],
    ["max of 200,000 numbers", "max(range(100000), range(100000))", 99_999],
    ["the most minus signs", `${"-".repeat(199)}x`, -0.5],
    ["a deep body called a few times", "deep(10)", 0],
  ])("%s is still worked out", (_what, text, value) => {
    expect(run(text)).toBe(value);
  });

  it("a tree built elsewhere is refused before it is compiled", () => {
    let tree: Node = { t: "id", name: "x" };
    for (let i = 0; i < 10_000; i++) tree = { t: "bin", op: "+", a: tree, b: { t: "num", v: 1 } };
    expect(() => differentiate(tree, "x")).toThrow(new DerivativeError("the expression nests too deep"));
    expect(() => compileTree(tree)).toThrow(
      new FigureError("Brackets, calls and operators nest more than 500 deep; define parts of the expression separately"),
    );
  });
});
