// Generated input for the data language, as a new user or a model might type
// it: expressions over a fixed set of values (well formed or not, deeply
// nested, with huge numerals and exponents), and texts typed in as values of
// every kind. Shared by the bad-input test and the benchmark that times it.

import fc from "fast-check";
import { type DataValue, type KindSpec, makeDataValue, readDataValue } from "./index";

export const FUZZ_SEED = 20261214;
export const FUZZ_RUNS = 10_000;

function stored(name: string, spec: KindSpec, text: string): DataValue {
  const r = readDataValue(spec, text);
  if (!r.ok) throw new Error(`${name}: ${r.message}`);
  return makeDataValue(name, r.value, { by: "user" });
}

export const FUZZ_VALUES: readonly DataValue[] = [
  stored("A", { kind: "matrix", over: { kind: "integer" } }, "1 2; 3 4"),
  stored("M", { kind: "matrix", over: { kind: "rational" } }, "1/2 1/3 1/5; 2/7 3/4 1/6; 5/9 1/8 2/3"),
  stored("P", { kind: "matrix", over: { kind: "zmod", n: "6" } }, "1 5; 2 3"),
  stored("F", { kind: "matrix", over: { kind: "float" } }, "1.5 2; 3 0.25"),
  stored("v", { kind: "vector", over: { kind: "integer" } }, "(1, -2)"),
  stored("l", { kind: "list", over: { kind: "natural" } }, "[3, 1, 2]"),
  stored("x", { kind: "zmod" }, "3 mod 7"),
  stored("z", { kind: "gaussian" }, "2 + i"),
  stored("q", { kind: "quaternion" }, "1/2 + 2/3i + 3/5j + 4/7k"),
  stored("s", { kind: "permutation" }, "(0 1 2)(2 3)"),
  stored("n", { kind: "natural" }, "20"),
  stored("k", { kind: "integer" }, "-7"),
  stored("h", { kind: "rational" }, "1/2"),
  stored("f", { kind: "float" }, "0.1"),
  stored("b", { kind: "boolean" }, "true"),
  stored("big", { kind: "natural" }, (2n ** 100000n).toString()),
];

const NAMES = FUZZ_VALUES.map((v) => v.name);
const FUNCTIONS = [
  "det", "transpose", "trace", "inv", "sign", "orderOf", "star", "norm", "length", "sum", "prod", "reverse",
  "Nat.Prime", "Nat.primeFactorsList", "Nat.totient", "Nat.factorial", "Nat.fib", "Nat.gcd", "Nat.lcm",
  "Matrix.det", "List.sum", "conj", "normSq", "foo", "Nat.succ",
];
const OPERATORS = [
  "+", "-", "*", "/", "%", "^", "•", "⁻¹", "ᵀ", "=", "≠", "!=", "<", "≤", "<=", ">", "≥", ">=",
  "∧", "∨", "¬", "&&", "||", "(", ")", ",", ".", ":", "−", "#", "'", "[", "]",
];
const TYPES = ["ℕ", "ℤ", "ℚ", "Float", "Nat", "Int", "Rat", "ZMod 7", "ZMod 1", "ZMod 0", "ℝ", "ZMod 999999999999"];

const numeral = fc.oneof(
  { weight: 6, arbitrary: fc.integer({ min: 0, max: 1000 }).map(String) },
  { weight: 2, arbitrary: fc.bigInt({ min: 0n, max: 10n ** 30n }).map(String) },
  { weight: 1, arbitrary: fc.constantFrom("100000", "99999", "100001", "5000", "20000", "0.5", "1.25", "0.0") },
  { weight: 1, arbitrary: fc.integer({ min: 1, max: 120_000 }).map((d) => `1${"0".repeat(d)}`) },
);

const atom = fc.oneof(
  { weight: 4, arbitrary: fc.constantFrom(...NAMES) },
  { weight: 4, arbitrary: numeral },
  { weight: 1, arbitrary: fc.constantFrom("true", "False", "x'", "ᵀ", "_", "λ") },
);

/** Mostly well-formed expressions, up to a modest depth. */
const expression: fc.Arbitrary<string> = fc.letrec<{ e: string }>((tie) => ({
  e: fc.oneof(
    { depthSize: "small", withCrossShrink: true },
    { weight: 5, arbitrary: atom },
    {
      weight: 3,
      arbitrary: fc
        .tuple(tie("e"), fc.constantFrom("+", "-", "*", "/", "%", "^", "•", "=", "≠", "<", "≤", "∧", "∨"), tie("e"))
        .map(([l, op, r]) => `${l} ${op} ${r}`),
    },
    { weight: 2, arbitrary: tie("e").map((e) => `(${e})`) },
    { weight: 1, arbitrary: fc.tuple(tie("e"), fc.constantFrom(...TYPES)).map(([e, t]) => `(${e} : ${t})`) },
    { weight: 2, arbitrary: fc.tuple(fc.constantFrom(...FUNCTIONS), tie("e")).map(([f, e]) => `${f} (${e})`) },
    { weight: 1, arbitrary: fc.tuple(fc.constantFrom("-", "¬"), tie("e")).map(([op, e]) => `${op}${e}`) },
    { weight: 1, arbitrary: fc.tuple(tie("e"), fc.constantFrom("⁻¹", "ᵀ", ".det", ".trace", ".sum", ".foo")).map(([e, p]) => `${e}${p}`) },
  ),
})).e;

/** Tokens in any order. */
const soup = fc
  .array(fc.oneof(atom, fc.constantFrom(...OPERATORS, ...FUNCTIONS, ...TYPES)), { maxLength: 40 })
  .map((tokens) => tokens.join(" "));

/** A prefix, a bracket or a postfix repeated past any sensible depth, around an expression. */
const nesting = fc
  .tuple(
    fc.constantFrom(["(", ")"], ["-", ""], ["¬", ""], ["det ", ""], ["2 ^ ", ""], ["Nat.gcd 1 (", ")"], ["", "⁻¹"], ["", ".transpose"], ["(", " : ℚ)"], ["1 + (", ")"]),
    fc.integer({ min: 1, max: 6000 }),
    expression,
  )
  .map(([[open, close], n, e]) => `${open.repeat(n)}${e}${close.repeat(n)}`);

/** Long chains of one operator. */
const chain = fc
  .tuple(
    fc.oneof(
      { weight: 1, arbitrary: fc.constantFrom(...NAMES) },
      { weight: 7, arbitrary: fc.integer({ min: 0, max: 1000 }).map(String) },
    ),
    fc.constantFrom(" + ", " * ", " ∧ ", " - ", "'"),
    fc.integer({ min: 1, max: 4000 }),
  )
  .map(([a, op, n]) => Array.from({ length: n }, () => a).join(op));

export const fuzzExpression: fc.Arbitrary<string> = fc.oneof(
  { weight: 6, arbitrary: expression },
  { weight: 2, arbitrary: soup },
  { weight: 1, arbitrary: nesting },
  { weight: 1, arbitrary: chain },
  { weight: 1, arbitrary: fc.string({ unit: "binary", maxLength: 60 }) },
);

const SPECS: readonly KindSpec[] = [
  { kind: "natural" },
  { kind: "integer" },
  { kind: "rational" },
  { kind: "float" },
  { kind: "zmod" },
  { kind: "zmod", n: "7" },
  { kind: "gaussian" },
  { kind: "quaternion" },
  { kind: "boolean" },
  { kind: "matrix", over: { kind: "rational" } },
  { kind: "matrix", over: { kind: "zmod", n: "5" } },
  { kind: "vector", over: { kind: "integer" } },
  { kind: "list", over: { kind: "float" } },
  { kind: "permutation" },
  { kind: "permutation", n: 5 },
];

const decimal = fc
  .tuple(numeral, fc.option(fc.integer({ min: -2_000_000_000, max: 2_000_000_000 }), { nil: undefined }))
  .map(([m, e]) => (e === undefined ? m : `${m}e${e}`));

const typedText = fc.oneof(
  { weight: 3, arbitrary: decimal },
  { weight: 2, arbitrary: fc.tuple(decimal, fc.constantFrom("/", " / ", " mod ", " (mod ", "+", " - ", "i", "j", "k", " ", "; ", ", ", "e"), decimal).map((p) => p.join("")) },
  { weight: 2, arbitrary: fc.array(fc.oneof(decimal, fc.constantFrom("(", ")", "[", "]", "⟨", "⟩", ";", ",", "\n", " ", "i", "j", "k", "mod", "id", "−", "_", "*")), { maxLength: 30 }).map((p) => p.join(" ")) },
  { weight: 1, arbitrary: fc.array(fc.integer({ min: 0, max: 2_000_000_000 }), { minLength: 1, maxLength: 6 }).map((c) => `(${c.join(" ")})`) },
  { weight: 1, arbitrary: fc.string({ unit: "binary", maxLength: 60 }) },
);

export const fuzzTyped: fc.Arbitrary<[KindSpec, string]> = fc.tuple(fc.constantFrom(...SPECS), typedText);
