// Axis ticks: the multiples of a round step within a range.

/** The first of 1, 2, 5 and 10 times 10^floor(log10(span/8)) that reaches span/8. */
export function tickStep(span: number): number {
  const goal = span / 8;
  const base = 10 ** Math.floor(Math.log10(goal));
  for (const m of [1, 2, 5]) if (m * base >= goal) return m * base;
  return 10 * base;
}

const MAX_TICKS = 200;

/** Every multiple of the step within lo..hi, rounded to 10 decimals. */
export function tickValues(lo: number, hi: number): number[] {
  const span = hi - lo;
  if (!(span > 0) || !Number.isFinite(span)) return [];
  const step = tickStep(span);
  const out: number[] = [];
  for (let k = Math.ceil(lo / step - 1e-9); out.length < MAX_TICKS; k++) {
    const v = Number((k * step).toFixed(10));
    if (v > hi + step * 1e-9) break;
    out.push(v === 0 ? 0 : v);
  }
  return out;
}

/** A tick's label: six significant digits. */
export function tickLabel(v: number): string {
  return String(Number(v.toPrecision(6)));
}
