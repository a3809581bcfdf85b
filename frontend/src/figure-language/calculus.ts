/** Numeric calculus on an expression in x: roots, integrals and Riemann sums. */

export const SIMPSON_INTERVALS = 200;
export const ROOT_SCAN_STEPS = 400;
export const BISECTIONS = 60;
export const MAX_SUM_INTERVALS = 100_000;

export const CALCULUS_FUNCTIONS = ["root", "integral", "lsum", "rsum", "msum"] as const;
export type CalculusName = (typeof CALCULUS_FUNCTIONS)[number];

/** Where each sum samples inside its intervals. */
export const SUM_OFFSETS: Readonly<Record<"lsum" | "rsum" | "msum", number>> = { lsum: 0, rsum: 1, msum: 0.5 };

type Fn = (x: number) => number;

export function simpson(f: Fn, a: number, b: number): number {
  const h = (b - a) / SIMPSON_INTERVALS;
  let s = f(a) + f(b);
  for (let i = 1; i < SIMPSON_INTERVALS; i++) s += (i % 2 === 1 ? 4 : 2) * f(a + i * h);
  return (h / 3) * s;
}

export function sumIntervals(n: number): number {
  return Math.min(MAX_SUM_INTERVALS, Math.max(1, Math.round(n)));
}

export function riemannSum(f: Fn, a: number, b: number, n: number, offset: number): number {
  const d = (b - a) / n;
  let s = 0;
  for (let i = 0; i < n; i++) s += f(a + (i + offset) * d);
  return d * s;
}

const opposite = (p: number, q: number): boolean => (p < 0 && q > 0) || (p > 0 && q < 0);

/**
 * The k-th root from the left of [a, b] (the ends are put in order), or NaN.
 * A root that falls exactly on a scan point is counted once, at the step it
 * starts; one exactly at the right end is counted by the last step.
 */
export function findRoot(f: Fn, a: number, b: number, k: number): number {
  if (!(b > a)) [a, b] = [b, a];
  const step = (b - a) / ROOT_SCAN_STEPS;
  let count = 0;
  let x0 = a;
  let f0 = f(x0);
  for (let i = 0; i < ROOT_SCAN_STEPS; i++) {
    const x1 = i === ROOT_SCAN_STEPS - 1 ? b : a + (i + 1) * step;
    const f1 = f(x1);
    if (f0 === 0) {
      if (++count === k) return x0;
    } else if (Number.isFinite(f0) && Number.isFinite(f1)) {
      const last = i === ROOT_SCAN_STEPS - 1;
      if ((opposite(f0, f1) || (last && f1 === 0)) && ++count === k) return bisect(f, x0, x1, f0);
    }
    x0 = x1;
    f0 = f1;
  }
  return NaN;
}

function bisect(f: Fn, lo: number, hi: number, flo: number): number {
  for (let i = 0; i < BISECTIONS; i++) {
    const mid = (lo + hi) / 2;
    const fm = f(mid);
    if (fm === 0) return mid;
    if (fm < 0 === flo < 0) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2;
}
