import { describe, expect, it } from "vitest";
import { pointCalls } from "./compile";
import type { CompiledBody, Environment } from "./environment";
import { testEnvironment } from "./test-support";
import type { Point, Value } from "./values";

/** An environment whose function calls evaluate the compiled bodies, as a frame's do. */
function frameLike(values: Record<string, Value>, functions: readonly string[]) {
  const base = testEnvironment({ values, functions, stepLimit: 1e9 });
  const env: Environment = Object.create(base, { callsBodies: { value: true } });
  const call = (name: string, args: readonly number[]) => {
    const fn = env.userFn(name)!;
    return (base.userFn(name) as unknown as { compiled: CompiledBody }).compiled.callWith!(env, fn.params, args) as Point;
  };
  return { env, steps: () => base.steps, call };
}

const ARGS: readonly (readonly number[])[] = [[0.5, -1], [2, 0.25], [-1.5, 3], [0, 0], [1e-3, -7]];

describe("a point-valued function made ready for many calls", () => {
  it.each([
    ["a field reading a name directly and through a function", ["h(s) = a * s", "V(x, y) = point(y, a * (1 - x^2) * y - h(x))"]],
    ["a field of three coordinates", ["V(x, y) = point(y - 0.1 * x, -a * x - y * y / 10, 100 * x * y + a)"]],
    ["a field whose coordinates call functions", ["q(t) = t + a", "V(x, y) = point(q(y) + q(x) * q(y), q(x) - q(y) * x * 2)"]],
    ["a field with a number, a name and a parameter for coordinates", ["V(x, y) = point(2.5, a, x * y - a)"]],
    ["a field with a parameter for its first coordinate", ["V(x, y) = point(y, -x - a * y)"]],
  ])("%s gives the numbers and counts the steps of callUser", (_, functions) => {
    const { env, steps, call } = frameLike({ a: 1.5 }, functions);
    // Called often enough to run hot.
    for (let i = 0; i < 300; i++) call("V", [i / 100, 1 - i / 200]);
    const ready = pointCalls(env, "V");
    expect(ready).toBeDefined();
    const out = new Float64Array(3);
    for (const args of ARGS) {
      const before = steps();
      const expected = call("V", args);
      const counted = steps() - before;
      ready!(args, out);
      expect(steps() - before).toBe(2 * counted);
      expect([...out]).toEqual([expected.x, expected.y, expected.z ?? 0]);
    }
  });

  it("gives each of two made with other numbers for a name its own numbers, called in turn", () => {
    const { env, call } = frameLike({ a: 1.5 }, ["q(t) = t * a", "V(x, y) = point(q(y) - x, a * (1 - x^2) * y - x)"]);
    for (let i = 0; i < 300; i++) call("V", [i / 100, 1]);
    const other: Environment = Object.create(env, { lookup: { value: (name: string) => (name === "a" ? -2 : env.lookup(name)) } });
    const [first, second] = [pointCalls(env, "V")!, pointCalls(other, "V")!];
    const out = new Float64Array(3);
    for (const args of ARGS) {
      for (const [ready, a] of [[first, 1.5], [second, -2]] as const) {
        ready(args, out);
        const [x, y] = args;
        expect([...out]).toEqual([y * a - x, a * (1 - x * x) * y - x, 0]);
      }
    }
  });

  it("is not made while a name the body reads is not a number, nor for a name that is no function", () => {
    const { env, call } = frameLike({ a: 1.5 }, ["V(x, y) = point(y, a * (1 - x^2) * y - x)"]);
    for (let i = 0; i < 300; i++) call("V", [i / 100, 1]);
    expect(pointCalls(env, "V")).toBeDefined();
    const pointA: Environment = Object.create(env, { lookup: { value: (name: string) => (name === "a" ? { x: 1, y: 2 } : env.lookup(name)) } });
    expect(pointCalls(pointA, "V")).toBeUndefined();
    expect(pointCalls(env, "W")).toBeUndefined();
  });

  it.each([
    ["without calls", ["D(u, s, i) = point(i + u * a, a * (i + 0.5) * cos(s), s * i - u)"], (u: number, s: number, i: number) => [i + u * 1.5, 1.5 * (i + 0.5) * Math.cos(s), s * i - u]],
    ["with calls", ["q(t) = t * t + 1", "D(u, s, i) = point(q(i + u) * s, q(i + 0.5 * u) * cos(s), q(s) * i - u)"], (u: number, s: number, i: number) => {
      const q = (t: number) => t * t + 1;
      return [q(i + u) * s, q(i + 0.5 * u) * Math.cos(s), q(s) * i - u];
    }],
    ["with calls that read a name", ["q(t) = t + a", "D(u, s, i) = point(q(i + u) * s, q(i + 0.5 * u) * cos(s), q(s) * i - u)"], (u: number, s: number, i: number) => {
      const q = (t: number) => t + 1.5;
      return [q(i + u) * s, q(i + 0.5 * u) * Math.cos(s), q(s) * i - u];
    }],
  ] as const)("whose coordinates each read three numbers gives, %s, the numbers of its body", (_, functions, expected) => {
    const { call } = frameLike({ a: 1.5 }, functions);
    // Called often enough to run hot.
    for (let i = 0; i < 300; i++) call("D", [i / 100, 1 - i / 200, i % 5]);
    for (const [u, s, i] of [[0.5, -1, 2], [0, 3, 0], [1e-3, -7, 4]] as const) {
      const p = call("D", [u, s, i]);
      const [x, y, z] = expected(u, s, i);
      expect(p.x).toBeCloseTo(x!, 12);
      expect(p.y).toBeCloseTo(y!, 12);
      expect(p.z).toBeCloseTo(z!, 12);
    }
  });
});
