/**
 * Distributions for figures: erf and the normal distribution function Φ,
 * and the central limit theorem shown on sums of n draws, exactly for a
 * distribution given by its probability table, by simulation otherwise.
 */
import { seededRandom } from "./blocks-random";
import { FigureError } from "./errors";

/**
 * erf by its rational approximation for every argument (absolute error
 * below 1.5e-7): one formula, so Φ is smooth where figures zoom in.
 */
export function erfApprox(u: number): number {
  const s = 1 / (1 + 0.3275911 * Math.abs(u));
  const poly = s * (0.254829592 + s * (-0.284496736 + s * (1.421413741 + s * (-1.453152027 + s * 1.061405429))));
  return Math.sign(u) * (1 - poly * Math.exp(-u * u));
}

/** Φ(x) = ½(1 + erf(x/√2)). */
export function normalCdf(x: number): number {
  return 0.5 * (1 + erfApprox(x / Math.SQRT2));
}

export interface SumBars {
  /** The number of draws summed. */
  readonly n: number;
  /** Bars over the standardised sum: left edge, width, height (a density). */
  readonly bars: { readonly left: number; readonly width: number; readonly height: number }[];
  /** The Kolmogorov–Smirnov distance between the standardised sum and Φ. */
  readonly ks: number;
}

export const CLT_LIMITS = { draws: 200, outcomes: 64, sums: 100000, work: 10_000_000 } as const;

function checkDraws(maxN: number): void {
  if (!Number.isInteger(maxN) || maxN < 1 || maxN > CLT_LIMITS.draws) {
    throw new FigureError(`the number of draws should be a whole number from 1 to ${CLT_LIMITS.draws}`);
  }
}

/**
 * For n = 1 … maxN, the exact distribution of the standardised sum of n
 * draws from the table (outcome offset + k with probability table[k]), as
 * bars of width 1/(σ√n) within 4.2 standard units and above 1e-6.
 */
export function exactSums(table: readonly number[], offset: number, maxN: number): SumBars[] {
  checkDraws(maxN);
  if (table.length < 1 || table.length > CLT_LIMITS.outcomes || table.some((p) => !(p >= 0 && p < Infinity))) {
    throw new FigureError(`a probability table has 1 to ${CLT_LIMITS.outcomes} non-negative numbers`);
  }
  const total = table.reduce((a, b) => a + b, 0);
  if (!(total > 0)) throw new FigureError("a probability table must not be all zero");
  const p = table.map((v) => v / total);
  const mean = p.reduce((s, q, k) => s + q * (offset + k), 0);
  const variance = p.reduce((s, q, k) => s + q * (offset + k - mean) ** 2, 0);
  if (!(variance > 0)) throw new FigureError("a distribution with one outcome has no spread to standardise");
  const sigma = Math.sqrt(variance);
  const out: SumBars[] = [];
  let dist = [1];
  for (let n = 1; n <= maxN; n++) {
    const next = new Array<number>(dist.length + p.length - 1).fill(0);
    dist.forEach((a, i) => p.forEach((b, k) => (next[i + k] += a * b)));
    dist = next;
    const scale = sigma * Math.sqrt(n);
    const width = 1 / scale;
    const bars: SumBars["bars"][number][] = [];
    let cdf = 0;
    let ks = 0;
    dist.forEach((q, i) => {
      const z = (n * offset + i - n * mean) / scale;
      const phi = normalCdf(z);
      ks = Math.max(ks, Math.abs(cdf - phi));
      cdf += q;
      ks = Math.max(ks, Math.abs(cdf - phi));
      if (q > 1e-6 && Math.abs(z) <= 4.2) bars.push({ left: z - width / 2, width, height: q * scale });
    });
    out.push({ n, bars, ks });
  }
  return out;
}

/**
 * The same by simulation: `count` sums, each growing by one draw per n
 * (draws from `draw` fed by the generator seeded with `seed`), standardised
 * by the given mean and standard deviation, in `bins` bins over [-4, 4].
 */
export function simulatedSums(
  draw: (uniform: () => number) => number,
  mean: number,
  sd: number,
  options: { maxN: number; count: number; bins: number; seed: number },
): SumBars[] {
  const { maxN, count, bins, seed } = options;
  checkDraws(maxN);
  if (!Number.isInteger(count) || count < 1 || count > CLT_LIMITS.sums || count * maxN > CLT_LIMITS.work) {
    throw new FigureError(`the number of sums should be a whole number from 1 to ${CLT_LIMITS.sums}, with at most ${CLT_LIMITS.work} draws in all`);
  }
  if (!Number.isInteger(bins) || bins < 1 || bins > 400) throw new FigureError("the number of bins should be a whole number from 1 to 400");
  if (!(sd > 0)) throw new FigureError("a distribution with one outcome has no spread to standardise");
  const rand = seededRandom(seed);
  const sums = new Float64Array(count);
  const z = new Float64Array(count);
  const width = 8 / bins;
  const out: SumBars[] = [];
  for (let n = 1; n <= maxN; n++) {
    const scale = sd * Math.sqrt(n);
    const counts = new Array<number>(bins).fill(0);
    for (let j = 0; j < count; j++) {
      sums[j] += draw(rand);
      z[j] = (sums[j] - n * mean) / scale;
      const b = Math.floor((z[j] + 4) / width);
      if (b >= 0 && b < bins) counts[b]++;
    }
    const sorted = Float64Array.from(z).sort();
    let ks = 0;
    sorted.forEach((v, i) => {
      const phi = normalCdf(v);
      ks = Math.max(ks, (i + 1) / count - phi, phi - i / count);
    });
    out.push({ n, bars: counts.map((c, b) => ({ left: -4 + b * width, width, height: c / (count * width) })), ks });
  }
  return out;
}
