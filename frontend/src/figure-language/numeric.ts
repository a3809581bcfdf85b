/** The numeric functions of expressions: numbers in, a number out. */

const LANCZOS = [
  0.9999999999998099, 676.5203681218851, -1259.1392167224028, 771.3234287776531, -176.6150291621406,
  12.507343278686905, -0.13857109526572012, 9.984369578019572e-6, 1.5056327351493116e-7,
];

/** The logarithm of |Γ(u)|: Lanczos (g = 7) above 1/2, reflection below. */
export function lgamma(u: number): number {
  if (u < 0.5) return Math.log(Math.PI / Math.abs(Math.sin(Math.PI * u))) - lgamma(1 - u);
  const w = u - 1;
  let r = LANCZOS[0];
  for (let k = 1; k <= 8; k++) r += LANCZOS[k] / (w + k);
  const t = w + 7.5;
  return 0.5 * Math.log(2 * Math.PI) + (w + 0.5) * Math.log(t) - t + Math.log(r);
}

export function gamma(u: number): number {
  if (u <= 0 && Number.isInteger(u)) return NaN;
  if (u < 0.5) return Math.PI / (Math.sin(Math.PI * u) * gamma(1 - u));
  return Math.exp(lgamma(u));
}

/** A series near 0, elsewhere the five-term rational approximation (error below 1.5e-7). */
export function erf(u: number): number {
  if (Math.abs(u) < 0.5) {
    let t = u;
    let s = u;
    for (let k = 1; k <= 11; k++) {
      t *= -(u * u) / k;
      s += t / (2 * k + 1);
    }
    return (2 / Math.sqrt(Math.PI)) * s;
  }
  const s = 1 / (1 + 0.3275911 * Math.abs(u));
  const poly = s * (0.254829592 + s * (-0.284496736 + s * (1.421413741 + s * (-1.453152027 + s * 1.061405429))));
  return Math.sign(u) * (1 - poly * Math.exp(-u * u));
}

export function binom(n: number, k: number): number {
  if (k < 0 || k > n) return 0;
  const v = Math.exp(lgamma(n + 1) - lgamma(k + 1) - lgamma(n - k + 1));
  return Math.round(v * 1e6) / 1e6;
}

export function sigmoid(u: number): number {
  return 1 / (1 + Math.exp(-u));
}

export interface NumericFunction {
  /** How many arguments it takes; undefined for any number (min and max). */
  readonly arity?: number;
  readonly apply: (...args: number[]) => number;
}

export const NUMERIC_FUNCTIONS: ReadonlyMap<string, NumericFunction> = new Map<string, NumericFunction>([
  ["sin", { arity: 1, apply: Math.sin }],
  ["cos", { arity: 1, apply: Math.cos }],
  ["tan", { arity: 1, apply: Math.tan }],
  ["asin", { arity: 1, apply: Math.asin }],
  ["acos", { arity: 1, apply: Math.acos }],
  ["atan", { arity: 1, apply: Math.atan }],
  ["atan2", { arity: 2, apply: Math.atan2 }],
  ["sinh", { arity: 1, apply: Math.sinh }],
  ["cosh", { arity: 1, apply: Math.cosh }],
  ["tanh", { arity: 1, apply: Math.tanh }],
  ["exp", { arity: 1, apply: Math.exp }],
  ["ln", { arity: 1, apply: Math.log }],
  ["log", { arity: 1, apply: Math.log10 }],
  ["log2", { arity: 1, apply: Math.log2 }],
  ["sqrt", { arity: 1, apply: Math.sqrt }],
  ["cbrt", { arity: 1, apply: Math.cbrt }],
  ["abs", { arity: 1, apply: Math.abs }],
  ["sign", { arity: 1, apply: Math.sign }],
  ["floor", { arity: 1, apply: Math.floor }],
  ["ceil", { arity: 1, apply: Math.ceil }],
  ["round", { arity: 1, apply: Math.round }],
  ["min", { apply: Math.min }],
  ["max", { apply: Math.max }],
  ["sigmoid", { arity: 1, apply: sigmoid }],
  ["relu", { arity: 1, apply: (u) => Math.max(0, u) }],
  ["clamp", { arity: 3, apply: (u, lo, hi) => Math.min(hi, Math.max(lo, u)) }],
  ["gamma", { arity: 1, apply: gamma }],
  ["lgamma", { arity: 1, apply: lgamma }],
  ["erf", { arity: 1, apply: erf }],
  ["binom", { arity: 2, apply: binom }],
]);
