import { describe, expect, test } from "vitest";
import {
  type DataValue,
  type KindSpec,
  type TypedValue,
  computeData,
  computeHint,
  makeDataValue,
  readDataValue,
  sameValue,
  valueText,
} from "./index";

const Z = { kind: "integer" } as const;
const Q = { kind: "rational" } as const;

function value(name: string, spec: KindSpec, text: string): DataValue {
  const r = readDataValue(spec, text);
  if (!r.ok) throw new Error(`${name}: ${r.message}`);
  return makeDataValue(name, r.value, { by: "user" });
}

const nineByNine = Array.from({ length: 9 }, (_, i) => Array.from({ length: 9 }, (_, j) => (i === j ? 2 : 1)).join(" ")).join("; ");

const values: DataValue[] = [
  value("A", { kind: "matrix", over: Z }, "1 2; 3 4"),
  value("B", { kind: "matrix", over: Q }, "2 1; 1 1"),
  value("C", { kind: "matrix", over: Q }, "1 2 3; 4 5 6"),
  value("F", { kind: "matrix", over: { kind: "float" } }, "1.5 2; 3 5"),
  value("M7", { kind: "matrix", over: { kind: "zmod", n: "7" } }, "1 2; 3 4"),
  value("M8", { kind: "matrix", over: { kind: "zmod", n: "8" } }, "1 2; 3 4"),
  value("N9", { kind: "matrix", over: Z }, nineByNine),
  value("Nd", { kind: "matrix", over: { kind: "natural" } }, "1 2; 3 4"),
  value("v", { kind: "vector", over: Z }, "(1, 2)"),
  value("w", { kind: "vector", over: Q }, "(1, 2, 3)"),
  value("l", { kind: "list", over: { kind: "natural" } }, "[3, 1, 2]"),
  value("l2", { kind: "list", over: Z }, "[4]"),
  value("l3", { kind: "list", over: Z }, "[1, 2]"),
  value("x", { kind: "zmod" }, "3 mod 7"),
  value("y", { kind: "zmod" }, "3 mod 5"),
  value("z", { kind: "gaussian" }, "2 + i"),
  value("z'", { kind: "gaussian" }, "2 - i"),
  value("q", { kind: "quaternion" }, "1 + 2i + 3j + 4k"),
  value("qi", { kind: "quaternion" }, "i"),
  value("qj", { kind: "quaternion" }, "j"),
  value("s", { kind: "permutation" }, "(0 1 2)(2 3)"),
  value("t", { kind: "permutation", n: 4 }, "(0 1)"),
  value("u", { kind: "permutation", n: 3 }, "(0 1)"),
  value("n", { kind: "natural" }, "20"),
  value("k", { kind: "integer" }, "-7"),
  value("h", { kind: "rational" }, "1/2"),
  value("f", { kind: "float" }, "0.1"),
  value("big", { kind: "float" }, "1e21"),
  value("b", { kind: "boolean" }, "true"),
];

function compute(expr: string): TypedValue {
  const r = computeData(values, expr);
  if (!r.ok) throw new Error(`${expr}: ${r.reason}: ${r.message}`);
  return r.typed;
}

describe("computing with Lean's rules", () => {
  test.each<[string, string, string]>([
    // numerals take the type their context expects; untyped they are ℕ or Float
    ["7 / 2", "3", "natural"],
    ["(7 : ℚ) / 2", "7/2", "rational"],
    ["3 - 5", "0", "natural"],
    ["(3 : ℤ) - 5", "-2", "integer"],
    ["(-7 : ℤ) / 2", "-4", "integer"],
    ["(7 : ℤ) / -2", "-3", "integer"],
    ["(-7 : ℤ) % 2", "1", "integer"],
    ["5 / 0", "0", "natural"],
    ["5 % 0", "5", "natural"],
    ["k / 0", "0", "integer"],
    ["2", "2", "natural"],
    ["1.5", "1.5", "float"],
    ["1/2 + 0.5", "1.0", "float"],
    ["n + 1", "21", "natural"],
    ["n - k", "27", "integer"],
    ["(n : ℤ) - 25", "-5", "integer"],
    ["sign s - 2", "-3", "integer"],
    ["A.det + 1", "-1", "integer"],
    ["h + 1", "3/2", "rational"],
    ["h * 4", "2", "rational"],
    ["n + h", "41/2", "rational"],
    ["n + f", "20.1", "float"],
    ["f * 3", "0.3", "float"],
    ["0.1 + 0.2", "0.3", "float"],
    ["-h", "-1/2", "rational"],
    ["h⁻¹", "2", "rational"],
    ["f⁻¹", "10.0", "float"],
    ["h ^ (-2 : ℤ)", "4", "rational"],
    ["2 ^ 10", "1024", "natural"],
    ["2 ^ 2 ^ 3", "256", "natural"],
    ["-(2 : ℤ) ^ 2", "-4", "integer"],
    ["(2 : ℤ) ^ 3 - 10", "-2", "integer"],
    ["f ^ 2", "0.01", "float"],
    // residues
    ["x + 5", "1 mod 7", "zmod"],
    ["x - 4", "6 mod 7", "zmod"],
    ["x * x", "2 mod 7", "zmod"],
    ["x / 2", "5 mod 7", "zmod"],
    ["x⁻¹", "5 mod 7", "zmod"],
    ["-x", "4 mod 7", "zmod"],
    ["x ^ 6", "1 mod 7", "zmod"],
    ["(5 : ZMod 11) + 7", "1 mod 11", "zmod"],
    // comparisons and logic
    ["0.1 + 0.2 = 0.3", "false", "boolean"],
    ["(0.1 : ℚ) + 0.2 = 0.3", "true", "boolean"],
    ["x ^ 6 = 1", "true", "boolean"],
    ["n < 21 ∧ k ≤ -7", "true", "boolean"],
    ["n > 21 || ¬b", "false", "boolean"],
    ["n >= 20 && h <= 1/3", "false", "boolean"],
    ["h ≠ 1/2", "false", "boolean"],
    ["True ∧ ¬False", "true", "boolean"],
    ["(7 : Rat) / (2 : Nat)", "7/2", "rational"],
    ["(3 : Int) - (5 : Nat)", "-2", "integer"],
    ["(1 : Float) / 4", "0.25", "float"],
    ["Nd.det", "-2", "integer"],
    ["n != 19", "true", "boolean"],
    ["false ∧ 1 < x", "false", "boolean"],
    ["true ∨ 1 < x", "true", "boolean"],
    ["star z = z'", "true", "boolean"],
    ["z = 2", "false", "boolean"],
    ["v = l3", "true", "boolean"],
    ["A * 1 = A", "true", "boolean"],
    ["A = 1", "false", "boolean"],
    ["B * B⁻¹ = 1", "true", "boolean"],
    ["s * t = t * s", "false", "boolean"],
    ["s ^ 4 = 1", "true", "boolean"],
    ["qi * qj = qj * qi", "false", "boolean"],
    // Gaussian integers
    ["z * z'", "5", "gaussian"],
    ["z + 1", "3 + i", "gaussian"],
    ["z - 2", "i", "gaussian"],
    ["z ^ 2", "3 + 4i", "gaussian"],
    ["-z", "-2 - i", "gaussian"],
    ["(z - 2)⁻¹", "-i", "gaussian"],
    ["norm z", "5", "natural"],
    ["star z", "2 - i", "gaussian"],
    ["conj z", "2 - i", "gaussian"],
    ["normSq z", "5", "natural"],
    ["Zsqrtd.norm z", "5", "natural"],
    // quaternions
    ["qi * qj", "k", "quaternion"],
    ["qj * qi", "-k", "quaternion"],
    ["qi ^ 2", "-1", "quaternion"],
    ["q * star q", "30", "quaternion"],
    ["q⁻¹", "1/30 - 1/15i - 1/10j - 2/15k", "quaternion"],
    ["q + h", "3/2 + 2i + 3j + 4k", "quaternion"],
    ["norm q", "30", "rational"],
    // matrices
    ["A.det", "-2", "integer"],
    ["Matrix.det A", "-2", "integer"],
    ["det (A * A)", "4", "integer"],
    ["A + 1", "2 2; 3 5", "matrix"],
    ["1 - A", "0 -2; -3 -3", "matrix"],
    ["A - A", "0 0; 0 0", "matrix"],
    ["A * A", "7 10; 15 22", "matrix"],
    ["A ^ 0", "1 0; 0 1", "matrix"],
    ["A ^ 3", "37 54; 81 118", "matrix"],
    ["Aᵀ", "1 3; 2 4", "matrix"],
    ["transpose A", "1 3; 2 4", "matrix"],
    ["A.transpose", "1 3; 2 4", "matrix"],
    ["Matrix.transpose A", "1 3; 2 4", "matrix"],
    ["A.trace", "5", "integer"],
    ["Matrix.trace A", "5", "integer"],
    ["2 * A", "2 4; 6 8", "matrix"],
    ["A * 2", "2 4; 6 8", "matrix"],
    ["2 • A", "2 4; 6 8", "matrix"],
    ["A * v", "(5, 11)", "vector"],
    ["2 • v", "(2, 4)", "vector"],
    ["v + v", "(2, 4)", "vector"],
    ["-v", "(-1, -2)", "vector"],
    ["B⁻¹", "1 -1; -1 2", "matrix"],
    ["inv B", "1 -1; -1 2", "matrix"],
    ["B ^ (-1 : ℤ)", "1 -1; -1 2", "matrix"],
    ["A / B", "-1 3; -1 5", "matrix"],
    ["h * B", "1 1/2; 1/2 1/2", "matrix"],
    ["C * Cᵀ", "14 32; 32 77", "matrix"],
    ["A * C", "9 12 15; 19 26 33", "matrix"],
    ["F.det", "1.5", "float"],
    ["F⁻¹", "3.33333333333333 -1.33333333333333; -2.0 1.0", "matrix"],
    ["M7.det", "5 mod 7", "zmod"],
    ["M7⁻¹", "5 1; 5 3", "matrix"],
    ["M7 * M7⁻¹ = 1", "true", "boolean"],
    ["M8.det", "6 mod 8", "zmod"],
    // permutations compose right to left
    ["s", "(0 1 2 3)", "permutation"],
    ["s * t", "(0 2 3)", "permutation"],
    ["t * s", "(1 2 3)", "permutation"],
    ["s⁻¹", "(0 3 2 1)", "permutation"],
    ["s ^ 2", "(0 2)(1 3)", "permutation"],
    ["s ^ 4", "()", "permutation"],
    ["orderOf s", "4", "natural"],
    ["orderOf (s * t)", "3", "natural"],
    ["sign s", "-1", "integer"],
    ["Equiv.Perm.sign (s * t)", "1", "integer"],
    // lists
    ["l.sum", "6", "natural"],
    ["List.sum l", "6", "natural"],
    ["l.prod", "6", "natural"],
    ["List.prod l", "6", "natural"],
    ["l.reverse", "[2, 1, 3]", "list"],
    ["List.reverse l", "[2, 1, 3]", "list"],
    ["l.length", "3", "natural"],
    ["List.length v", "2", "natural"],
    ["l + l2", "[3, 1, 2, 4]", "list"],
    ["(Nat.primeFactorsList 1).sum", "0", "natural"],
    ["(Nat.primeFactorsList 1).prod", "1", "natural"],
    ["(Nat.primeFactorsList 12).prod", "12", "natural"],
    // number theory
    ["Nat.Prime 1000000007", "true", "boolean"],
    ["Nat.Prime 1", "false", "boolean"],
    ["Prime 37", "true", "boolean"],
    ["n.Prime", "false", "boolean"],
    ["Nat.Prime (2 ^ 32 + 1)", "false", "boolean"],
    // 399165290221 × 798330580441 passes Miller–Rabin for every prime base up to 37
    ["Nat.Prime 318665857834031151167461", "false", "boolean"],
    ["Nat.Prime 3317044064679887385961813", "true", "boolean"],
    ["Nat.primeFactorsList 600851475143", "[71, 839, 1471, 6857]", "list"],
    ["Nat.primeFactorsList (2 ^ 32 + 1)", "[641, 6700417]", "list"],
    ["Nat.primeFactorsList 360", "[2, 2, 2, 3, 3, 5]", "list"],
    ["Nat.primeFactorsList 1", "[]", "list"],
    ["Nat.totient 360", "96", "natural"],
    ["Nat.totient 0", "0", "natural"],
    ["Nat.factorial 0", "1", "natural"],
    ["Nat.factorial 10", "3628800", "natural"],
    ["Nat.fib 0", "0", "natural"],
    ["Nat.fib 1", "1", "natural"],
    ["Nat.fib 100", "354224848179261915075", "natural"],
    ["Nat.gcd 12 18", "6", "natural"],
    ["Nat.lcm 4 6", "12", "natural"],
    ["Nat.lcm 4 0", "0", "natural"],
    ["gcd 0 0", "0", "natural"],
  ])("%s = %s", (expr, text, kind) => {
    const v = compute(expr);
    expect(valueText(v)).toBe(text);
    expect(v.kind).toBe(kind);
  });

  test("the largest power allowed is computed exactly", () => {
    const v = compute("2 ^ 100000");
    expect(v.kind).toBe("natural");
    expect((v as { value: string }).value).toHaveLength(30103);
    expect((v as { value: string }).value.endsWith("09376")).toBe(true);
  });

  test("an answer reports its time", () => {
    const r = computeData(values, "A * A");
    expect(r.ok && r.millis >= 0).toBe(true);
  });
});

describe("refusals, each with its reason", () => {
  test.each<[string, string, string]>([
    ["-7 / 2", "unsupported", "a natural number has no negative; make it an integer"],
    ["-2 ^ 2", "unsupported", "a natural number has no negative; make it an integer"],
    ["A⁻¹", "math", "this matrix over ℤ is not invertible over ℤ (its determinant is -2); make it a matrix over ℚ"],
    ["(2 : ZMod 8)⁻¹", "math", "2 has no inverse in ℤ/8ℤ: gcd(2, 8) = 2"],
    ["h / 0", "math", "division by zero"],
    ["(0 : ℚ)⁻¹", "math", "0 has no inverse"],
    ["2⁻¹", "unsupported", "an integer has an inverse only as a rational: write (x : ℚ)⁻¹"],
    ["h % 2", "unsupported", "% needs whole numbers"],
    ["A % 2", "unsupported", "% needs whole numbers"],
    ["x < 2", "unsupported", "ℤ/nℤ has no order: compare with = only"],
    ["A < 2", "unsupported", "< compares numbers; use = for a matrix"],
    ["1 <= s", "unsupported", "<= compares numbers; use = for a permutation"],
    ["x + y", "unsupported", "ℤ/7ℤ and ℤ/5ℤ do not mix"],
    ["x + h", "unsupported", "a rational does not mix with ℤ/7ℤ"],
    ["x + f", "unsupported", "a float does not mix with ℤ/7ℤ"],
    ["(f : ℤ)", "unsupported", "a float does not become an integer here"],
    ["(h : ℤ)", "unsupported", "1/2 is not an integer"],
    ["(k : ℕ)", "unsupported", "-7 is not a natural number"],
    ["(big : ℚ)", "unsupported", "1e+21 is too large or small to turn into a rational"],
    ["(f / 0 : ℚ)", "unsupported", "Infinity is not a finite number"],
    ["2 ^ 100001", "unsupported", "exponents above 100000 are not computed here"],
    ["h ^ (-100001 : ℤ)", "unsupported", "exponents above 100000 are not computed here"],
    ["2 ^ h", "unsupported", "the exponent must be a whole number"],
    ["C ^ 2", "unsupported", "only a square matrix has powers"],
    ["C.det", "unsupported", "only a square matrix has a determinant"],
    ["C⁻¹", "unsupported", "only a square matrix has an inverse"],
    ["A + C", "unsupported", "matrices of different sizes do not add"],
    ["C * A", "unsupported", "a 2×3 matrix cannot multiply a 2×2 one"],
    ["C * v", "unsupported", "a 2×3 matrix cannot multiply a vector of size 2"],
    ["C + 1", "unsupported", "a number adds only to a square matrix (as a multiple of the identity)"],
    ["A + n", "unsupported", "a matrix and a number do not add here"],
    ["v + w", "unsupported", "vectors of different sizes do not add"],
    ["l - l", "unsupported", "a list and a list do not subtract here"],
    ["l * 2", "unsupported", "a list and a number do not multiply here"],
    ["v * A", "unsupported", "a vector and a matrix do not multiply here"],
    ["s * u", "unsupported", "permutations of different sizes do not compose"],
    ["z * qi", "unsupported", "a Gaussian integer and a quaternion do not multiply here"],
    ["z + h", "unsupported", "a Gaussian integer and a rational do not add here"],
    ["z / z", "unsupported", "a Gaussian integer and a Gaussian integer do not divide here"],
    ["q + x", "unsupported", "quaternions here are over ℚ"],
    ["z⁻¹", "math", "only ±1 and ±i are invertible in ℤ[i]"],
    ["(q - q)⁻¹", "math", "0 has no inverse"],
    ["(B - B)⁻¹", "math", "this matrix is not invertible: its determinant is 0"],
    ["M8⁻¹", "unsupported", "inverting over ℤ/8ℤ needs a prime modulus here"],
    ["N9.det", "unsupported", "the determinant over a ring is computed by expansion, up to 8×8"],
    ["b⁻¹", "unsupported", "a boolean has no inverse here"],
    ["-s", "unsupported", "a permutation has no negative here"],
    ["l ^ 2", "unsupported", "a list has no powers here"],
    ["s = h", "unsupported", "a permutation and a rational are not compared here"],
    ["b = n", "unsupported", "a boolean and a number are not compared here"],
    ["b ∧ n", "unsupported", "a number is not true or false"],
    ["¬A", "unsupported", "a matrix is not true or false"],
    ["(A : ℚ)", "unsupported", "a matrix does not become ℚ here"],
    ["det n", "unsupported", "det needs a matrix"],
    ["trace v", "unsupported", "trace needs a matrix"],
    ["C.trace", "unsupported", "only a square matrix has a trace"],
    ["transpose v", "unsupported", "transpose needs a matrix"],
    ["sign A", "unsupported", "sign needs a permutation"],
    ["orderOf n", "unsupported", "orderOf is computed here for permutations"],
    ["star n", "unsupported", "star needs a Gaussian integer or a quaternion"],
    ["norm A", "unsupported", "norm needs a Gaussian integer or a quaternion"],
    ["length n", "unsupported", "length needs a list or a vector"],
    ["sum v", "unsupported", "sum needs a list"],
    ["prod n", "unsupported", "prod needs a list"],
    ["reverse v", "unsupported", "reverse needs a list"],
    ["Nat.factorial k", "unsupported", "Nat.factorial takes a natural number"],
    ["Nat.gcd h 2", "unsupported", "Nat.gcd takes a natural number"],
    ["Nat.lcm 2 k", "unsupported", "Nat.lcm takes a natural number"],
    ["Nat.Prime (2 : ℤ)", "unsupported", "Nat.Prime takes a natural number"],
    ["Nat.totient h", "unsupported", "Nat.totient takes a natural number"],
    ["Nat.fib f", "unsupported", "Nat.fib takes a natural number"],
    ["Nat.primeFactorsList k", "unsupported", "Nat.primeFactorsList takes a natural number"],
    ["Nat.factorial 5001", "unsupported", "factorials above 5000! are not computed here"],
    ["Nat.fib 20001", "unsupported", "Fibonacci numbers past the 20000th are not computed here"],
    ["Nat.Prime 3317044064679887385961981", "unsupported", "primality is decided here below 3.3 · 10²⁴"],
    // 10000000000037 × 10000000000051: rho would need millions of rounds
    ["Nat.primeFactorsList 100000000000880000000001887", "unsupported", "this number is too hard to factor here"],
    // syntax and unknown names
    ["1 +", "syntax", "the expression ends too early"],
    ["(1 + 2", "syntax", `expected ")" at the end`],
    ["(1 + 2 3", "syntax", `expected ")" before "3"`],
    ["1 # 2", "syntax", `unexpected "#"`],
    ["1 − 2", "syntax", `unexpected "−"`],
    ["1 2", "syntax", `unexpected "2"`],
    ["1 < 2 < 3", "syntax", `unexpected "<"`],
    [")", "syntax", `unexpected ")"`],
    ["(n : )", "syntax", `unexpected ")"`],
    ["A.gcd", "unknown", ".gcd is not computed here"],
    ["A.charpoly", "unknown", ".charpoly is not computed here"],
    ["foo + 1", "unknown", "foo is not a value here"],
    ["Nat.succ 2", "unknown", "Nat.succ is not a value here"],
    ["(n : ℝ)", "unknown", "the type ℝ is not known here"],
    ["(n : ZMod 0)", "unsupported", "ZMod 0 is ℤ itself; use ℤ"],
  ])("%s is refused", (expr, reason, message) => {
    expect(computeData(values, expr)).toEqual({ ok: false, reason, message });
  });

  test("a failure deep in the evaluator comes back as a value", () => {
    const deep = `${"(".repeat(50000)}1${")".repeat(50000)}`;
    const r = computeData(values, deep);
    expect(r.ok).toBe(false);
    expect(!r.ok && r.reason).toBe("unsupported");
  });
});

describe("hints on surprising results", () => {
  const typed = (kind: "natural" | "boolean", value: string): TypedValue =>
    kind === "natural" ? { kind, value } : { kind, value: value === "true" };
  test.each<[string, TypedValue, string | undefined]>([
    ["7 / 2", typed("natural", "3"), "Numbers with no type are natural numbers here, as in Lean, so / rounds down. For a fraction, give one number a type: (7 : ℚ) / 2."],
    ["3 - 5", typed("natural", "0"), "Subtraction of natural numbers stops at 0 in Lean. For negative numbers, use ℤ: (n : ℤ) - 20."],
    ["5 - 3", typed("natural", "2"), undefined],
    ["0.1 + 0.2 = 0.3", typed("boolean", "false"), "Floats round in their last binary digits, so sums that look equal can differ. Exact fractions (ℚ) compare exactly."],
    ["1 = 2", typed("boolean", "false"), undefined],
    ["(7 : ℚ) / 2", { kind: "rational", value: "7/2" }, undefined],
  ])("computeHint(%j)", (expr, result, hint) => {
    expect(computeHint(expr, result)).toBe(hint);
  });
});

describe("sameValue", () => {
  const float = (value: string): TypedValue => ({ kind: "float", value });
  test.each<[TypedValue, TypedValue, boolean]>([
    [float("0.1"), float("0.1000000001"), true],
    [float("1000000"), float("1000000.0009"), true],
    [float("0.1"), float("0.10001"), false],
    [float("1"), { kind: "rational", value: "1" }, false],
    [{ kind: "gaussian", value: { re: "1", im: "2" } }, { kind: "gaussian", value: { im: "2", re: "1" } }, true],
    [{ kind: "natural", value: "3" }, { kind: "integer", value: "3" }, false],
  ])("%j and %j: %s", (a, b, same) => {
    expect(sameValue(a, b)).toBe(same);
  });

  test("names and origins do not count", () => {
    const a = makeDataValue("a", { kind: "natural", value: "3" }, { by: "user" });
    const b = makeDataValue("b", { kind: "natural", value: "3" }, { by: "algorithm", expr: "1 + 2", millis: 1 });
    expect(sameValue(a, b)).toBe(true);
  });

  test("floats and collections of floats are stored as approximate", () => {
    const m = compute("F * 2");
    expect(makeDataValue("m", m, { by: "user" }).exact).toBe(false);
    expect(makeDataValue("a", compute("A * 2"), { by: "user" }).exact).toBe(true);
  });
});
