import { describe, expect, it } from "vitest";
import {
  compileExpression, figureReferenceLists, FigureError, parseExpression, type Node, type Value,
} from "./index";
import { testEnvironment } from "./test-support";

/** The figure every row runs in: a few values, curves, surfaces and plain functions. */
const FIGURE = {
  values: {
    x: 3, k: 2, P: { x: 1, y: 2 }, Q: { x: 1, y: 2, z: 3 }, xs: [1, 2, 3],
  },
  functions: [
    "f(x) = x^3",
    "g(x) = sin(x) + x",
    "h(x) = g(x)^2",
    "ex(x) = exp(x)",
    "w(x, y) = x^2 y^3",
    "c(t) = point(cos(t), sin(t))",
    "cw(t) = point(cos(t), -sin(t))",
    "helix(t) = point(cos(t), sin(t), t)",
    "saddle(u, v) = point(u, v, u^2 - v^2)",
    "sphere(u, v) = point(cos(u) cos(v), sin(u) cos(v), sin(v))",
    "fact(n) = cond(n <= 0, 1, n fact(n - 1))",
  ],
};

type Expected = Value | { error: string } | { near: number; within: number };

function run(text: string): Value {
  return compileExpression(text)(testEnvironment(FIGURE));
}

function expectValue(actual: Value, expected: Value): void {
  if (typeof expected === "number") {
    expect(typeof actual).toBe("number");
    if (Number.isNaN(expected)) expect(actual).toBeNaN();
    else expect(actual as number).toBeCloseTo(expected, 9);
  } else if (Array.isArray(expected)) {
    expect(Array.isArray(actual)).toBe(true);
    const xs = actual as readonly Value[];
    expect(xs.length).toBe(expected.length);
    expected.forEach((e, i) => expectValue(xs[i], e));
  } else {
    const p = actual as { x: number; y: number; z?: number };
    const q = expected as { x: number; y: number; z?: number };
    expect(Object.keys(p).sort()).toEqual(Object.keys(q).sort());
    expectValue(p.x, q.x);
    expectValue(p.y, q.y);
    if (q.z !== undefined) expectValue(p.z as number, q.z);
  }
}

const r2 = Math.SQRT1_2;
const taylorOfExpAt10 = Array.from({ length: 21 }, (_, k) => k).reduce((s, k) => {
  let t = 1;
  for (let i = 1; i <= k; i++) t *= 10 / i;
  return s + t;
}, 0);

/** Each row: the text, and its value or the exact message it fails with. */
const TABLE: readonly (readonly [string, Expected])[] = [
  // Precedence and the two shorthands.
  ["2x^2", 18],
  ["-x^2", -9],
  ["2^3^2", 512],
  ["1 < 2 < 3", 1],
  ["3 < 2 < 1", 1],
  ["2 x k", 12],
  ["(x)(k)", 6],
  ["2(x + 1)", 8],
  ["2e", 2 * Math.E],
  ["1.5e2 + .5", 150.5],
  ["2^-1", 0.5],
  ["+x - -1", 4],
  ["7 / 2 - 1 * 3", 0.5],
  ["x == 3 && k != 2", 0],
  ["0 || 2", 1],
  ["x >= 3 && x <= 3 && 2 > 1", 1],
  ["k(x + 1)", 8],
  ["k(x + 1)^2", 32],
  ["f(x - 1)^2", 64],
  ["pi(1)", Math.PI],
  ["pi + tau + e", 3 * Math.PI + Math.E],
  ["[e for e in [5]][0]", 5],
  // Points and lists.
  ["P.z", 0],
  ["Q.z", 3],
  ["P + Q", { x: 2, y: 4, z: 3 }],
  ["P - P", { x: 0, y: 0 }],
  ["2P + P * 2 - P / 2 - Q * 0", { x: 3.5, y: 7, z: 0 }],
  ["-P", { x: -1, y: -2 }],
  ["[k^2 for k in range(4)]", [0, 1, 4, 9]],
  ["[[i, x] for i in range(2)][1]", [1, 3]],
  ["xs[2] + [1, [2, 3]][1][0]", 5],
  ["xs[2.0000000001]", 3],
  ["[]", []],
  ["xs[3]", { error: "index 3 is outside a list of 3 (indices start at 0)" }],
  ["xs[0.5]", { error: "index 0.500 is outside a list of 3 (indices start at 0)" }],
  ["xs[-1]", { error: "index -1 is outside a list of 3 (indices start at 0)" }],
  ["x[0]", { error: "what is indexed should be a list" }],
  ["xs[P]", { error: "an index is a point where a number is needed" }],
  ["x.x", { error: ".x needs a point" }],
  ["-xs", { error: "\"-\" does not apply to a list" }],
  ["xs + 1", { error: "\"+\" does not apply to lists" }],
  ["P * P", { error: "\"*\" does not apply to these operands" }],
  ["1 / P", { error: "\"/\" does not apply to these operands" }],
  ["P < Q", { error: "\"<\" does not apply to these operands" }],
  ["[i for i in 3]", { error: "the list after \"in\" should be a list" }],
  ["nope + 1", { error: "Unknown name nope" }],
  ["nope(1, 2)", { error: "Unknown function nope" }],
  ["xs(2)", { error: "Unknown function xs" }],
  // Numeric functions.
  ["sin(pi / 6) + cos(0) + tan(pi / 4)", 2.5],
  ["asin(1) + acos(1) + atan(1)", (3 * Math.PI) / 4],
  ["atan2(1, -1)", (3 * Math.PI) / 4],
  ["sinh(1) + cosh(1) - exp(1)", 0],
  ["tanh(0.5)", Math.tanh(0.5)],
  ["ln(e) + log(1000) + log2(8)", 7],
  ["sqrt(16) + cbrt(-27)", 1],
  ["abs(-2) + sign(-3) + floor(-1.5) + ceil(1.2) + round(2.5)", 4],
  ["min(3, 1, 2) + max(xs, 7) + min([4, 5], 6)", 12],
  ["sigmoid(0) + relu(-1) + relu(2) + clamp(5, 0, 2)", 4.5],
  ["gamma(5) + gamma(0.5)^2", 24 + Math.PI],
  ["gamma(-0.5)", -2 * Math.sqrt(Math.PI)],
  ["gamma(-2)", NaN],
  ["lgamma(10)", Math.log(362880)],
  ["erf(0.3)", { near: 0.3286267594591112, within: 1e-12 }],
  ["erf(-1)", { near: -0.8427007929497149, within: 2e-7 }],
  ["binom(5, 2) + binom(5, 7) + binom(5, -1)", 10],
  ["sin(1, 2)", { error: "sin takes 1 arguments" }],
  ["sin(P)", { error: "argument 1 of sin is a point where a number is needed" }],
  ["max(xs, P)", { error: "argument 4 of max is a point where a number is needed" }],
  ["sin'(x)", { error: "Only functions defined in the figure take apostrophes, as in f'(x); sin is built in" }],
  // Value functions.
  ["len(xs) + len([])", 3],
  ["range(3)", [0, 1, 2]],
  ["range(0)", []],
  ["range(5, 0)", []],
  ["range(1, 2, 0.25)", [1, 1.25, 1.5, 1.75]],
  ["range(3, 0, -1)", [3, 2, 1]],
  ["len(range(100000))", 100000],
  ["range(0, 1, 0)", { error: "range needs a step that is not 0" }],
  ["range(200000)", { error: "range of 200000 numbers is more than 100000" }],
  ["range()", { error: "range takes 1 or 2 or 3 arguments" }],
  ["sum(xs) + sum([]) + prod(xs) + prod([])", 13],
  ["sum([P, Q])", { x: 2, y: 4, z: 3 }],
  ["cumsum(xs)", [1, 3, 6]],
  ["cumsum([P, P])", [{ x: 1, y: 2 }, { x: 2, y: 4 }]],
  ["sum([1, P])", { error: "sum adds numbers or points, not a mix or lists" }],
  ["cumsum([[1]])", { error: "cumsum adds numbers or points, not a mix or lists" }],
  ["prod([P])", { error: "prod is a point where a number is needed" }],
  ["lerp(0, 10, 0.25)", 2.5],
  ["lerp(P, point(3, 4), 0.5)", { x: 2, y: 3 }],
  ["lerp(1, P, 0.5)", { error: "lerp(a, b, u) goes between two numbers or two points" }],
  ["cond(0/0, 1, 2)", 1],
  ["cond(0, 1, 2)", 2],
  ["cond(1, 2, nope)", 2],
  ["cond(P, 1, 2)", { error: "the condition is a point where a number is needed" }],
  ["mod(-1, 3) + mod(7, 3)", 3],
  ["phase(0.5, 0, 2) + phase(1, 1, 1) + phase(5, 0, 2)", 2.25],
  ["ease(0.25) + ease(0.75) + ease(2)", 2],
  ["ease_in(0.5) + ease_out(0.5) + ease_out(2)", 2],
  ["smooth(0.5) + smooth(-1)", 0.5],
  ["rand(3)", 0.05420411145314574],
  ["rand(3, 1)", 0.5247206036001444],
  ["rand(-5) + rand(2.7)", 0.5719409247394651 + 0.5492471444886178],
  ["dot(P, Q)", 5],
  ["cross(point(1, 0), point(0, 1))", { x: 0, y: 0, z: 1 }],
  ["norm(point(3, 4)) + norm(Q)^2", 19],
  ["unit(point(3, 4))", { x: 0.6, y: 0.8 }],
  ["dot(P, 1)", { error: "dot needs points" }],
  ["len(3)", { error: "len should be a list" }],
  ["len(1, 2)", { error: "len takes 1 arguments" }],
  // Points and geometry.
  ["point(1, 2)", { x: 1, y: 2 }],
  ["point(1, 2, 3)", { x: 1, y: 2, z: 3 }],
  ["midpoint(P, point(3, 4))", { x: 2, y: 3 }],
  ["dist(point(0, 0), point(3, 4))", 5],
  ["slope(point(0, 0), point(2, 1))", 0.5],
  ["centroid(point(0, 0), point(3, 0), point(0, 3))", { x: 1, y: 1 }],
  ["circumcenter(point(0, 0), point(2, 0), point(0, 2))", { x: 1, y: 1 }],
  ["circumcenter(point(0, 0), point(1, 1), point(2, 2))", { x: NaN, y: NaN }],
  ["circumradius(point(0, 0), point(2, 0), point(0, 2))", Math.SQRT2],
  ["circumradius(point(0, 0), point(1, 1), point(2, 2))", NaN],
  ["incenter(point(0, 0), point(3, 0), point(0, 4))", { x: 1, y: 1 }],
  ["inradius(point(0, 0), point(3, 0), point(0, 4))", 1],
  ["orthocenter(point(0, 0), point(3, 0), point(0, 4))", { x: 0, y: 0 }],
  ["orthocenter(point(0, 0), point(1, 1), point(2, 2))", { x: NaN, y: NaN }],
  ["foot(point(1, 1), point(0, 0), point(2, 0))", { x: 1, y: 0 }],
  ["reflect(point(1, 1), point(0, 0), point(2, 0))", { x: 1, y: -1 }],
  ["rotate(point(1, 0), point(0, 0), pi / 2)", { x: 0, y: 1 }],
  ["polar(2, pi / 2)", { x: 0, y: 2 }],
  ["angle(point(1, 0), point(0, 0), point(-1, 1))", (3 * Math.PI) / 4],
  ["deg(pi)", 180],
  ["point(1)", { error: "point(x, y) or point(x, y, z)" }],
  ["point(1, P)", { error: "argument 2 of point is a point where a number is needed" }],
  ["midpoint(P)", { error: "midpoint takes two points, as in midpoint(A, B)" }],
  ["dist(P, 1)", { error: "dist needs points" }],
  ["centroid(P, P)", { error: "centroid takes 3 arguments" }],
  ["rotate(P, P, P)", { error: "rotate needs a number here" }],
  ["angle(P, P, 1)", { error: "angle needs points" }],
  // Calculus.
  ["root(x^2 - 2, 0, 2)", { near: Math.SQRT2, within: 1e-12 }],
  ["root(x - 1, 2, 0)", 1],
  ["root(x^2 + 1, -1, 1)", NaN],
  ["root(sin(x), 1, 10, 2)", { near: 2 * Math.PI, within: 1e-12 }],
  ["root(x - 1, 0, 2, 2)", NaN],
  ["root(x^2 - 4, 0, 2)", { near: 2, within: 1e-12 }],
  ["integral(x^2, 0, 3)", 9],
  ["integral(sin(x), 0, pi)", { near: 2, within: 1e-8 }],
  ["integral(x k, 0, 1)", 1],
  ["lsum(x, 0, 1, 0)", 0],
  ["msum(x, 0, 1, 4)", 0.5],
  ["rsum(x, 0, 1, 4) + lsum(x, 0, 1, 4)", 1],
  ["lsum(1, 0, 1, 1e9)", 1],
  ["taylor(f, 1, 2, 2)", 7],
  ["taylor(ex, 0, 25, 10)", { near: taylorOfExpAt10, within: 1e-6 }],
  ["integral(x, 0)", { error: "integral(expr in x, from, to) needs three arguments" }],
  ["lsum(x, 0, 1)", { error: "lsum(expr in x, from, to, n) needs the number of intervals" }],
  ["integral(P, 0, 1)", { error: "integral is a point where a number is needed" }],
  ["integral(x, P, 1)", { error: "from is a point where a number is needed" }],
  ["integral(x, 0, xs)", { error: "to is a list where a number is needed" }],
  ["msum(x, 0, 1, P)", { error: "n is a point where a number is needed" }],
  ["root(x, 0, 1, P)", { error: "k is a point where a number is needed" }],
  ["taylor(f, 0, 3)", { error: "taylor(f, x0, n, x) takes a function name and three numbers" }],
  ["taylor(2, 0, 3, 1)", { error: "taylor(f, x0, n, x) takes a function name and three numbers" }],
  ["taylor(c, 0, 3, 1)", { error: "taylor of a function that returns a number" }],
  ["taylor(f, P, 3, 1)", { error: "x0 is a point where a number is needed" }],
  ["taylor(f, 0, xs, 1)", { error: "n is a list where a number is needed" }],
  ["taylor(f, 0, 3, P)", { error: "x is a point where a number is needed" }],
  // Derivatives of the figure's functions: exact, and numeric where no rule applies.
  ["f'(2) + f''(2) + f'''(2) + f''''(2)", 30],
  ["h'(1)", { near: 2 * (Math.sin(1) + 1) * (Math.cos(1) + 1), within: 1e-7 }],
  ["c'(0)", { x: 0, y: 1 }],
  ["fact(5)", 120],
  ["f'(P)", { error: "argument 1 of f is a point where a number is needed" }],
  // Differential geometry.
  ["partial(w, 1, 2, 3) + partial(w, [1, 2], 1, 2) + partial(w, [], 1, 2)", 108 + 24 + 8],
  ["speed(c, 1) + curvature(c, 0.3) + curvature(cw, 0.3)", 1],
  ["curvature(helix, 1) + torsion(helix, 1) + torsion(c, 1)", 1],
  ["frenet_t(c, 0)", { x: 0, y: 1 }],
  ["frenet_n(c, 0)", { x: -1, y: 0 }],
  ["frenet_b(c, 0)", { x: 0, y: 0, z: 1 }],
  ["frenet_n(helix, 0)", { x: -1, y: 0, z: 0 }],
  ["frenet_b(helix, 0)", { x: 0, y: -r2, z: r2 }],
  ["arclength(c, 0, pi)", { near: Math.PI, within: 1e-12 }],
  ["arclength(helix, 0, 2pi)", { near: 2 * Math.PI * Math.SQRT2, within: 1e-9 }],
  ["normal(saddle, 0, 0)", { x: 0, y: 0, z: 1 }],
  ["first_form(saddle, 0, 0)", [1, 0, 1]],
  ["second_form(saddle, 0, 0)", [2, 0, -2]],
  ["gauss(saddle, 0, 0) + mean_curvature(saddle, 0, 0)", -4],
  ["principal(saddle, 0, 0)", [2, -2]],
  ["gauss(sphere, 0.3, 0.4) + abs(mean_curvature(sphere, 0.3, 0.4))", 2],
  ["speed(c)", { error: "speed(c, t) takes the name of a function defined above, then 1 number" }],
  ["gauss(saddle, 1)", { error: "gauss(r, u, v) takes the name of a function defined above, then 2 numbers" }],
  ["speed(2, 1)", { error: "speed(c, t) takes the name of a function defined above, then 1 number" }],
  ["speed(f, 1)", { error: "speed needs a curve: a function that returns a point, as in f(t) = point(cos(t), sin(t))" }],
  [
    "gauss(w, 1, 2)",
    { error: "gauss needs a surface: a function of two parameters that returns a point, as in w(u, v) = point(u, v, u^2 - v^2)" },
  ],
  ["speed(c, P)", { error: "argument 2 of speed is a point where a number is needed" }],
  ["partial(w, 1, 2, xs)", { error: "argument 4 of partial is a list where a number is needed" }],
  ["partial(w, 3, 1, 2)", { error: "w has no parameter number 3" }],
  ["partial(w, 1.5, 1, 2)", { error: "w has no parameter number 1.500" }],
  ["speed(nope, 1)", { error: "Unknown function nope" }],
];

describe("expressions evaluate to their values or fail with their messages", () => {
  it.each(TABLE)("%s", (text, expected) => {
    if (typeof expected === "object" && "error" in expected) {
      expect(() => run(text)).toThrow(new FigureError(expected.error));
    } else if (typeof expected === "object" && "near" in expected) {
      const v = run(text);
      expect(typeof v).toBe("number");
      expect(Math.abs((v as number) - expected.near)).toBeLessThanOrEqual(expected.within);
    } else {
      expectValue(run(text), expected);
    }
  });
});

function calledNames(n: Node, into: Set<string>): Set<string> {
  switch (n.t) {
    case "call": into.add(n.name); n.args.forEach((a) => calledNames(a, into)); break;
    case "member": calledNames(n.obj, into); break;
    case "list": n.items.forEach((i) => calledNames(i, into)); break;
    case "comp": calledNames(n.body, into); calledNames(n.of, into); break;
    case "index": calledNames(n.obj, into); calledNames(n.index, into); break;
    case "neg": calledNames(n.e, into); break;
    case "bin": calledNames(n.a, into); calledNames(n.b, into); break;
  }
  return into;
}

it("the table calls every built-in function with a value, not only with an error", () => {
  const called = new Set<string>();
  for (const [text, expected] of TABLE) {
    if (typeof expected === "object" && "error" in expected) continue;
    calledNames(parseExpression(text), called);
  }
  const { numbers, geometry, calculus, values, differential } = figureReferenceLists;
  const all = [...numbers, ...geometry, ...calculus, ...values.map((v) => v.name), ...differential.map((d) => d.name)];
  expect(all.filter((name) => !called.has(name))).toEqual([]);
});
