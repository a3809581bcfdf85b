/**
 * Elliptic curves y² = x³ + ax + b over ℤ/p: their points, found by trial,
 * and the group law with the slope of each addition, for figures that draw
 * the curve as a scatter of points and an addition as a line.
 */
import { FigureError } from "./errors";

/** A point of the curve; null is the point at infinity. */
export type CurvePoint = readonly [number, number] | null;

/** Largest modulus taken: the points are found by trial over every x. */
export const ELLIPTIC_MAX_P = 100_003;

const mod = (a: number, p: number) => ((a % p) + p) % p;

function checkModulus(p: number): void {
  let prime = Number.isInteger(p) && p >= 2 && p <= ELLIPTIC_MAX_P;
  for (let d = 2; prime && d * d <= p; d++) if (p % d === 0) prime = false;
  if (!prime) throw new FigureError(`the modulus p should be a prime from 2 to ${ELLIPTIC_MAX_P}`);
}

/** The affine points of y² = x³ + ax + b mod p, by x and then y (the point at infinity is not listed). */
export function ellipticPoints(a: number, b: number, p: number): [number, number][] {
  checkModulus(p);
  const roots = new Map<number, number[]>();
  for (let y = 0; y < p; y++) {
    const s = (y * y) % p;
    const list = roots.get(s);
    if (list) list.push(y);
    else roots.set(s, [y]);
  }
  const points: [number, number][] = [];
  for (let x = 0; x < p; x++) {
    // x³ in steps so that no product passes 2^53.
    const rhs = mod(((((x * x) % p) * x) % p) + mod(a, p) * x + mod(b, p), p);
    for (const y of roots.get(rhs) ?? []) points.push([x, y]);
  }
  return points;
}

/** b^e mod p for the inverses below, in plain numbers (p ≤ 100,003, so products stay exact). */
function power(b: number, e: number, p: number): number {
  let result = 1;
  b = mod(b, p);
  while (e > 0) {
    if (e & 1) result = (result * b) % p;
    b = (b * b) % p;
    e = Math.floor(e / 2);
  }
  return result;
}
const inverse = (v: number, p: number) => power(v, p - 2, p);

/**
 * P + Q on the curve with coefficient a mod p: the tangent slope
 * (3x² + a)/(2y) when doubling, the chord slope otherwise; a point and its
 * inverse give the point at infinity (and no slope).
 */
export function ellipticAdd(P: CurvePoint, Q: CurvePoint, a: number, p: number): { sum: CurvePoint; slope: number | null } {
  checkModulus(p);
  if (P === null) return { sum: Q, slope: null };
  if (Q === null) return { sum: P, slope: null };
  const [x1, y1] = P;
  const [x2, y2] = Q;
  if (x1 === x2 && mod(y1 + y2, p) === 0) return { sum: null, slope: null };
  const slope =
    x1 === x2 && y1 === y2
      ? (mod(3 * ((x1 * x1) % p) + a, p) * inverse(2 * y1, p)) % p
      : (mod(y2 - y1, p) * inverse(x2 - x1, p)) % p;
  const x3 = mod((slope * slope) % p - x1 - x2, p);
  const y3 = mod((slope * mod(x1 - x3, p)) % p - y1, p);
  return { sum: [x3, y3], slope };
}
