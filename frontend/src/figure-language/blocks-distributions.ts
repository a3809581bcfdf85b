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
  const distance = normalDistance(count);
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
    out.push({ n, bars: counts.map((c, b) => ({ left: -4 + b * width, width, height: c / (count * width) })), ks: distance(z) });
  }
  return out;
}

/**
 * The Kolmogorov–Smirnov distance sup |F − Φ| of up to `most` numbers from
 * the normal law: the largest of (i + 1)/N − Φ(xᵢ) and Φ(xᵢ) − i/N over the
 * numbers sorted, NaN when one of them is NaN.
 *
 * The sums of a simulation are measured again for every count of draws, so
 * instead of sorting them all and evaluating Φ at each, the numbers are
 * counted into narrow cells of z (1/512 wide over [−8, 8], and one cell on
 * each side beyond). A cell's numbers hold known ranks and Φ lies between its
 * values at the cell's edges, which bounds every term the cell can give; only
 * the cells whose bound passes the largest term found so far are sorted and
 * evaluated. Cells follow the numbers' order, so the ranks, and the result,
 * are exactly those of the full sort.
 */
export function normalDistance(most: number): (values: Float64Array) => number {
  const PER_UNIT = 512;
  const CELLS = 16 * PER_UNIT + 2;
  // Φ as computed may step back by a few units in the last place, and a
  // number may sit that far past its cell's edge: the bounds allow for both.
  const SLACK = 1e-9;
  const edge = new Float64Array(CELLS - 1);
  for (let k = 0; k < edge.length; k++) edge[k] = normalCdf(-8 + k / PER_UNIT);
  const cellOf = new Uint16Array(most);
  const start = new Uint32Array(CELLS + 1);
  const fill = new Uint32Array(CELLS);
  const bounds = new Float64Array(CELLS);
  const grouped = new Float64Array(most);
  return (values) => {
    const count = values.length;
    if (count > most) throw new RangeError(`${count} numbers given to a measure of ${most}`);
    start.fill(0);
    for (let i = 0; i < count; i++) {
      const x = values[i]!;
      if (x !== x) return NaN;
      let k = Math.floor((x + 8) * PER_UNIT) + 1;
      if (!(k >= 0)) k = 0;
      else if (k > CELLS - 1) k = CELLS - 1;
      cellOf[i] = k;
      start[k + 1]!++;
    }
    for (let k = 1; k <= CELLS; k++) start[k]! += start[k - 1]!;
    fill.set(start.subarray(0, CELLS));
    for (let i = 0; i < count; i++) grouped[fill[cellOf[i]!]!++] = values[i]!;
    // Each cell's largest possible term, from its lowest and highest possible Φ;
    // the most promising cell is measured first, so that most others can be passed over.
    let best = -1;
    for (let k = 0; k < CELLS; k++) {
      const [from, to] = [start[k]!, start[k + 1]!];
      if (from === to) {
        bounds[k] = -Infinity;
        continue;
      }
      const low = k === 0 ? 0 : edge[k - 1]! - SLACK;
      const high = k === CELLS - 1 ? 1 + SLACK : edge[k]! + SLACK;
      bounds[k] = Math.max(to / count - low, high - from / count);
      if (best < 0 || bounds[k]! > bounds[best]!) best = k;
    }
    if (best < 0) return 0;
    let ks = 0;
    const measure = (k: number): void => {
      const from = start[k]!;
      const to = start[k + 1]!;
      for (let i = from + 1; i < to; i++) {
        const x = grouped[i]!;
        let j = i;
        while (j > from && grouped[j - 1]! > x) {
          grouped[j] = grouped[j - 1]!;
          j--;
        }
        grouped[j] = x;
      }
      for (let i = from; i < to; i++) {
        const phi = normalCdf(grouped[i]!);
        ks = Math.max(ks, (i + 1) / count - phi, phi - i / count);
      }
    };
    measure(best);
    for (let k = 0; k < CELLS; k++) if (k !== best && bounds[k]! > ks) measure(k);
    return ks;
  };
}
