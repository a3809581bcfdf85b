import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { erfApprox, exactSums, normalCdf, normalDistance, simulatedSums } from "./blocks-distributions";
import { seededRandom } from "./blocks-random";

describe("erf and Φ", () => {
  it.each([
    [0, 0],
    [0.1, 0.1124629160182849],
    [0.5, 0.5204998778130465],
    [1, 0.8427007929497149],
    [2, 0.9953222650189527],
    [-1.5, -0.9661051464753108],
    [6, 1],
  ])("erf(%s) is within 1.5e-7 of %s", (u, value) => {
    expect(Math.abs(erfApprox(u) - value)).toBeLessThan(1.5e-7);
  });

  it("Φ is a distribution function: 0.5 at 0, symmetric, and 0.975 at 1.96", () => {
    expect(normalCdf(0)).toBe(0.5);
    expect(normalCdf(1.959963984540054)).toBeCloseTo(0.975, 6);
    for (const x of [0.3, 1, 2.5]) expect(normalCdf(x) + normalCdf(-x)).toBeCloseTo(1, 12);
  });
});

describe("sums of n draws", () => {
  const choose = (n: number, k: number): number => (k === 0 ? 1 : (choose(n, k - 1) * (n - k + 1)) / k);

  it("are binomial for coin tosses, bar by bar, and their KS distance to Φ shrinks", () => {
    const sums = exactSums([1, 1], 0, 40);
    for (const { n, bars } of [sums[0], sums[9], sums[39]]) {
      const scale = 0.5 * Math.sqrt(n);
      for (const bar of bars) {
        const k = Math.round((bar.left + bar.width / 2) * scale + n / 2);
        expect(bar.height / scale).toBeCloseTo(choose(n, k) / 2 ** n, 12);
        expect(bar.width).toBeCloseTo(1 / scale, 12);
      }
    }
    // One toss: half the mass at z = -1, where Φ is 0.159, so the distance is Φ(1) − ½.
    expect(sums[0].ks).toBeCloseTo(normalCdf(1) - 0.5, 12);
    expect(sums[39].ks).toBeLessThan(sums[9].ks);
    expect(sums[39].ks).toBeLessThan(0.07);
  });

  it("keep only bars within 4.2 standard units and above 1e-6", () => {
    for (const { bars } of exactSums([1, 1, 1, 1, 1, 1], 1, 30)) {
      for (const bar of bars) {
        expect(Math.abs(bar.left + bar.width / 2)).toBeLessThanOrEqual(4.2);
        expect(bar.height * bar.width).toBeGreaterThan(1e-6);
      }
    }
  });

  it("by simulation, reproducibly, with densities that integrate to the share inside [-4, 4]", () => {
    const uniform = (rand: () => number) => rand();
    const options = { maxN: 12, count: 4000, bins: 40, seed: 3 };
    const sums = simulatedSums(uniform, 0.5, Math.sqrt(1 / 12), options);
    expect(simulatedSums(uniform, 0.5, Math.sqrt(1 / 12), options)).toEqual(sums);
    for (const { bars } of sums) expect(bars.reduce((s, b) => s + b.height * b.width, 0)).toBeCloseTo(1, 2);
    expect(sums[11].ks).toBeLessThan(0.03);
    expect(sums[0].ks).toBeGreaterThan(sums[11].ks);
  });

  it.each<[() => unknown, string]>([
    [() => exactSums([1, 1], 0, 201), "the number of draws should be a whole number from 1 to 200"],
    [() => exactSums([1, -1], 0, 2), "a probability table has 1 to 64 non-negative numbers"],
    [() => exactSums([0, 0], 0, 2), "a probability table must not be all zero"],
    [() => exactSums([1], 0, 2), "a distribution with one outcome has no spread to standardise"],
    [() => simulatedSums(() => 0, 0, 1, { maxN: 200, count: 60000, bins: 10, seed: 1 }), "with at most 10000000 draws in all"],
  ])("refuses %#", (call, message) => {
    expect(call).toThrow(message);
  });
});

describe("the distance of simulated sums to the normal", () => {
  // The plain way: every number sorted, Φ at each.
  const byFullSort = (xs: readonly number[]) => {
    const sorted = Float64Array.from(xs).sort();
    let ks = 0;
    sorted.forEach((x, i) => {
      const phi = normalCdf(x);
      ks = Math.max(ks, (i + 1) / sorted.length - phi, phi - i / sorted.length);
    });
    return ks;
  };
  const ours = (xs: readonly number[]) => normalDistance(Math.max(1, xs.length))(Float64Array.from(xs));
  // Numbers on the measuring cells' edges and one unit in the last place either side of them.
  const edges = [-8, -1, 0, 1 / 512, 1, 7 + 511 / 512, 8].flatMap((x) => [x, x + Math.abs(x) * Number.EPSILON + 5e-324, x - Math.abs(x) * Number.EPSILON - 5e-324]);
  const draws = (n: number, seed: number) => {
    const u = seededRandom(seed);
    return Array.from({ length: n }, () => u.gaussian() * 1.1 + 0.05);
  };

  it.each([
    ["nothing", []],
    ["one number", [0.3]],
    ["zeros of both signs", [0, -0, 0, -0, 1, -1]],
    ["infinities and numbers beyond ±8", [Infinity, -Infinity, 9, -9, 1e308, -1e308, 0]],
    ["numbers on the cells' edges", edges],
    ["ties filling one cell", [...Array(50).fill(0.25), -3, 3]],
    ["a thousand normal draws", draws(1000, 3)],
    ["twenty thousand draws, shifted", draws(20000, 8)],
  ])("matches the full sort on %s", (_, xs) => {
    expect(ours(xs as number[])).toBe(byFullSort(xs as number[]));
  });

  it("is NaN when a number is", () => {
    expect(ours([2, NaN, -1])).toBeNaN();
  });

  it("matches the full sort on any numbers, and on numbers crowded onto the edges", () => {
    const same = (xs: number[]) => ours(xs) === byFullSort(xs);
    fc.assert(fc.property(fc.array(fc.double({ noNaN: true }), { maxLength: 300 }), same), { numRuns: 300 });
    fc.assert(fc.property(fc.array(fc.integer({ min: -4200, max: 4200 }).map((k) => k / 512), { maxLength: 400 }), same), { numRuns: 200 });
    fc.assert(fc.property(fc.array(fc.double({ min: -3, max: 3, noNaN: true }), { minLength: 1, maxLength: 2000 }), same), { numRuns: 50 });
  });

  it("measures again with the same working arrays", () => {
    const measure = normalDistance(3000);
    for (const seed of [1, 2, 3]) {
      const xs = draws(1000 * seed, seed);
      expect(measure(Float64Array.from(xs))).toBe(byFullSort(xs));
    }
  });
});
