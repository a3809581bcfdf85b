import { describe, expect, it } from "vitest";
import {
  CONSTANTS, figureReferenceLists, freeNames, functionNameError, isTaken, PALETTE, parseExpression,
} from "./index";

describe("the reference lists", () => {
  const { numbers, geometry, calculus, values, differential } = figureReferenceLists;

  it("hold every group in its order", () => {
    expect(numbers).toEqual([
      "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh", "exp", "ln", "log", "log2", "sqrt",
      "cbrt", "abs", "sign", "floor", "ceil", "round", "min", "max", "sigmoid", "relu", "clamp", "gamma", "lgamma", "erf",
      "binom",
    ]);
    expect(geometry).toEqual([
      "point", "midpoint", "dist", "slope", "centroid", "circumcenter", "circumradius", "incenter", "inradius",
      "orthocenter", "foot", "reflect", "rotate", "polar", "angle", "deg",
    ]);
    expect(calculus).toEqual(["root", "integral", "lsum", "rsum", "msum", "taylor"]);
    expect(values.map((v) => v.name)).toEqual([
      "len", "range", "sum", "prod", "cumsum", "lerp", "cond", "mod", "phase", "ease", "ease_in", "ease_out", "smooth",
      "rand", "dot", "cross", "norm", "unit",
    ]);
    expect(differential.map((d) => d.name)).toEqual([
      "partial", "speed", "curvature", "torsion", "frenet_t", "frenet_n", "frenet_b", "arclength", "normal",
      "first_form", "second_form", "gauss", "mean_curvature", "principal",
    ]);
  });

  it("give each documented function a doc line that starts with how it is written", () => {
    for (const { name, doc } of [...values, ...differential]) {
      expect(doc.startsWith(`${name}(`), doc).toBe(true);
      expect(doc).toContain("): ");
    }
    expect(values.find((v) => v.name === "rand")?.doc).toBe(
      "rand(i), rand(i, seed): a fixed \"random\" number in [0, 1) for each whole number i; the same every time",
    );
    expect(differential.find((d) => d.name === "normal")?.doc).toBe(
      "normal(r, u, v): the unit normal r_u × r_v / |r_u × r_v|",
    );
    expect(differential.find((d) => d.name === "speed")?.doc).toBe("speed(c, t): |c'(t)|");
  });
});

describe("a figure's function may not take a built-in name", () => {
  const { numbers, geometry, calculus, values, differential } = figureReferenceLists;
  const builtIns = [...numbers, ...geometry, ...calculus, ...values.map((v) => v.name), ...differential.map((d) => d.name)];

  it.each(builtIns)("%s is refused", (name) => {
    expect(isTaken(name)).toBe(true);
    expect(functionNameError(name)).toBe(`${name}(…) already means something in expressions; give the function another name`);
  });

  it.each(["f", "g2", "speed_up", "sine", "pi", "x"])("%s is free", (name) => {
    expect(isTaken(name)).toBe(false);
    expect(functionNameError(name)).toBeUndefined();
  });
});

describe("free names", () => {
  it.each([
    ["f(x) + k + pi + sin(y) + e + tau", ["x"], ["f", "k", "y"]],
    ["integral(x a, 0, b) + lsum(x, 0, 1, n)", [], ["a", "b", "n"]],
    ["x + root(x, 0, 1)", [], ["x"]],
    ["[i b for i in xs] + [i for j in ys]", [], ["b", "xs", "i", "ys"]],
    ["taylor(g, 0, 3, t) + speed(c, t)", [], ["g", "t", "c"]],
    ["k(x + 1) + h'(x)", ["x", "k"], ["h"]],
    ["point(1, 2).x + range(3)[0]", [], []],
  ])("%s", (text, bound, names) => {
    expect([...freeNames(parseExpression(text), bound)].sort()).toEqual([...names].sort());
  });
});

it("constants and the palette", () => {
  expect([...CONSTANTS]).toEqual([["pi", Math.PI], ["e", Math.E], ["tau", 2 * Math.PI]]);
  expect(PALETTE).toEqual(["accent", "secondary", "green", "purple", "orange", "red"]);
});
