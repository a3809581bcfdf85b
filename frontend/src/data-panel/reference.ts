// What can be typed in the panel, as its help list and as the text the
// assistant's data reference tool answers.

/** The help list: what to type, and what it is. The first six are values, the rest computations. */
export const TYPING_EXAMPLES: readonly (readonly [string, string])[] = [
  ["5/6   0.75   -3", "numbers: 0.75 is exactly 3/4"],
  ["3 mod 7", "a residue in ℤ/7ℤ"],
  ["2 + i   1 + 2i + 3j + 4k", "a Gaussian integer, a quaternion"],
  ["1 2; 3 4", "a matrix: spaces between entries, ; between rows"],
  ["(1, 2, 3)   [3, 1, 2]", "a vector, a list"],
  ["(0 1 2)(2 3)", "a permutation in cycles, composed right to left"],
  ["A * B   A⁻¹   Aᵀ   A.det   x ^ 6", "compute: products, inverses, transposes, powers"],
  ["C := A * B", "compute, and name the result"],
  ["x ^ 6 = 1   A * B = B * A", "a proposition: Check it, then Prove in Lean"],
  ["Nat.Prime n   Nat.primeFactorsList n", "whole numbers: primes, factors"],
  ["Nat.factorial n   Nat.fib n   Nat.gcd a b", "factorials, Fibonacci, gcd and lcm"],
  ["(7 : ℚ) / 2   (n : ℤ) - 20", "a type for a number: with none, it is ℕ, as in Lean"],
];

const line = ([typed, meaning]: readonly [string, string]) => `  ${typed}  — ${meaning}`;

/** The data reference the assistant reads. */
export function dataReference(): string {
  return [
    "The data panel keeps named, typed values beside the lesson. The app computes with them exactly, with Lean's semantics; Lean computes what the app does not know, and checks or proves a result when the reader asks.",
    "",
    'Values (data_add {"name", "value", "kind"?}; kind is guessed when omitted):',
    ...TYPING_EXAMPLES.slice(0, 6).map(line),
    'Kinds: natural, integer, rational, float, zmod (with "n"), gaussian, quaternion, matrix, vector and list (with "over"), permutation (with "n"), boolean.',
    "",
    'Computations (data_compute {"expr", "name"?}), with the values by name:',
    ...TYPING_EXAMPLES.slice(6).map(line),
    "Functions: det, transpose or ᵀ, trace, inv or ⁻¹, sign, orderOf, star, norm, length, Nat.Prime, Nat.primeFactorsList, Nat.totient, Nat.factorial, Nat.fib, Nat.gcd a b, Nat.lcm a b, l.sum, l.prod, l.reverse; also as methods, A.det, n.Prime.",
    "",
    "Lean's rules: a number with no type is ℕ, so 7 / 2 is 3 and 3 - 5 is 0; write (7 : ℚ) / 2 or (3 : ℤ) - 5. A numeral beside a square matrix is a multiple of the identity: A + 1. Permutations compose right to left. Floats round, so compare exact values in ℚ.",
  ].join("\n");
}
