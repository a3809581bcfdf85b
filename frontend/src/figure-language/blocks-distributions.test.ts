import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { erfApprox, exactSums, normalCdf, simulatedSums, sortNumbers } from "./blocks-distributions";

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

describe("sorting the simulated sums", () => {
  const builtIn = (xs: readonly number[]) => [...Float64Array.from(xs).sort()];
  const ours = (xs: readonly number[]) => [...sortNumbers(Float64Array.from(xs))];
  // Numbers one unit in the last place apart share their high word: the low word must order them.
  const near = [1, 1 + Number.EPSILON, 1 + 2 * Number.EPSILON, 1 - Number.EPSILON / 2, -1, -1 - Number.EPSILON];

  it.each([
    ["nothing", []],
    ["one number", [3]],
    ["zeros of both signs", [0, -0, 0, -0, 1, -1]],
    ["infinities and the smallest numbers", [Infinity, -5e-324, 5e-324, -Infinity, 0, 1e308, -1e308]],
    ["neighbours in the last place", [...near, ...near.reverse()]],
    ["a NaN, which goes last", [2, NaN, -1, 0, NaN]],
    ["ties", [4, 1, 4, 1, 4, 2.5, 2.5]],
  ])("puts %s in the built-in sort's order", (_, xs) => {
    expect(ours(xs as number[])).toEqual(builtIn(xs as number[]));
    expect(ours(xs as number[]).map((x) => Object.is(x, -0))).toEqual(builtIn(xs as number[]).map((x) => Object.is(x, -0)));
  });

  it("agrees with the built-in sort on any numbers", () => {
    const same = (xs: number[]) => ours(xs).every((x, i) => Object.is(x, builtIn(xs)[i]));
    fc.assert(fc.property(fc.array(fc.double(), { maxLength: 300 }), same), { numRuns: 300 });
    fc.assert(fc.property(fc.array(fc.integer({ min: -20, max: 20 }).map((k) => k / 8), { maxLength: 300 }), same), { numRuns: 100 });
  });
});
