import { describe, expect, it } from "vitest";
import { seededRandom, seededRandomSpread } from "./blocks-random";
import { sixDigits } from "./blocks-numbers";
import table from "./fixtures/blocks/random-table.json";

const seedOf = (s: number | string) => (s === "NaN" ? NaN : Number(s));

describe("seeded random numbers", () => {
  it.each(table.map((row) => [String(row.seed), row] as const))(
    "seed %s draws what an independent 32-bit reading of the generator draws",
    (_, row) => {
      const plain = seededRandom(seedOf(row.seed));
      expect(Array.from({ length: 8 }, () => plain())).toEqual(row.plain);
      if (row.spread) {
        const spread = seededRandomSpread(seedOf(row.seed));
        expect(Array.from({ length: 8 }, () => spread())).toEqual(row.spread);
      }
      const normal = seededRandom(seedOf(row.seed));
      const g = Array.from({ length: 4 }, () => normal.gaussian());
      g.forEach((v, k) => expect(v).toBeCloseTo(row.gaussian[k], 12));
    },
  );

  it("draws uniformly in [0, 1) and normally by Box–Muller", () => {
    const draw = seededRandom(5);
    const n = 20000;
    const u = Array.from({ length: n }, () => draw());
    expect(Math.min(...u)).toBeGreaterThanOrEqual(0);
    expect(Math.max(...u)).toBeLessThan(1);
    expect(u.reduce((a, b) => a + b) / n).toBeCloseTo(0.5, 2);
    const g = Array.from({ length: n }, () => draw.gaussian());
    const mean = g.reduce((a, b) => a + b) / n;
    const variance = g.reduce((a, b) => a + (b - mean) ** 2, 0) / n;
    expect(Math.abs(mean)).toBeLessThan(0.03);
    expect(variance).toBeCloseTo(1, 1);
  });

  it("gives neighbouring seeds unrelated starts in the spread form, and never state 0", () => {
    expect(seededRandomSpread(0)()).toBe(seededRandomSpread(2 ** 32)());
    expect(seededRandomSpread(0)()).not.toBe(seededRandom(0)());
  });
});

describe("numbers in generated figure text", () => {
  it.each<[number, string]>([
    [0.1, "0.1"],
    [1 / 3, "0.333333"],
    [-2.5, "-2.5"],
    [1234567, "1234570"],
    [123456789e20, "1.23457e+28"],
    [2.5e-7, "2.5e-7"],
    [9e-10, "0"],
    [-9e-10, "0"],
    [NaN, "0"],
    [Infinity, "0"],
  ])("%s is written %s", (x, text) => {
    expect(sixDigits(x)).toBe(text);
  });
});
