/**
 * Least-squares polynomials for figures: Legendre polynomials by Bonnet's
 * recurrence, and a polynomial fitted to points in the Legendre basis with
 * a ridge term, solved by Householder QR.
 */
import { FigureError } from "./errors";

/** Highest degree fitted: beyond it the figures show noise, not a fit. */
export const FIT_MAX_DEGREE = 30;

/** P_n(x) by Bonnet's recurrence (k + 1) P_{k+1} = (2k + 1) x P_k − k P_{k−1}. */
export function legendre(n: number, x: number): number {
  let previous = 1;
  if (n === 0) return previous;
  let current = x;
  for (let k = 1; k < n; k++) [previous, current] = [current, ((2 * k + 1) * x * current - k * previous) / (k + 1)];
  return current;
}

/** The power-basis coefficients of P_0 … P_n (lowest power first), by the same recurrence. */
export function legendreCoefficients(n: number): number[][] {
  const out: number[][] = [[1], [0, 1]];
  for (let k = 1; k < n; k++) {
    const next = new Array<number>(k + 2).fill(0);
    out[k].forEach((c, j) => (next[j + 1] += ((2 * k + 1) * c) / (k + 1)));
    out[k - 1].forEach((c, j) => (next[j] -= (k * c) / (k + 1)));
    out.push(next);
  }
  return out.slice(0, n + 1);
}

/**
 * The polynomial of degree d nearest the points in least squares with the
 * ridge term λ‖c‖² on its Legendre coefficients (λ at least 1e-10), as
 * power-basis coefficients, lowest power first.
 */
export function fitPolynomial(points: readonly (readonly [number, number])[], degree: number, lambda: number): number[] {
  if (!Number.isInteger(degree) || degree < 0 || degree > FIT_MAX_DEGREE) {
    throw new FigureError(`the degree should be a whole number from 0 to ${FIT_MAX_DEGREE}`);
  }
  const columns = degree + 1;
  const ridge = Math.sqrt(Math.max(1e-10, Number.isFinite(lambda) ? lambda : 1e-10));
  // The rows of the points, then √λ·I: least squares on this taller system is the ridge problem.
  const rows = points.length + columns;
  const A = Array.from({ length: rows }, (_, i) =>
    Array.from({ length: columns }, (_, k) => (i < points.length ? legendre(k, points[i][0]) : i - points.length === k ? ridge : 0)),
  );
  const b = Array.from({ length: rows }, (_, i) => (i < points.length ? points[i][1] : 0));
  // Householder QR: reflect each column below the diagonal to zero, applying the same reflections to b.
  for (let k = 0; k < columns; k++) {
    let norm = 0;
    for (let i = k; i < rows; i++) norm += A[i][k] ** 2;
    norm = Math.sqrt(norm);
    if (norm === 0) continue;
    const alpha = A[k][k] > 0 ? -norm : norm;
    const v = new Array<number>(rows).fill(0);
    for (let i = k; i < rows; i++) v[i] = A[i][k];
    v[k] -= alpha;
    let vv = 0;
    for (let i = k; i < rows; i++) vv += v[i] * v[i];
    if (vv === 0) continue;
    for (let j = k; j < columns; j++) {
      let s = 0;
      for (let i = k; i < rows; i++) s += v[i] * A[i][j];
      s = (2 * s) / vv;
      for (let i = k; i < rows; i++) A[i][j] -= s * v[i];
    }
    let s = 0;
    for (let i = k; i < rows; i++) s += v[i] * b[i];
    s = (2 * s) / vv;
    for (let i = k; i < rows; i++) b[i] -= s * v[i];
  }
  const c = new Array<number>(columns).fill(0);
  for (let k = columns - 1; k >= 0; k--) {
    let s = b[k];
    for (let j = k + 1; j < columns; j++) s -= A[k][j] * c[j];
    c[k] = s / A[k][k];
  }
  const basis = legendreCoefficients(degree);
  const power = new Array<number>(columns).fill(0);
  c.forEach((ck, k) => basis[k].forEach((a, j) => (power[j] += ck * a)));
  return power;
}
