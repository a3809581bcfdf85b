/**
 * How a number is stored in a binary floating-point format: the decimal
 * text read exactly as a fraction, rounded to the format, and the record a
 * figure shows of it (bits, kind, the exact stored value, the error, the
 * neighbours).
 */
import { FigureError } from "./errors";

export const FLOAT_FORMATS = {
  half: { exponentBits: 5, fractionBits: 10 },
  bfloat16: { exponentBits: 8, fractionBits: 7 },
  single: { exponentBits: 8, fractionBits: 23 },
  double: { exponentBits: 11, fractionBits: 52 },
} as const;
export type FloatFormat = keyof typeof FLOAT_FORMATS;
export const FLOAT_ROUNDINGS = ["nearest", "zero", "up", "down"] as const;
export type FloatRounding = (typeof FLOAT_ROUNDINGS)[number];

/** Most digits of the exact stored value written out. */
export const FLOAT_DIGITS = 1200;

export interface FloatEncoding {
  readonly format: FloatFormat;
  readonly sign: 0 | 1;
  readonly exponentBits: string;
  readonly fractionBits: string;
  readonly biasedExponent: number;
  readonly kind: "nan" | "infinity" | "zero" | "normal" | "subnormal";
  /** The stored number written exactly in decimal (cut after 1,200 digits, marked with "…"). */
  readonly exact: string;
  /** The stored number as a double. */
  readonly stored: number;
  /** (exact − stored)/exact, 0 for an exact zero, NaN where it has no meaning. */
  readonly relativeError: number;
  /** (exact − stored) in units of the last place. */
  readonly ulpError: number;
  /** The exponent of the last place: one unit there is 2^lastPlace. */
  readonly lastPlace: number;
  /** The leading bit (1 normal, 0 subnormal), a point and the fraction bits. */
  readonly significand: string;
  /** The four neighbours on each side, as their distance from the stored value (nearest first). */
  readonly neighbours: { readonly below: readonly number[]; readonly above: readonly number[] };
}

/** A fraction n/d with d > 0. */
interface Fraction {
  readonly n: bigint;
  readonly d: bigint;
}

const abs = (x: bigint) => (x < 0n ? -x : x);

/** A decimal text as an exact fraction, exponents clamped to ±400; undefined when the text is no decimal. */
export function readDecimal(text: string): { value: Fraction; negative: boolean } | undefined {
  const m = /^\s*([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?\s*$/.exec(text);
  if (!m || (m[2] === "" && (m[3] ?? "") === "")) return undefined;
  const digits = BigInt((m[2] || "0") + (m[3] ?? ""));
  const exponent = Math.max(-400, Math.min(400, Number(m[4] ?? "0"))) - (m[3] ?? "").length;
  const value = exponent >= 0 ? { n: digits * 10n ** BigInt(exponent), d: 1n } : { n: digits, d: 10n ** BigInt(-exponent) };
  return { value, negative: m[1] === "-" };
}

/** A double's own binary value as an exact fraction. */
function fractionOfDouble(x: number): Fraction {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, Math.abs(x));
  const bits = view.getBigUint64(0);
  const biased = Number(bits >> 52n);
  const fraction = bits & ((1n << 52n) - 1n);
  const mantissa = biased === 0 ? fraction : fraction | (1n << 52n);
  const e = (biased === 0 ? 1 : biased) - 1075;
  return e >= 0 ? { n: mantissa << BigInt(e), d: 1n } : { n: mantissa, d: 1n << BigInt(-e) };
}

const bitLength = (x: bigint) => (x === 0n ? 0 : x.toString(2).length);

/** floor(log2(n/d)) for n/d > 0. */
function floorLog2(f: Fraction): number {
  let e = bitLength(f.n) - bitLength(f.d);
  // 2^e ≤ n/d < 2^(e+1) after at most one step either way.
  const atLeast = (k: number) => (k >= 0 ? f.n >= f.d << BigInt(k) : f.n << BigInt(-k) >= f.d);
  if (!atLeast(e)) e--;
  else if (atLeast(e + 1)) e++;
  return e;
}

/** The exact decimal text of m·2^q. */
function decimalOf(m: bigint, q: number, negative: boolean): string {
  let text: string;
  if (q >= 0) text = (m << BigInt(q)).toString();
  else {
    const k = -q;
    const digits = (m * 5n ** BigInt(k)).toString().padStart(k + 1, "0");
    text = `${digits.slice(0, -k)}.${digits.slice(-k)}`.replace(/\.?0+$/, "");
  }
  const significant = text.replace(/^[0.]+/, "").replace(".", "");
  if (significant.length > FLOAT_DIGITS) {
    let kept = 0;
    let cut = 0;
    for (; cut < text.length && kept < FLOAT_DIGITS; cut++) if (/\d/.test(text[cut]) && (kept > 0 || text[cut] !== "0")) kept++;
    text = `${text.slice(0, cut)}…`;
  }
  return (negative ? "-" : "") + text;
}

/** m·2^q as a double (exact when it fits a double). */
function toDouble(m: bigint, q: number): number {
  if (m === 0n) return 0;
  // Scale in steps so that neither the significand nor the power overflows on the way.
  const bits = bitLength(m);
  const shift = Math.max(0, bits - 60);
  const top = Number(m >> BigInt(shift));
  let e = q + shift;
  let v = top;
  while (e > 1000) {
    v *= 2 ** 1000;
    e -= 1000;
  }
  while (e < -1000) {
    v *= 2 ** -1000;
    e += 1000;
  }
  return v * 2 ** e;
}

/** (a − b)/c for fractions, as a double. */
function ratio(a: Fraction, b: Fraction, c: Fraction): number {
  const n = (a.n * b.d - b.n * a.d) * c.d;
  const d = a.d * b.d * c.n;
  if (n === 0n) return 0;
  const e = floorLog2({ n: abs(n), d: abs(d) });
  const scaled = e >= 0 ? (abs(n) << 64n) / (abs(d) << BigInt(e)) : ((abs(n) << BigInt(-e)) << 64n) / abs(d);
  const v = toDouble(scaled, e - 64);
  return (n < 0n) !== (d < 0n) ? -v : v;
}

/**
 * `text` (or, without text, the binary value of `value`) stored in `format`
 * with the rounding: "nearest" (ties to even), "zero", "up" or "down".
 */
export function floatEncoding(text: string | undefined, value: number, format: string, rounding: string): FloatEncoding {
  if (!Object.hasOwn(FLOAT_FORMATS, format)) throw new FigureError(`no format "${format}"`);
  if (!(FLOAT_ROUNDINGS as readonly string[]).includes(rounding)) throw new FigureError(`no rounding "${rounding}"`);
  const f = format as FloatFormat;
  const { exponentBits: E, fractionBits: F } = FLOAT_FORMATS[f];
  const p = F + 1;
  const bias = 2 ** (E - 1) - 1;
  const emin = 1 - bias;
  const emax = bias;
  const read = text === undefined ? undefined : readDecimal(text);
  let negative: boolean;
  let x: Fraction | undefined;
  if (read) {
    negative = read.negative;
    x = read.value;
  } else {
    negative = value < 0 || Object.is(value, -0);
    x = Number.isFinite(value) ? fractionOfDouble(value) : undefined;
  }
  const sign: 0 | 1 = negative && !Number.isNaN(value) ? 1 : 0;
  const ones = "1".repeat(E);
  const special = (kind: "nan" | "infinity"): FloatEncoding => ({
    format: f,
    sign: kind === "nan" ? 0 : sign,
    exponentBits: ones,
    fractionBits: kind === "nan" ? "1".padEnd(F, "0") : "0".repeat(F),
    biasedExponent: 2 ** E - 1,
    kind,
    exact: kind === "nan" ? "NaN" : negative ? "-Infinity" : "Infinity",
    stored: kind === "nan" ? NaN : negative ? -Infinity : Infinity,
    relativeError: NaN,
    ulpError: NaN,
    lastPlace: emax - F,
    significand: kind === "nan" ? "NaN" : "∞",
    neighbours: { below: [], above: [] },
  });
  if (x === undefined) return special(Number.isNaN(value) ? "nan" : "infinity");

  // Round |x| to m·2^q with m < 2^p.
  let m = 0n;
  let q = emin - F;
  if (x.n !== 0n) {
    const e = Math.max(floorLog2(x), emin);
    q = e - F;
    const scaledN = q >= 0 ? x.n : x.n << BigInt(-q);
    const scaledD = q >= 0 ? x.d << BigInt(q) : x.d;
    m = scaledN / scaledD;
    const rest = scaledN - m * scaledD; // 0 ≤ rest < scaledD
    // Away from zero for "up" on positive numbers and "down" on negative ones.
    const awayFromZero = (rounding === "up" && !negative) || (rounding === "down" && negative);
    if (rest !== 0n) {
      if (rounding === "nearest") {
        const twice = 2n * rest;
        if (twice > scaledD || (twice === scaledD && (m & 1n) === 1n)) m++;
      } else if (awayFromZero) m++;
    }
    if (m === 1n << BigInt(p)) {
      m >>= 1n;
      q++;
    }
    if (q > emax - F) {
      // Too large: infinity, or the largest finite number when rounding goes towards zero.
      const towardsZero = rounding === "zero" || (rounding === "up" && negative) || (rounding === "down" && !negative);
      if (!towardsZero) return special("infinity");
      m = (1n << BigInt(p)) - 1n;
      q = emax - F;
    }
  }
  const subnormal = m < 1n << BigInt(F);
  const kind = m === 0n ? "zero" : subnormal ? "subnormal" : "normal";
  const biasedExponent = subnormal ? 0 : q + F + bias;
  const fraction = subnormal ? m : m - (1n << BigInt(F));
  const fractionBits = fraction.toString(2).padStart(F, "0");
  const storedMagnitude = toDouble(m, q);
  const stored = negative ? -storedMagnitude : storedMagnitude;
  const storedFraction: Fraction = q >= 0 ? { n: m << BigInt(q), d: 1n } : { n: m, d: 1n << BigInt(-q) };
  const ulp: Fraction = q >= 0 ? { n: 1n << BigInt(q), d: 1n } : { n: 1n, d: 1n << BigInt(-q) };
  const signed = (v: number) => (negative ? -v : v);
  const relativeError = x.n === 0n ? 0 : signed(ratio(x, storedFraction, x));
  const ulpError = signed(ratio(x, storedFraction, ulp));

  // Neighbours: step the significand, crossing into the next binade (or out of it) as the format does.
  const step = (mm: bigint, qq: number, up: boolean): [bigint, number] | undefined => {
    if (up) {
      let next = mm + 1n;
      let nq = qq;
      if (next === 1n << BigInt(p)) {
        next >>= 1n;
        nq++;
      }
      return nq > emax - F ? undefined : [next, nq];
    }
    if (mm === 0n) return undefined;
    if (mm === 1n << BigInt(F) && qq > emin - F) return [(1n << BigInt(p)) - 1n, qq - 1];
    return [mm - 1n, qq];
  };
  const walk = (towardsLarger: boolean) => {
    const out: number[] = [];
    let at: [bigint, number] | undefined = [m, q];
    for (let k = 0; k < 4 && at; k++) {
      at = step(at[0], at[1], towardsLarger);
      if (at) out.push(toDouble(at[0], at[1]) - storedMagnitude);
    }
    return out;
  };
  // Below and above on the number line: for a negative number, larger magnitudes lie below.
  const larger = walk(true);
  const smaller = walk(false);
  const neighbours = negative
    ? { below: larger.map((d) => -d), above: smaller.map((d) => -d) }
    : { below: smaller, above: larger };

  return {
    format: f,
    sign,
    exponentBits: biasedExponent.toString(2).padStart(E, "0"),
    fractionBits,
    biasedExponent,
    kind,
    exact: decimalOf(m, q, negative),
    stored,
    relativeError,
    ulpError,
    lastPlace: q,
    significand: `${subnormal ? 0 : 1}.${fractionBits}`,
    neighbours,
  };
}
