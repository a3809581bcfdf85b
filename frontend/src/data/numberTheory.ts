// Number theory on natural numbers, exact and bounded so that one call stays
// short enough for the page's thread.

import { abs, bitLength, gcd as bigGcd, powMod } from "./bigint";
import { DataError } from "./types";

const SMALL_PRIMES = [2n, 3n, 5n, 7n, 11n, 13n, 17n, 19n, 23n, 29n, 31n, 37n];

// Miller–Rabin with the first twelve primes as bases is exact only below
// 318,665,857,834,031,151,167,461 (that number itself, 399165290221 ×
// 798330580441, passes all twelve); adding 41 makes it exact below the bound.
const WITNESSES = [...SMALL_PRIMES, 41n];

/** The first number the thirteen bases no longer decide. */
export const PRIMALITY_BOUND = 3_317_044_064_679_887_385_961_981n;
const PRIMALITY_REFUSED = "primality is decided here below 3.3 · 10²⁴";

export const FACTORIAL_LIMIT = 5000n;
export const FIB_LIMIT = 20000n;
const RHO_ROUNDS = 1_000_000;
const TRIAL_LIMIT = 10000n;
const TOO_HARD = "this number is too hard to factor here";

// A round of rho costs a few products modulo n, which grow with the square
// of n's length: past 128 bits the rounds allowed shrink in proportion, so
// one c takes no longer than 1,000,000 rounds take on a 128-bit number. Past
// 2048 bits not even the witnesses' powers are short: such a part is refused.
const RHO_FULL_BITS = 128;
const SPLIT_LIMIT_BITS = 2048;

function rhoRounds(n: bigint): number {
  const bits = bitLength(n);
  return bits <= RHO_FULL_BITS ? RHO_ROUNDS : Math.floor(RHO_ROUNDS * (RHO_FULL_BITS / bits) ** 2);
}

/** One Miller–Rabin round: false when a proves n composite. */
function strongProbablePrime(n: bigint, a: bigint): boolean {
  if (a % n === 0n) return true;
  let d = n - 1n;
  let s = 0;
  while ((d & 1n) === 0n) {
    d >>= 1n;
    s++;
  }
  let x = powMod(a, d, n);
  if (x === 1n || x === n - 1n) return true;
  for (let r = 1; r < s; r++) {
    x = (x * x) % n;
    if (x === n - 1n) return true;
    if (x === 1n) return false;
  }
  return false;
}

function passesAllWitnesses(n: bigint): boolean {
  return WITNESSES.every((a) => strongProbablePrime(n, a));
}

export function isPrime(n: bigint): boolean {
  if (n < 2n) return false;
  for (const p of SMALL_PRIMES) {
    if (n === p) return true;
    if (n % p === 0n) return false;
  }
  if (n >= PRIMALITY_BOUND) throw new DataError(PRIMALITY_REFUSED);
  return passesAllWitnesses(n);
}

function square(x: bigint, c: bigint, n: bigint): bigint {
  return (x * x + c) % n;
}

/**
 * A proper factor of the odd composite n by Pollard's rho with x² + c,
 * Floyd's cycle finding from 2. The differences are multiplied together and
 * their gcd with n taken every few rounds; when that overshoots to n the
 * stretch is walked again one round at a time, so the rounds counted are the
 * same as with a gcd every round.
 */
function rhoFactor(n: bigint): bigint {
  const BATCH = 64;
  const limit = rhoRounds(n);
  for (let c = 1n; c <= 49n; c++) {
    let x = 2n;
    let y = 2n;
    let rounds = 0;
    let failed = false;
    while (!failed) {
      const savedX = x;
      const savedY = y;
      let product = 1n;
      let steps = 0;
      for (; steps < BATCH && rounds + steps < limit; steps++) {
        x = square(x, c, n);
        y = square(square(y, c, n), c, n);
        product = (product * abs(x - y)) % n;
      }
      let g = bigGcd(product, n);
      if (g === 1n) {
        rounds += steps;
        if (rounds >= limit) throw new DataError(TOO_HARD);
        continue;
      }
      // Walk the stretch again to find the first round whose gcd exceeds 1.
      x = savedX;
      y = savedY;
      for (let i = 0; i < steps; i++) {
        x = square(x, c, n);
        y = square(square(y, c, n), c, n);
        g = bigGcd(x - y, n);
        if (g !== 1n) break;
      }
      if (g !== n) return g;
      failed = true; // the cycle closed without a factor: try the next c
    }
  }
  throw new DataError(TOO_HARD);
}

function splitLarge(n: bigint, out: bigint[]): void {
  if (bitLength(n) > SPLIT_LIMIT_BITS) throw new DataError(TOO_HARD);
  if (n < PRIMALITY_BOUND) {
    if (isPrime(n)) {
      out.push(n);
      return;
    }
  } else if (passesAllWitnesses(n)) {
    // Composite pieces always fail some base; one that passes them all may be
    // prime, and that is decided here only below the bound.
    throw new DataError(PRIMALITY_REFUSED);
  }
  const d = rhoFactor(n);
  splitLarge(d, out);
  splitLarge(n / d, out);
}

/**
 * rest without its factors d, each pushed to out. The powers d, d², d⁴, …
 * are tried from the largest that divides down, so 2^100000 takes some
 * thirty divisions instead of a hundred thousand.
 */
function divideOut(rest: bigint, d: bigint, out: bigint[]): bigint {
  const powers = [d];
  while (rest % powers[powers.length - 1] === 0n) powers.push(powers[powers.length - 1] ** 2n);
  let count = 0;
  for (let i = powers.length - 2; i >= 0; i--) {
    if (rest % powers[i] === 0n) {
      rest /= powers[i];
      count += 2 ** i;
    }
  }
  for (let i = 0; i < count; i++) out.push(d);
  return rest;
}

/** The prime factors of n with repetition, ascending; [] for 0 and 1. */
export function primeFactorsList(n: bigint): bigint[] {
  const out: bigint[] = [];
  if (n < 2n) return out;
  let rest = n;
  let d = 2n;
  while (d < TRIAL_LIMIT && d * d <= rest) {
    if (rest % d === 0n) rest = divideOut(rest, d, out);
    d = d === 2n ? 3n : d + 2n;
  }
  if (rest > 1n) {
    if (d * d > rest) out.push(rest);
    else splitLarge(rest, out);
  }
  return out.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function totient(n: bigint): bigint {
  if (n === 0n) return 0n;
  let result = n;
  for (const p of new Set(primeFactorsList(n))) result = (result / p) * (p - 1n);
  return result;
}

export function factorial(n: bigint): bigint {
  if (n > FACTORIAL_LIMIT) throw new DataError("factorials above 5000! are not computed here");
  let result = 1n;
  for (let i = 2n; i <= n; i++) result *= i;
  return result;
}

export function fib(n: bigint): bigint {
  if (n > FIB_LIMIT) throw new DataError("Fibonacci numbers past the 20000th are not computed here");
  let a = 0n;
  let b = 1n;
  for (let i = 0n; i < n; i++) [a, b] = [b, a + b];
  return a;
}

export function gcd(a: bigint, b: bigint): bigint {
  return bigGcd(a, b);
}

export function lcm(a: bigint, b: bigint): bigint {
  if (a === 0n || b === 0n) return 0n;
  return abs(a * b) / bigGcd(a, b);
}
