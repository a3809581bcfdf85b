/**
 * Iterated maps x ↦ g(x, r): Lyapunov exponents along a range of r.
 */
import { realFormula } from "./blocks-real";
import { FigureError } from "./errors";

export const LYAPUNOV_MAX_WORK = 10_000_000;

/**
 * For `count` values of r evenly from r0 to r1: from `start`, `warm`
 * iterations, then the mean over `keep` iterations of ln max(1e-300, |g′(x)|),
 * g′ by central differences of step 1e-7·(1 + |x|). A value of r whose orbit
 * leaves the finite numbers is left out.
 */
export function lyapunovExponents(
  g: string,
  r0: number,
  r1: number,
  count: number,
  options: { start?: number; warm?: number; keep?: number } = {},
): [number, number][] {
  const { start = 0.5, warm = 300, keep = 600 } = options;
  if (!Number.isInteger(count) || count < 1 || !Number.isInteger(warm) || warm < 0 || !Number.isInteger(keep) || keep < 1) {
    throw new FigureError("the count, warm and keep iterations should be whole numbers, at least 1, 0 and 1");
  }
  if (count * (warm + 3 * keep) > LYAPUNOV_MAX_WORK) {
    throw new FigureError(`Lyapunov exponents take at most ${LYAPUNOV_MAX_WORK} steps in all (count × (warm + 3 keep))`);
  }
  const f = realFormula(g, ["x", "r"]);
  const out: [number, number][] = [];
  const at = [0, 0];
  const value = (x: number, r: number) => {
    at[0] = x;
    at[1] = r;
    return f.number(at);
  };
  for (let i = 0; i < count; i++) {
    const r = count === 1 ? r0 : r0 + ((r1 - r0) * i) / (count - 1);
    let x = start;
    for (let k = 0; k < warm && Number.isFinite(x); k++) x = value(x, r);
    let sum = 0;
    for (let k = 0; k < keep && Number.isFinite(x); k++) {
      const h = 1e-7 * (1 + Math.abs(x));
      const slope = (value(x + h, r) - value(x - h, r)) / (2 * h);
      sum += Math.log(Math.max(1e-300, Math.abs(slope)));
      x = value(x, r);
    }
    if (Number.isFinite(x) && Number.isFinite(sum)) out.push([r, sum / keep]);
  }
  return out;
}
