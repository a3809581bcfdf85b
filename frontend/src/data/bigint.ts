// Whole-number helpers over native BigInt, with Lean's conventions for
// division: Euclid's rule (the remainder is never negative) and x / 0 = 0.

export function abs(a: bigint): bigint {
  return a < 0n ? -a : a;
}

export function gcd(a: bigint, b: bigint): bigint {
  a = abs(a);
  b = abs(b);
  while (b !== 0n) {
    const t = a % b;
    a = b;
    b = t;
  }
  return a;
}

/** gcd(a, b) = x·a + y·b. */
export function extendedGcd(a: bigint, b: bigint): { g: bigint; x: bigint; y: bigint } {
  let [oldR, r] = [a, b];
  let [oldS, s] = [1n, 0n];
  let [oldT, t] = [0n, 1n];
  while (r !== 0n) {
    const q = oldR / r;
    [oldR, r] = [r, oldR - q * r];
    [oldS, s] = [s, oldS - q * s];
    [oldT, t] = [t, oldT - q * t];
  }
  if (oldR < 0n) return { g: -oldR, x: -oldS, y: -oldT };
  return { g: oldR, x: oldS, y: oldT };
}

/** Euclidean quotient: a = q·b + r with 0 ≤ r < |b|; a / 0 = 0. */
export function euclidDiv(a: bigint, b: bigint): bigint {
  if (b === 0n) return 0n;
  const q = a / b; // truncates toward zero
  const r = a - q * b;
  if (r >= 0n) return q;
  return b > 0n ? q - 1n : q + 1n;
}

/** Euclidean remainder, never negative; a % 0 = a. */
export function euclidMod(a: bigint, b: bigint): bigint {
  if (b === 0n) return a;
  const r = a % b;
  return r < 0n ? r + abs(b) : r;
}

/** The residue of a in 0 … n−1 for n ≥ 1. */
export function reduce(a: bigint, n: bigint): bigint {
  const r = a % n;
  return r < 0n ? r + n : r;
}

export function powMod(base: bigint, exp: bigint, mod: bigint): bigint {
  if (mod === 1n) return 0n;
  let result = 1n;
  let b = reduce(base, mod);
  let e = exp;
  while (e > 0n) {
    if (e & 1n) result = (result * b) % mod;
    e >>= 1n;
    if (e > 0n) b = (b * b) % mod;
  }
  return result;
}

export function bitLength(a: bigint): number {
  a = abs(a);
  if (a === 0n) return 0;
  return a.toString(2).length;
}

/** Whole numbers longer than six digits grouped by threes, with the separator given. */
export function groupDigits(text: string, separator: string): string {
  const negative = text.startsWith("-");
  const digits = negative ? text.slice(1) : text;
  if (digits.length <= 6 || !/^\d+$/.test(digits)) return text;
  const head = digits.length % 3 || 3;
  const parts = [digits.slice(0, head)];
  for (let i = head; i < digits.length; i += 3) parts.push(digits.slice(i, i + 3));
  return (negative ? "-" : "") + parts.join(separator);
}
