import { describe, expect, it } from "vitest";
import { hyperbolicTiling, type Pair } from "./blocks-hyperbolic";

/** Hyperbolic distance in the Poincaré disc. */
const hyperbolic = (a: Pair, b: Pair) =>
  Math.acosh(1 + (2 * ((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2)) / ((1 - a[0] ** 2 - a[1] ** 2) * (1 - b[0] ** 2 - b[1] ** 2)));

describe("hyperbolic tilings", () => {
  it.each([[7, 3], [5, 4], [4, 5], [3, 7], [8, 8]])("{%s, %s}: every tile is a congruent copy of the central one", (p, q) => {
    const t = hyperbolicTiling(p, q, 60, 1e-4);
    expect(t.tiles).toHaveLength(60);
    const side = hyperbolic(t.center[0], t.center[1]);
    // The central p-gon's side is the one of {p, q}: cosh(s/2) = cos(π/p)/sin(π/q).
    expect(Math.cosh(side / 2)).toBeCloseTo(Math.cos(Math.PI / p) / Math.sin(Math.PI / q), 9);
    for (const tile of t.tiles) {
      expect(tile).toHaveLength(p);
      tile.forEach((z, k) => {
        expect(Math.hypot(...z)).toBeLessThan(1);
        expect(hyperbolic(z, tile[(k + 1) % p])).toBeCloseTo(side, 6);
      });
    }
    // Geodesics meet the unit circle at right angles: |c|² = r² + 1.
    for (const arc of t.arcs) expect(arc.center[0] ** 2 + arc.center[1] ** 2).toBeCloseTo(arc.radius ** 2 + 1, 6);
    for (const arc of t.arcs) expect(Math.abs(arc.sweep)).toBeLessThanOrEqual(Math.PI);
  });

  it("stops at tiles smaller than asked, and sends the tiling to the half-plane with half-circles on the real axis", () => {
    const small = hyperbolicTiling(7, 3, 5000, 0.2);
    expect(small.tiles.length).toBeLessThan(200);
    const half = hyperbolicTiling(7, 3, 40, 1e-4, { maxX: 4, maxY: 6 });
    for (const arc of half.arcs) expect(arc.center[1]).toBe(0);
    for (const tile of half.tiles) for (const w of tile) expect(w[1]).toBeGreaterThan(0);
    for (const [a, b] of [...half.segments]) expect(Math.max(Math.abs(a[0]), Math.abs(b[0]))).toBeLessThanOrEqual(4);
  });

  it.each([[4, 4], [3, 6], [6, 3], [2, 9], [3.5, 7]])("{%s, %s} is not hyperbolic", (p, q) => {
    expect(() => hyperbolicTiling(p, q, 10, 0.01)).toThrow(`{${p}, ${q}} is not hyperbolic: it needs (p − 2)(q − 2) > 4`);
  });
});
