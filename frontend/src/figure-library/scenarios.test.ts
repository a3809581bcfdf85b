import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { normaliseScenarioParams, scenarioById } from ".";
import { svd2 } from "./scenarios/linear-algebra";

const build = (id: string, given: Record<string, string>) => {
  const s = scenarioById(id)!;
  return s.build(normaliseScenarioParams(s, given));
};

describe("messages for options that cannot be drawn", () => {
  test.each([
    ["linear_map_2d", { preset: "custom", A: "1 2 3" }, "A takes four numbers a b c d, for [[a, b], [c, d]]"],
    ["svd", { preset: "custom", A: "1 2 x 4" }, "A takes four numbers a b c d, for [[a, b], [c, d]]"],
    ["least_squares", { data: "custom", points: "0 1; 1 2" }, 'points takes 3 to 10 pairs "x y", separated by semicolons'],
    ["least_squares", { data: "custom", points: "0 1; 1 2 3; 4 5" }, 'points takes 3 to 10 pairs "x y", separated by semicolons'],
    ["gram_schmidt", { vectors: "1 0 0; 0 1 0; 1 1 0" }, "the three vectors must be independent (they lie in a plane)"],
    ["gram_schmidt", { vectors: "1 0 0; 0 1 0" }, 'vectors takes three vectors "x y z; x y z; x y z"'],
    ["quadratic_form", { preset: "custom", abc: "1 2" }, "abc takes three numbers a b c"],
    ["sequence_convergence", { preset: "custom", limit: "ln(0) - ln(0)" }, "the limit must be a number"],
    ["fourier_series", { wave: "custom", f: "sqrt(x)" }, "f must be finite on (−π, π]"],
    ["quadrature", { integrand: "custom", a: "2", b: "1" }, "the integral needs a < b"],
    ["interpolation", { function: "custom", f: "ln(x)", a: "-1", b: "1" }, "f must be finite on [a, b]"],
    ["newton_method", { problem: "custom", f: "x^2 + 1", method: "bisection" }, "f has no root in this view"],
    ["function_graph", { from: "1", to: "1" }, "the view needs from < to"],
  ])("%s with %j: %s", (id, given, message) => {
    expect(() => build(id, given)).toThrow(message);
  });
});

describe("the singular value decomposition in closed form", () => {
  test("U Σ Vᵀ gives A back, with σ₁ ≥ σ₂ ≥ 0", () => {
    const entry = fc.double({ min: -5, max: 5, noNaN: true });
    fc.assert(
      fc.property(fc.tuple(entry, entry, entry, entry), (A) => {
        const { theta, phi, s1, s2, sign } = svd2(A);
        const rot = (t: number) => [Math.cos(t), -Math.sin(t), Math.sin(t), Math.cos(t)];
        const [p, q, r, s] = rot(phi);
        const [e, f, g, h] = rot(theta);
        // U · diag(s1, sign s2) · Vᵀ with U = Rot(φ), Vᵀ = Rot(θ).
        const d2 = sign * s2;
        const back = [p! * s1 * e! + q! * d2 * g!, p! * s1 * f! + q! * d2 * h!, r! * s1 * e! + s! * d2 * g!, r! * s1 * f! + s! * d2 * h!];
        back.forEach((x, i) => expect(x).toBeCloseTo(A[i]!, 9));
        expect(s1).toBeGreaterThanOrEqual(s2 - 1e-12);
        expect(s2).toBeGreaterThanOrEqual(0);
      }),
    );
  });
});

describe("Lagrange multipliers", () => {
  test("x + 2y on the unit circle is ±√5 at ±(1, 2)/√5", () => {
    const s = scenarioById("lagrange_multipliers")!;
    const text = s.facts!(normaliseScenarioParams(s, {}));
    const rows = text.split("\n").map((line) => line.match(/-?\d+(\.\d+)?(e-?\d+)?/g)!.map(Number));
    expect(text.split("\n").map((line) => line.split(":")[0])).toEqual(["maximum", "minimum"]);
    const r5 = Math.sqrt(5);
    const expected = [
      [r5, 1 / r5, 2 / r5, r5 / 2],
      [-r5, -1 / r5, -2 / r5, -r5 / 2],
    ];
    rows.forEach((row, i) => row.forEach((x, j) => expect(x).toBeCloseTo(expected[i]![j]!, 10)));
  });

  test("a constraint that misses the view is refused; a curve without critical points says so", () => {
    const s = scenarioById("lagrange_multipliers")!;
    expect(() => s.build(normaliseScenarioParams(s, { problem: "custom", g: "x^2 + y^2 + 1" }))).toThrow("g = 0 does not cross this view");
    expect(s.facts!(normaliseScenarioParams(s, { problem: "custom", f: "1 + 0 * x", g: "x - 1" }))).toBe(
      "No constrained critical point of f = 1 + 0 * x on x - 1 = 0 in view.",
    );
  });
});

describe("names a fence's own lines may use", () => {
  test.each([
    ["riemann_sum", ["f(x) = ", "n = slider(", "S = ", "I = "]],
    ["secant_tangent", ["f(x) = ", "a = slider(", "b = slider(", "A = point(", "B = point(", "c = "]],
    ["function_graph", ["f(x) = ", "x0 = slider(", "P = point("]],
  ])("%s defines %j", (id, starts) => {
    const lines = build(id, {}).split("\n");
    for (const start of starts) expect(lines.some((l) => l.startsWith(start)), start).toBe(true);
  });
});
