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
  const sorted = new Float64Array(count);
  const sort = numberSorter(count);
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
    sorted.set(z);
    sort(sorted);
    let ks = 0;
    for (let i = 0; i < count; i++) {
      const phi = normalCdf(sorted[i]!);
      ks = Math.max(ks, (i + 1) / count - phi, phi - i / count);
    }
    out.push({ n, bars: counts.map((c, b) => ({ left: -4 + b * width, width, height: c / (count * width) })), ks });
  }
  return out;
}

/**
 * Sorts the numbers in place into the order Float64Array's own sort gives
 * (NaN last, -0 before 0), about twice as fast for the tens of thousands of
 * sums above: a radix sort on the high 32 bits of each number, with equal
 * high words put in order by their low words. An array holding a NaN goes to
 * the built-in sort.
 */
export function sortNumbers(values: Float64Array): Float64Array {
  return numberSorter(values.length)(values);
}

/**
 * sortNumbers for arrays of up to `most` numbers, its working arrays made once:
 * the simulated sums are sorted again for every count of draws.
 */
export function numberSorter(most: number): (values: Float64Array) => Float64Array {
  const little = new Uint8Array(new Float64Array([-0]).buffer)[7] === 0x80;
  const [LO, HI] = little ? [0, 1] : [1, 0];
  const keys = [new Uint32Array(most), new Uint32Array(most), new Uint32Array(most), new Uint32Array(most)] as const;
  const counts = new Uint32Array(2048);
  return (values) => {
    const n = values.length;
    if (n > most) throw new RangeError(`${n} numbers given to a sorter of ${most}`);
    const words = new Uint32Array(values.buffer, values.byteOffset, 2 * n);
    // Keys whose unsigned order is the numbers' order: a negative number's bits all flipped, the others' sign bit set.
    let [hi, lo, hiOut, loOut] = keys;
    for (let i = 0; i < n; i++) {
      const h = words[2 * i + HI]!;
      const l = words[2 * i + LO]!;
      if ((h & 0x7ff00000) === 0x7ff00000 && ((h & 0xfffff) !== 0 || l !== 0)) return values.sort();
      if (h >>> 31) {
        hi[i] = ~h >>> 0;
        lo[i] = ~l >>> 0;
      } else {
        hi[i] = (h | 0x80000000) >>> 0;
        lo[i] = l;
      }
    }
    for (const [shift, mask] of [[0, 0x7ff], [11, 0x7ff], [22, 0x3ff]] as const) {
      counts.fill(0);
      for (let i = 0; i < n; i++) counts[(hi[i]! >>> shift) & mask]!++;
      let sum = 0;
      for (let d = 0; d <= mask; d++) {
        const c = counts[d]!;
        counts[d] = sum;
        sum += c;
      }
      for (let i = 0; i < n; i++) {
        const at = counts[(hi[i]! >>> shift) & mask]!++;
        hiOut[at] = hi[i]!;
        loOut[at] = lo[i]!;
      }
      [hi, hiOut] = [hiOut, hi];
      [lo, loOut] = [loOut, lo];
    }
    for (let i = 1; i < n; i++) {
      const [h, l] = [hi[i]!, lo[i]!];
      if (h !== hi[i - 1] || l >= lo[i - 1]!) continue;
      let j = i;
      while (j > 0 && hi[j - 1] === h && lo[j - 1]! > l) {
        lo[j] = lo[j - 1]!;
        j--;
      }
      lo[j] = l;
    }
    for (let i = 0; i < n; i++) {
      const [h, l] = [hi[i]!, lo[i]!];
      if (h >>> 31) {
        words[2 * i + HI] = h & 0x7fffffff;
        words[2 * i + LO] = l;
      } else {
        words[2 * i + HI] = ~h >>> 0;
        words[2 * i + LO] = ~l >>> 0;
      }
    }
    return values;
  };
}
