// Floats beside exact numbers: how a float is written, and the two
// conversions between floats and fractions.

import { bitLength } from "./bigint";
import { type Frac, parseDecimal } from "./fraction";
import { DataError } from "./types";

/**
 * A float as the page stores and prints it: at most 15 significant digits, so
 * 0.1 + 0.2 prints 0.3; always with a point or an exponent, so that it never
 * reads as a whole number; infinities and NaN by their names.
 */
export function formatFloat(f: number): string {
  if (Number.isNaN(f)) return "NaN";
  if (!Number.isFinite(f)) return f > 0 ? "Infinity" : "-Infinity";
  const text = String(Number(f.toPrecision(15)));
  return /[.e]/.test(text) ? text : `${text}.0`;
}

function scale2(x: number, e: number): number {
  // 2^e can overflow or underflow on its own while x·2^e does not.
  const half = Math.trunc(e / 2);
  return x * 2 ** half * 2 ** (e - half);
}

export function fracToFloat(a: Frac): number {
  const limit = 2n ** 53n;
  const absNum = a.num < 0n ? -a.num : a.num;
  if (absNum < limit && a.den < limit) return Number(a.num) / Number(a.den);
  // Keep 64 significant bits of the quotient, then scale back.
  const shift = bitLength(a.num) - bitLength(a.den) - 64;
  const q = shift >= 0 ? a.num / (a.den << BigInt(shift)) : (a.num << BigInt(-shift)) / a.den;
  return scale2(Number(q), shift);
}

/** A float as an exact fraction, from its shortest decimal text. */
export function floatToFrac(f: number): Frac {
  if (!Number.isFinite(f)) throw new DataError(`${formatFloat(f)} is not a finite number`);
  const text = String(f);
  if (/e/i.test(text)) throw new DataError(`${text} is too large or small to turn into a rational`);
  const q = parseDecimal(text);
  if (q === null) throw new DataError(`${text} is not a finite number`);
  return q;
}
