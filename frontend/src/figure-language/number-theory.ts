/**
 * Number theory for figures and producers: the sieve, factorisation by
 * trial division, extended Euclid, modular inverses, modular powers in exact
 * integers, and the geometric Euclidean algorithm on a rectangle.
 */
import { FigureError } from "./errors";

/** Largest n the sieve takes: a bit more than the figures ask for, and quick. */
export const SIEVE_LIMIT = 10_000_000;

/** isPrime[k] for k = 0 ... n, by the sieve of Eratosthenes. */
export function sieve(n: number): Uint8Array {
  if (!Number.isInteger(n) || n < 0 || n > SIEVE_LIMIT) throw new FigureError(`the sieve takes a whole number from 0 to ${SIEVE_LIMIT}`);
  const isPrime = new Uint8Array(n + 1).fill(1);
  isPrime[0] = 0;
  if (n >= 1) isPrime[1] = 0;
  for (let p = 2; p * p <= n; p++) if (isPrime[p]) for (let q = p * p; q <= n; q += p) isPrime[q] = 0;
  return isPrime;
}

/** The primes up to n. */
export function primesUpTo(n: number): number[] {
  const isPrime = sieve(n);
  const out: number[] = [];
  for (let k = 2; k <= n; k++) if (isPrime[k]) out.push(k);
  return out;
}

export function isPrime(n: number): boolean {
  if (!Number.isSafeInteger(n) || n < 2) return false;
  for (let d = 2; d * d <= n; d++) if (n % d === 0) return false;
  return true;
}

/** The least prime at or above x. */
export function nextPrime(x: number): number {
  let n = Math.max(2, Math.ceil(x));
  while (!isPrime(n)) n++;
  return n;
}

/** n as (prime, exponent) pairs, smallest prime first; 1 has none. */
export function factorise(n: number): [number, number][] {
  if (!Number.isSafeInteger(n) || n < 1) throw new FigureError("factorisation takes a whole number of at least 1");
  const out: [number, number][] = [];
  let m = n;
  for (let p = 2; p * p <= m; p++) {
    if (m % p !== 0) continue;
    let e = 0;
    while (m % p === 0) {
      m /= p;
      e++;
    }
    out.push([p, e]);
  }
  if (m > 1) out.push([m, 1]);
  return out;
}

/** g = gcd(a, b) with a·x + b·y = g. */
export function extendedEuclid(a: bigint, b: bigint): { g: bigint; x: bigint; y: bigint } {
  let [r0, r1] = [a, b];
  let [x0, x1] = [1n, 0n];
  let [y0, y1] = [0n, 1n];
  while (r1 !== 0n) {
    const q = r0 / r1;
    [r0, r1] = [r1, r0 - q * r1];
    [x0, x1] = [x1, x0 - q * x1];
    [y0, y1] = [y1, y0 - q * y1];
  }
  if (r0 < 0n) return { g: -r0, x: -x0, y: -y0 };
  return { g: r0, x: x0, y: y0 };
}

const mod = (a: bigint, m: bigint) => ((a % m) + m) % m;

/** The inverse of a modulo m, in 0 ... m - 1. */
export function modInverse(a: bigint, m: bigint): bigint {
  const { g, x } = extendedEuclid(mod(a, m), m);
  if (g !== 1n) throw new FigureError(`${a} has no inverse mod ${m}`);
  return mod(x, m);
}

/** b^e mod m by square-and-multiply, in exact integers (e ≥ 0, m ≥ 1). */
export function modPow(b: bigint, e: bigint, m: bigint): bigint {
  if (m === 1n) return 0n;
  let result = 1n;
  let base = mod(b, m);
  let k = e;
  while (k > 0n) {
    if (k & 1n) result = (result * base) % m;
    base = (base * base) % m;
    k >>= 1n;
  }
  return result;
}

export interface EuclidSquare {
  readonly x: number;
  readonly y: number;
  readonly size: number;
}

/**
 * The geometric Euclidean algorithm: a w × h rectangle cut into the largest
 * squares that fit, again and again on what is left. `quotients` counts the
 * squares of each size; it stops after `maxQuotients` sizes or 400 squares,
 * or when nothing is left.
 */
export function geometricEuclid(w: number, h: number, maxQuotients = 12): { squares: EuclidSquare[]; quotients: number[] } {
  if (!(w > 0 && h > 0 && Number.isFinite(w) && Number.isFinite(h))) throw new FigureError("the rectangle needs a positive width and height");
  const squares: EuclidSquare[] = [];
  const quotients: number[] = [];
  const tiny = 1e-9 * Math.max(w, h);
  let [x, y, W, H] = [0, 0, w, h];
  while (W > tiny && H > tiny && quotients.length < maxQuotients && squares.length < 400) {
    const side = Math.min(W, H);
    const along = W >= H; // the squares go along x when the rectangle is wide
    let q = 0;
    while ((along ? W : H) >= side - tiny && squares.length < 400) {
      squares.push({ x, y, size: side });
      q++;
      if (along) {
        x += side;
        W -= side;
      } else {
        y += side;
        H -= side;
      }
    }
    quotients.push(q);
  }
  return { squares, quotients };
}
