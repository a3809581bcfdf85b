import { describe, expect, it } from "vitest";
import { seededRandom } from "./blocks-random";
import { bareissDeterminant, knotDiagram, knotSummary, rankMod3 } from "./knots";

const KNOTS: [string, string, number, number, number][] = [
  // name, curve, crossings in this drawing, determinant, 3-colourings
  ["a circle", "cos(t), sin(t), 0", 0, 1, 3],
  ["the trefoil as the (2, 3) torus knot", "(2 + cos(3 t)) cos(2 t), (2 + cos(3 t)) sin(2 t), sin(3 t)", 3, 3, 9],
  ["the figure-eight knot", "(2 + cos(2 t)) cos(3 t), (2 + cos(2 t)) sin(3 t), sin(4 t)", 4, 5, 3],
  ["the (2, 5) torus knot", "(2 + cos(5 t)) cos(2 t), (2 + cos(5 t)) sin(2 t), sin(5 t)", 5, 5, 3],
  ["the knot 5₂ as a Lissajous knot", "cos(2 t + 0.2), cos(3 t + 0.7), cos(7 t)", 7, 7, 3],
];

describe("knot diagrams", () => {
  it.each(KNOTS)("%s: its crossings, determinant and colourings", (_, curve, crossings, determinant, colourings) => {
    const d = knotDiagram(curve);
    expect(d.crossings).toHaveLength(crossings);
    expect(d.determinant).toBe(determinant);
    expect(d.colourings).toBe(colourings);
    const arcs = Math.max(crossings, 1);
    expect(d.arcs).toHaveLength(arcs);
    d.crossings.forEach((c, k) => {
      expect(c.under).toEqual([k === 0 ? crossings : k, k + 1]);
      expect(c.over).toBeGreaterThanOrEqual(1);
      expect(c.over).toBeLessThanOrEqual(arcs);
    });
    for (const arc of d.arcs) expect(Math.hypot(...arc.side)).toBeCloseTo(1, 12);
    if (crossings > 0) {
      expect(d.gap).toBeGreaterThan(0.5);
      expect(d.angle).toBeGreaterThan(0);
      // No label sits on a crossing.
      for (const arc of d.arcs) for (const c of d.crossings) expect(Math.hypot(arc.mid[0] - c.at[0], arc.mid[1] - c.at[1])).toBeGreaterThan(0.1);
    }
    expect(knotDiagram(curve)).toEqual(d);
  });

  it("writes its summary", () => {
    expect(knotSummary(knotDiagram(KNOTS[1][1]))).toBe(
      [
        "The diagram, computed from the curve seen from above. Arcs run from one under-pass to the next and are numbered along the curve, as the figure labels them.",
        "- 3 crossings, 3 arcs.",
        "- At each crossing, arc over (arcs beneath): 1: 2 over (3, 1); 2: 3 over (1, 2); 3: 1 over (2, 3).",
        "- Colouring relations, mod 3: 2x2 ≡ x3 + x1, 2x3 ≡ x1 + x2, 2x1 ≡ x2 + x3.",
        "- Determinant 3 (|det| of the colouring matrix without its first row and column; a knot invariant).",
        "- 3-colourings: 9, 6 of them not constant: tricolourable.",
      ].join("\n"),
    );
    expect(knotSummary(knotDiagram(KNOTS[0][1]))).toBe(
      [
        "The diagram, computed from the curve seen from above. Arcs run from one under-pass to the next and are numbered along the curve, as the figure labels them.",
        "- 0 crossings, 1 arc.",
        "- Determinant 1 (|det| of the colouring matrix without its first row and column; a knot invariant).",
        "- 3-colourings: 3, all constant: not tricolourable.",
      ].join("\n"),
    );
  });

  it.each<[string, string]>([
    ["sin(t), sin(2 t), 0", "the curve meets itself in space: it is not a knot"],
    ["cos(t), sin(t)", "point(cos(t), sin(t)) is not a point"],
    ["cos(t), sin(t), ln(cos(t))", "point(cos(t), sin(t), ln(cos(t))) is not a point"],
    ["cos(t), sin(t), a", '"a" is not known in "point(cos(t), sin(t), a)": it may use only t'],
  ])("refuses %s", (curve, message) => {
    expect(() => knotDiagram(curve)).toThrow(message);
  });
});

describe("the determinant and the rank mod 3", () => {
  /** Cofactor expansion along the first row: slow, plain, independent. */
  const cofactor = (m: number[][]): number =>
    m.length === 0 ? 1 : m[0].reduce((sum, v, j) => sum + (j % 2 ? -1 : 1) * v * cofactor(m.slice(1).map((r) => r.filter((_, c) => c !== j))), 0);
  /** Counts the vectors mod 3 the matrix sends to zero: 3^(n - rank). */
  const kernel = (m: number[][]): number => {
    const n = m[0].length;
    let zero = 0;
    for (let code = 0; code < 3 ** n; code++) {
      const x = Array.from({ length: n }, (_, i) => Math.floor(code / 3 ** i) % 3);
      if (m.every((row) => row.reduce((s, v, i) => s + v * x[i], 0) % 3 === 0)) zero++;
    }
    return zero;
  };
  it("agree with cofactor expansion and with counting the kernel, on random integer matrices", () => {
    const draw = seededRandom(23);
    for (let trial = 0; trial < 200; trial++) {
      const n = 1 + Math.floor(draw() * 6);
      const m = Array.from({ length: n }, () => Array.from({ length: n }, () => Math.floor(draw() * 7) - 3));
      if (trial % 5 === 0) m[n - 1] = [...m[0]]; // singular
      expect(Number(bareissDeterminant(m))).toBe(cofactor(m));
      expect(3 ** (n - rankMod3(m))).toBe(kernel(m));
    }
  });
});
