import { afterEach, describe, expect, it, vi } from "vitest";
import type { CompiledBody } from "./environment";
import { compileExpression, type Environment, type Value } from "./index";
import { testEnvironment } from "./test-support";

/** Arguments where numbers are awkward: signed zeros, NaN, infinities, the largest and smallest doubles. */
const AWKWARD = [
  0, -0, 1, -1, 0.5, -0.5, 2.5, -2.5, 3, 1e-300, -1e-300, 5e-324, 1e300, -1e300, 1.7976931348623157e308,
  Infinity, -Infinity, NaN, Math.PI, 0.1, 7.25,
];

/**
 * Bodies of arithmetic on numbers, together using every operator and
 * function that such a body may be made of.
 */
const BODIES = [
  "x + 1 - x * 2 / 3",
  "x^2 + (x + 1)^2 - x^3 + x^0.5 + (-x)^(1/3) + 2^x",
  "sin(x) + cos(2x) + tan(x / 3) + asin(x / 9) + acos(x / 9) + atan(x)",
  "sinh(x / 4) + cosh(x / 4) + tanh(x) + exp(-x^2) + ln(x^2 + 1) + log(x + 10) + log2(x + 10)",
  "sqrt(x + 2) + cbrt(x - 1) + abs(x - 3) + sign(x - 1) + floor(x * 1.5) + ceil(x * -0.5) + round(x * 2.25)",
  "1 / (x * 0) + 1 / ceil(x * -0.5) + 1 / abs(-0 * x) + 1 / floor(-x / 1e308)",
  "(x < 1) + 2 (x > 1) + 4 (x <= 1) + 8 (x >= 1) + 16 (x == 1) + 32 (x != 1)",
  "(x && 1) + 2 (x || 0) + 4 ((x - x) && x) + 8 (0 || x - x)",
  "atan2(x, 2) + atan2(-1, x) + atan2(x, x)",
  "sin(3x) exp(-x^2 / 4) + 0.3x^2 - ln(1 + x^2)",
];

/** Every argument, then the same again after enough calls that the body is compiled again for speed. */
function coldAndHot(definition: string, call: string, args: readonly number[]): [Value[], Value[]] {
  const env = testEnvironment({ functions: [definition], stepLimit: Infinity });
  const at = compileExpression(call);
  const values = () => args.map((x) => at(env, new Map([["x", x]])));
  const cold = values();
  for (let i = 0; i < 500; i++) values();
  return [cold, values()];
}

describe("a figure's function called often", () => {
  it.each(BODIES)("gives the same numbers to the last bit as on its first calls: %s", (body) => {
    const [cold, hot] = coldAndHot(`g(x) = ${body}`, "g(x)", AWKWARD);
    hot.forEach((v, i) => expect(Object.is(v, cold[i]) || (Number.isNaN(v) && Number.isNaN(cold[i]))).toBe(true));
  });

  it.each([
    ["f'(x)", "f(x) = sin(3x) exp(-x^2 / 4) + 0.3x^2 - ln(1 + x^2)"],
    ["f''(x)", "f(x) = x^x + sin(x)^2 / (1 + x^2)"],
    ["partial(f, 2, x, 1.5)", "f(x, y) = x^2 y^3 - sin(x y)"],
  ])("and its exact derivatives, with their shared parts: %s", (call, definition) => {
    const [cold, hot] = coldAndHot(definition, call, AWKWARD);
    hot.forEach((v, i) => expect(Object.is(v, cold[i]) || (Number.isNaN(v) && Number.isNaN(cold[i]))).toBe(true));
  });

  it("reads more names from outside than get a kind of their own", () => {
    const names = Array.from({ length: 101 }, (_, i) => `a${i}`);
    const values = Object.fromEntries(names.map((n, i) => [n, i]));
    const env = testEnvironment({ values, functions: [`g(x) = x + ${names.slice(1).join(" + ")}`], stepLimit: Infinity });
    const g = compileExpression("g(x)");
    for (let i = 0; i < 300; i++) expect(g(env, new Map([["x", i]]))).toBe(i + 5050);
    const sum = compileExpression(names.slice(0, 100).join(" + "));
    for (let i = 0; i < 300; i++) expect(sum(env)).toBe(4950);
  });

  it("keeps reading values of other kinds, and names from outside, as they change", () => {
    const env = testEnvironment({
      values: { a: 2, P: { x: 1, y: 2 } },
      functions: ["g(x) = a x + x^2", "h(t) = P t"],
      stepLimit: Infinity,
    });
    const sum = compileExpression("x + x");
    for (let i = 0; i < 300; i++) sum(env, new Map([["x", i]]));
    expect(sum(env, new Map([["x", { x: 1, y: 2 }]]))).toEqual({ x: 2, y: 4 });
    expect(sum(env, new Map([["x", 3]]))).toBe(6);
    expect(() => sum(env, new Map([["x", [1]]]))).toThrow('"+" does not apply to lists');
    const g = compileExpression("g(x)");
    for (let i = 0; i < 300; i++) g(env, new Map([["x", i]]));
    expect(g(env, new Map([["x", 3]]))).toBe(15);
    const other = testEnvironment({ values: { a: { x: 1, y: 0 } }, functions: ["g(x) = a x + x^2"] });
    expect(() => g(other, new Map([["x", 3]]))).toThrow('"+" does not apply to these operands');
    expect(compileExpression("h(2)")(env)).toEqual({ x: 2, y: 4 });
    const mixed = compileExpression("[v + v for v in [1, P, 3, [2], 5]]");
    expect(() => mixed(env)).toThrow('"+" does not apply to lists');
    expect(compileExpression("[[v w for w in [v, P]] for v in [2, 3]]")(env)).toEqual([
      [4, { x: 2, y: 4 }],
      [9, { x: 3, y: 6 }],
    ]);
    expect(compileExpression("[v + v for v in [1, P, 3]]")(env)).toEqual([2, { x: 2, y: 4 }, 6]);
  });
});

describe("a tree that is one call on one name", () => {
  it.each([
    ["f(x)", { x: 2 }, 8, 1],
    ["f'(x)", { x: 2 }, 12, 1],
    ["k(x)", { x: 2, k: 3 }, 6, 0],
    ["f(x)", { x: { x: 1, y: 2 } }, { error: "argument 1 of f is a point where a number is needed" }, 0],
    ["f'(x)", { x: [1] }, { error: "argument 1 of f is a list where a number is needed" }, 0],
    ["h(x)", { x: 2 }, { error: "Unknown function h" }, 0],
    ["f(pi)", {}, Math.PI ** 3, 1],
  ] as const)("%s with %o gives %o, counting %d steps", (text, values, expected, steps) => {
    const env = testEnvironment({ values, functions: ["f(x) = x^3"] });
    const at = compileExpression(text);
    for (let i = 0; i < 300; i++) {
      const before = env.steps;
      if (typeof expected === "object") expect(() => at(env)).toThrow(expected.error);
      else expect(at(env)).toBe(expected);
      expect(env.steps - before).toBe(steps);
    }
  });
});

describe("without WebAssembly (refused by the page's policy)", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("an often-called function keeps its values", () => {
    vi.stubGlobal("WebAssembly", {
      ...WebAssembly,
      Module: function refused() {
        throw new WebAssembly.CompileError("refused by the page's policy");
      },
    });
    const [cold, hot] = coldAndHot("g(x) = sin(3x) exp(-x^2 / 4) + 0.3x^2 - ln(1 + x^2)", "g(x)", AWKWARD);
    hot.forEach((v, i) => expect(Object.is(v, cold[i]) || (Number.isNaN(v) && Number.isNaN(cold[i]))).toBe(true));
  });
});

type Language = typeof import("./index") & typeof import("./test-support") & typeof import("./compile");

/** A fresh copy of the expression language; without WebAssembly when the engine has none. */
async function language(wasm: boolean): Promise<Language> {
  vi.resetModules();
  if (!wasm) vi.stubGlobal("WebAssembly", undefined);
  try {
    return { ...(await import("./index")), ...(await import("./test-support")), ...(await import("./compile")) };
  } finally {
    vi.unstubAllGlobals();
  }
}

/**
 * Every evaluation's value, or its error, and the steps counted after it: the
 * same expression called 400 times with x moving, with a step limit.
 */
function trace(lang: Language, definitions: readonly string[], call: string, stepLimit: number, values = {}): string[] {
  const env = lang.testEnvironment({ functions: definitions, stepLimit, values });
  const at = lang.compileExpression(call);
  const out: string[] = [];
  for (let i = 0; i < 400; i++) {
    let v: string;
    try {
      v = String(at(env, new Map([["x", -2 + i / 100]])));
    } catch (e) {
      v = (e as Error).message;
    }
    out.push(`${v} after ${env.steps}`);
  }
  return out;
}

describe("calls of the figure's functions worked out in place", () => {
  it.each([
    [["f(x) = x^2 + 1"], "f(x) + f(x + 1) - f(2)", Infinity],
    [["g(x) = 2x + a", "f(x) = g(x)^2 - g(1 - x)"], "3 f(x) + 1", Infinity],
    [["f(x) = sin(3x) exp(-x^2 / 4) + 0.3x^2 - ln(1 + x^2)"], "f'(x) + f(x) - f''(x)", Infinity],
    [["f(x, y) = x y + y^2 + pi"], "f(x, 2) - f(1, x)", Infinity],
    // A field's body, a point of calls, as flow lines call it; the limit falls between its coordinates.
    [["f(x, y) = a x - y^2 + 1", "V(x, y) = point(f(x, y), y - f(y, x))"], "V(x, 2).y + V(1, x).x", Infinity],
    [["f(x, y) = a x - y^2 + 1", "V(x, y) = point(f(x, y), y - f(y, x))"], "V(x, 2).y + V(1, x).x", 6 * 250 + 5],
    [["U(x, y, z) = point(y, 2, a x z - 1 + y)"], "U(x, 1, 2).z - U(2, x, 1).x", Infinity],
    // The limit falls inside an evaluation after the program is compiled again: on its second call.
    [["f(x) = x^2 + 1"], "f(x) + f(x + 1) + f(2)", 3 * 250 + 1],
    [["g(x) = 2x", "f(x) = g(x) + g(x + 1)"], "f(x) - x", 3 * 300 + 2],
    [["f(x) = sin(x)^2"], "f'(x) f(x)", 2 * 260 + 1],
    [["g(x) = 2x + a"], "integral(g(x), 0, x) + lsum(g(x)^2 - x, 0, 1, 50) + msum(g'(x), 0, 1, 7)", Infinity],
  ] as const)("count the same steps and give the same values: %j, %s", async (definitions, call, limit) => {
    const closures = trace(await language(false), definitions, call, limit, { a: 0.5 });
    const wasm = trace(await language(true), definitions, call, limit, { a: 0.5 });
    expect(wasm).toEqual(closures);
  });

  it("inside sums and integrals, stop at the same step limit with the same message", async () => {
    // 201 + 201 steps for the integral, 50 + 50 for the sum: the 251st evaluation passes the limit inside the integral.
    const definitions = ["g(x) = 2x + a"];
    const call = "integral(g(x), 0, x) + lsum(g(x)^2, 0, 1, 50)";
    const limit = 502 * 250 + 300;
    const outcomes = async (wasm: boolean) =>
      trace(await language(wasm), definitions, call, limit, { a: 0.5 }).map((row) => row.replace(/ after \d+$/, ""));
    const closures = await outcomes(false);
    expect(closures[250]).toContain("more than");
    expect(await outcomes(true)).toEqual(closures);
  });

  it("stop at the same depth of calls", async () => {
    // g is worked out in place inside h, itself in place in r's body: its depth is checked one call below h's.
    const definitions = ["g(n) = 2n + 1", "h(n) = g(n) + 0", "r(n) = cond(n > 0, r(n - 1), 0) + h(n)"];
    const outcomes = async (wasm: boolean) => {
      const lang = await language(wasm);
      const env = lang.testEnvironment({ functions: definitions, stepLimit: Infinity });
      // Two hundred calls first, so that r's body is compiled again before the deep ones.
      lang.compileExpression("[r(k) for k in range(20)]")(env);
      return [496, 497, 498, 499].map((k) => {
        try {
          return lang.compileExpression(`r(${k})`)(env);
        } catch (e) {
          return (e as Error).message;
        }
      });
    };
    const closures = await outcomes(false);
    expect(closures).toEqual([497 ** 2, 498 ** 2, expect.stringContaining("more than 500 deep"), expect.stringContaining("more than 500 deep")]);
    expect(await outcomes(true)).toEqual(closures);
  });

  it("follow the environment when it gives other functions, or a name of another kind", async () => {
    const lang = await language(true);
    const at = lang.compileExpression("f(x) + 1");
    const env = lang.testEnvironment({ functions: ["f(x) = a x"], values: { a: 2 } });
    for (let i = 0; i < 300; i++) expect(at(env, new Map([["x", i]]))).toBe(2 * i + 1);
    const other = lang.testEnvironment({ functions: ["f(x) = x^2"] });
    expect(at(other, new Map([["x", 3]]))).toBe(10);
    const point = lang.testEnvironment({ functions: ["f(x) = a x"], values: { a: { x: 1, y: 2 } } });
    expect(() => at(point, new Map([["x", 3]]))).toThrow('"+" does not apply to these operands');
    expect(at(env, new Map([["x", 3]]))).toBe(7);
  });

  it("trust code made for one environment's functions in no other", async () => {
    const lang = await language(true);
    const at = lang.compileExpression("f(x) + 1");
    const first = lang.testEnvironment({ functions: ["f(x) = x + 1"] });
    for (let i = 0; i < 300; i++) expect(at(first, new Map([["x", i]]))).toBe(i + 2);
    const other = lang.testEnvironment({ functions: ["f(x) = 10 x"] });
    expect(at(other, new Map([["x", 3]]))).toBe(31);
    expect(at(first, new Map([["x", 3]]))).toBe(5);
  });
});

describe("a function sampled at many values at once", () => {
  /** The samples' values, or the error, and the steps counted, as a mark would take them. */
  function samples(lang: Language, definitions: readonly string[], name: string, args: number[], stepLimit: number) {
    const base = lang.testEnvironment({ functions: definitions, stepLimit, values: { a: 0.25 } });
    // As the figure's own: callUser evaluates the compiled body, counting nothing of its own.
    const env: Environment = Object.assign(Object.create(base) as Environment, {
      callsBodies: true,
      callUser: (fn: string, values: readonly number[]) => {
        const { params, body } = base.userFn(fn)!;
        return (lang.compileTree(body) as CompiledBody).callWith!(env, params, values);
      },
    });
    for (let i = 0; i < 300; i++) env.callUser(name, args.map((v, k) => (k === 0 ? i / 100 : v)));
    const xs = Float64Array.from({ length: 1000 }, (_, i) => -3 + i / 150);
    const out = new Float64Array(xs.length);
    // Set while the samples are taken at once, so that an error there is told from one in the loop.
    let at_once = true;
    try {
      at_once = lang.sampleFunction(env, name, args, 0, xs, out);
      if (!at_once) {
        xs.forEach((x, i) => {
          out[i] = env.callUser(name, [x, ...args.slice(1)]) as number;
        });
      }
    } catch (e) {
      return { at_once, result: (e as Error).message, over: base.steps > stepLimit };
    }
    return { at_once, result: [...out].map((v) => String(v)).join(" "), steps: base.steps };
  }

  it.each([
    [["f(x) = x^2 + sin(x) / x"], "f", [0], Infinity],
    [["g(x) = 2x + a", "f(x) = g(x) + g(x / 2)"], "f", [0], Infinity],
    [["h(x) = sin(3x) exp(-x^2 / 4)", "f(x) = h'(x) - h''(x)"], "f", [0], Infinity],
    [["f(x, y) = x y + y^2"], "f", [0, 1.5], Infinity],
    // The limit falls among the samples: the same message.
    [["g(x) = 2x + a", "f(x) = g(x) + g(x / 2)"], "f", [0], 600 + 2 * 500 + 1],
  ] as const)("as one at a time: %j, %s", async (definitions, name, args, limit) => {
    const closures = samples(await language(false), definitions, name, [...args], limit);
    const wasm = samples(await language(true), definitions, name, [...args], limit);
    expect(closures.at_once).toBe(false);
    expect(wasm.at_once).toBe(true);
    expect({ ...wasm, at_once: false }).toEqual(closures);
  });
});

describe("a figure's graphs", () => {
  it("draw the same with and without WebAssembly, through loops and sliders", async () => {
    const text = [
      "view x -3..3, y -3..3",
      "a = slider(1, 0, 2)",
      "k = 0",
      "g(x) = a sin(3x) + x^2 / 4",
      "h(x) = k g(x) - g'(x)",
      "graph g",
      "for k in range(3):",
      "  graph h",
      "c(t) = point(t, a t)",
      "graph(c, -1, 1)",
    ].join("\n");
    const frames = async (wasm: boolean) => {
      const lang = await language(wasm);
      const { compileFigure, parseFigure } = lang;
      const figure = compileFigure(parseFigure(text).ir);
      return [1, 1, 0.5, 2, 0.5].map((a) => figure.run({ a }));
    };
    const closures = await frames(false);
    expect(closures.every((f) => f.errors.length === 0 && f.shapes.length === 5)).toBe(true);
    expect(await frames(true)).toEqual(closures);
  });
});
