// The worked examples: values to start from and steps to run in order, each
// with what to notice once it has run.

import { type DataValue, kindSpec, makeDataValue, readDataValue } from "../data";
import type { Mode } from "./compute-panel";

export interface ExampleValue {
  readonly name: string;
  readonly text: string;
  readonly kind?: string;
  readonly over?: string;
  readonly n?: number;
}

export interface ExampleStep {
  readonly mode: Mode;
  readonly expr: string;
  readonly remark: string;
}

export interface WorkedExample {
  readonly id: string;
  readonly title: string;
  readonly blurb: string;
  readonly values: readonly ExampleValue[];
  readonly steps: readonly ExampleStep[];
}

const c = (expr: string, remark: string): ExampleStep => ({ mode: "compute", expr, remark });
const k = (expr: string, remark: string): ExampleStep => ({ mode: "check", expr, remark });

export const WORKED_EXAMPLES: readonly WorkedExample[] = [
  {
    id: "matrices",
    title: "Matrices: undo one, and order matters",
    blurb: "Invert a matrix exactly, and see that A B and B A differ.",
    values: [
      { name: "A", text: "2 1; 1 1", kind: "matrix", over: "rational" },
      { name: "B", text: "0 1; 1 0", kind: "matrix", over: "rational" },
    ],
    steps: [
      c("A.det", "The determinant is 1, so A has an inverse, and over ℤ too."),
      c("A⁻¹", "Exact fractions, not decimals: the inverse undoes A."),
      c("A * A⁻¹", "The identity: multiplying by the inverse undoes A."),
      k("A * B = B * A", "False: matrices do not commute in general."),
      c("A ^ 10", "Powers of this matrix hold Fibonacci numbers."),
    ],
  },
  {
    id: "clock",
    title: "Clock arithmetic: Fermat's little theorem",
    blurb: "Residues mod 7: a sixth power that is always 1, and an inverse.",
    values: [{ name: "x", text: "3", kind: "zmod", n: 7 }],
    steps: [
      c("x ^ 6", "1, as Fermat's little theorem says for a prime modulus 7."),
      k("x ^ 6 = 1", "True; Lean can prove it by computation."),
      c("x⁻¹", "5, since 3 · 5 = 15 = 1 mod 7."),
      c("x ^ 3", "6, which is −1 mod 7: 3 is not a square mod 7."),
    ],
  },
  {
    id: "gaussian",
    title: "Gaussian integers: 5 is not prime here",
    blurb: "In ℤ[i], 5 splits as (2 + i)(2 − i).",
    values: [
      { name: "z", text: "2 + i", kind: "gaussian" },
      { name: "w", text: "2 - i", kind: "gaussian" },
    ],
    steps: [
      c("z * w", "5: the prime 5 of ℤ factors in ℤ[i]."),
      c("norm z", "The norm 2² + 1² = 5."),
      k("star z = w", "True: w is the conjugate of z."),
      c("z ^ 2", "3 + 4i: its norm is 25, the square of 5."),
    ],
  },
  {
    id: "quaternions",
    title: "Quaternions: i j = k, but j i = −k",
    blurb: "Hamilton's numbers, whose multiplication depends on the order.",
    values: [
      { name: "i", text: "i", kind: "quaternion" },
      { name: "j", text: "j", kind: "quaternion" },
      { name: "q", text: "1 + 2i + 3j + 4k", kind: "quaternion" },
    ],
    steps: [
      c("i * j", "k."),
      c("j * i", "−k: the order of the factors matters."),
      k("i * j = j * i", "False: quaternions do not commute."),
      c("q * star q", "30 = 1² + 2² + 3² + 4², the squared length of q."),
      c("q⁻¹", "The conjugate divided by 30."),
    ],
  },
  {
    id: "shuffles",
    title: "Shuffles: permutations of four cards",
    blurb: "Compose shuffles, undo them, and count how often until back.",
    values: [
      { name: "σ", text: "(0 1 2)(2 3)", kind: "permutation", n: 4 },
      { name: "τ", text: "(0 1)", kind: "permutation", n: 4 },
      { name: "n", text: "4", kind: "natural" },
    ],
    steps: [
      c("σ * σ", "The shuffle done twice: right to left, as in Lean."),
      c("orderOf σ", "4: four times and the cards are back."),
      c("σ⁻¹", "The shuffle that undoes σ."),
      c("sign σ", "−1: σ is odd, a product of three swaps."),
      k("σ * τ = τ * σ", "False: shuffles do not commute."),
    ],
  },
  {
    id: "exact",
    title: "Exact fractions, and why floats are not",
    blurb: "A tenth is exact in ℚ, and rounded as a float.",
    values: [
      { name: "a", text: "1/10", kind: "rational" },
      { name: "f", text: "0.1", kind: "float" },
    ],
    steps: [
      k("a + a + a = 3/10", "True: fractions are exact."),
      k("f + f + f = 0.3", "False: the float sum is 0.30000000000000004."),
      c("1/10 + 1/10", "0: numbers with no type are natural numbers, and 1 / 10 rounds down to 0."),
      c("(1 : ℚ) / 10 + 1/10", "1/5: with one number typed ℚ, the others follow."),
    ],
  },
  {
    id: "primes",
    title: "Primes and big numbers",
    blurb: "A Mersenne prime, a Fermat number that is not prime, and numbers too big for a calculator.",
    values: [
      { name: "m", text: "2147483647", kind: "natural" },
      { name: "k", text: "360", kind: "natural" },
    ],
    steps: [
      k("Nat.Prime m", "True: 2³¹ − 1 is a Mersenne prime."),
      c("Nat.primeFactorsList k", "360 = 2³ · 3² · 5."),
      k("Nat.Prime (2 ^ 32 + 1)", "False: Euler found that this Fermat number is not prime."),
      c("Nat.primeFactorsList (2 ^ 32 + 1)", "641 · 6700417."),
      c("Nat.totient k", "96 numbers below 360 share no factor with it."),
      c("Nat.factorial 30", "Exact, all 33 digits."),
      c("Nat.fib 100", "Exact, all 21 digits."),
    ],
  },
];

/** An example's values as stored values, typed in. */
export function exampleValues(example: WorkedExample): DataValue[] {
  return example.values.map((v) => {
    const read = readDataValue(kindSpec(v.text, v.kind, v.over, v.n), v.text);
    if (!read.ok) throw new Error(`the example's value ${v.name} does not read: ${read.message}`);
    return makeDataValue(v.name, read.value, { by: "user" });
  });
}
