import { describe, expect, test } from "vitest";
import { normaliseScenarioParams, scenarioById } from ".";
import oracles from "./fixtures/oracles.json";
import { c5, m6, m7, NOT_FINITE, p6 } from "./build-kit";
import { adaptiveIntegral, gaussLegendre, niceTicks, numericFunction, robustRange } from "./numeric";

const facts = (id: string, given: Record<string, string> = {}) => {
  const s = scenarioById(id)!;
  return s.facts!(normaliseScenarioParams(s, given));
};

describe("Gauss–Legendre rules", () => {
  test.each(Object.entries(oracles.gaussLegendre))("%s points agree with SymPy's", (n, rule) => {
    const { nodes, weights } = gaussLegendre(Number(n));
    // SymPy lists the nodes from the lowest; ours run from the highest.
    const ours = Array.from(nodes).reverse();
    const ourWeights = Array.from(weights).reverse();
    ours.forEach((x, i) => expect(x).toBeCloseTo(rule.nodes[i]!, 14));
    ourWeights.forEach((w, i) => expect(w).toBeCloseTo(rule.weights[i]!, 14));
  });
});

describe("integrals", () => {
  test.each(Object.entries(oracles.integrals))("%s: adaptive Gauss–Legendre and the quadrature facts agree with mpmath", (name, value) => {
    const text = facts("quadrature", { integrand: name });
    const stated = Number(/dx = (\S+) \(/.exec(text)![1]);
    expect(Math.abs(stated - value)).toBeLessThanOrEqual(1e-13 * (1 + Math.abs(value)));
  });

  test("values that are not finite count as 0", () => {
    expect(adaptiveIntegral(numericFunction("cond(x == 0.5, 1/0, 1)", ["x"]), 0, 1)).toBeCloseTo(1, 14);
  });
});

describe("facts", () => {
  test("the square wave's sine coefficients are 4/(πk) for odd k and 0 for even k", () => {
    const text = facts("fourier_series");
    for (let k = 1; k <= 8; k++) {
      const b = Number(new RegExp(`b${k} = (\\S+?)(;|$)`).exec(text)![1]);
      // The midpoint rule's error on a jump is of order 1/4096.
      expect(b).toBeCloseTo(k % 2 === 1 ? 4 / (Math.PI * k) : 0, 5);
    }
    expect(text).toMatch(/^Fourier coefficients of f\(x\) = sign\(x\) on \(−π, π\] \(midpoint rule, 4096 points\): a0 = /);
  });

  test.each([
    ["square_root_of_2", [Math.SQRT2]],
    ["cosine", [0.7390851332151607]],
    ["three_roots", [1]],
  ])("newton_method's %s finds %j", (problem, roots) => {
    const text = facts("newton_method", { problem });
    const found = text.split(": ")[1]!.split(", ").map(Number);
    expect(found).toHaveLength(roots.length);
    found.forEach((r, i) => expect(r).toBeCloseTo(roots[i]!, 15));
  });

  test("a function without a root on its interval has none", () => {
    expect(facts("newton_method", { problem: "custom", f: "x^2 + 1" })).toMatch(/: none$/);
  });
});

describe("sizing helpers", () => {
  test.each([
    [0, 1, [0, 0.2, 0.4, 0.6, 0.8, 1]],
    [-3, 7, [-2, 0, 2, 4, 6]],
    [0.1, 0.35, [0.1, 0.15, 0.2, 0.25, 0.3, 0.35]],
    [0, 12.5, [0, 2.5, 5, 7.5, 10, 12.5]],
  ])("ticks of %d..%d", (lo, hi, ticks) => {
    expect(niceTicks(lo, hi)).toEqual(ticks);
  });

  test("a robust range ignores the 2 % extremes and widens a flat one", () => {
    // 100 values 0..99 with the two lowest and two highest far out: 2..97 is kept.
    const values = [-1e9, -1e8, ...Array.from({ length: 96 }, (_, i) => i + 2), 1e8, 1e9, NaN];
    const [lo, hi] = robustRange(values);
    expect(lo).toBeCloseTo(2 - 0.08 * 95, 9);
    expect(hi).toBeCloseTo(97 + 0.08 * 95, 9);
    expect(robustRange([3, 3, 3])).toEqual([2 - 0.16, 4 + 0.16]);
    expect(robustRange([NaN])).toEqual([-1, 1]);
  });
});

describe("numbers written into figures", () => {
  test.each([
    [m7, 1 / 3, "0.3333333"],
    [m6, 1e-10, "0"],
    [m6, -2.5e-7, "-0.00000025"],
    [c5, Infinity, "1e9"],
    [c5, -Infinity, "-1e9"],
    [c5, 0.123456, "0.12346"],
    [p6, -0, "0"],
    [m7, 1.5e21, "1500000000000000000000"],
  ])("%o(%d) is %s", (write, v, text) => {
    expect(write(v)).toBe(text);
  });

  test.each([m7, m6, p6, c5])("%o never writes a value that is not a number", (write) => {
    // A non-finite value written as 0 would draw a false point at the origin.
    expect(() => write(NaN)).toThrow(NOT_FINITE);
    if (write !== c5) expect(() => write(Infinity)).toThrow(NOT_FINITE);
  });
});
