// Nesting and heavy values: each answers in the language's own words, and
// nothing below the limits is refused. How long these take is printed by
// limits.bench.ts.

import { describe, expect, test } from "vitest";
import { type DataValue, type KindSpec, computeData, makeDataValue, readDataValue, valueText } from "./index";

function value(name: string, spec: KindSpec, text: string): DataValue {
  const r = readDataValue(spec, text);
  if (!r.ok) throw new Error(`${name}: ${r.message}`);
  return makeDataValue(name, r.value, { by: "user" });
}

const Q = { kind: "rational" } as const;
const Z = { kind: "integer" } as const;

const values: DataValue[] = [
  value("A", { kind: "matrix", over: Z }, "1 2; 3 4"),
  value("M", { kind: "matrix", over: Q }, "1/2 1/3 1/5; 2/7 3/4 1/6; 5/9 1/8 2/3"),
  value("U", { kind: "matrix", over: Z }, "1 7 7; 0 1 7; 0 0 1"),
  value("F", { kind: "matrix", over: Z }, "1 1; 1 0"),
  value("q", { kind: "quaternion" }, "1/2 + 2/3i + 3/5j + 4/7k"),
  value("u", { kind: "quaternion" }, "1/2 + 1/2i + 1/2j + 1/2k"),
  value("r", { kind: "quaternion" }, "3/5 + 4/5i"),
  value("z", { kind: "gaussian" }, "2 + i"),
  value("h", { kind: "rational" }, "1/2"),
  value("b", { kind: "boolean" }, "true"),
  value("G", { kind: "matrix", over: Z }, `${2n ** 100000n} 1 1; 1 1 1; 1 1 1`),
  value("s", { kind: "permutation" }, "(0 1 2)(2 3)"),
];

const LONG: Record<string, string> = {
  "a product of 3000 matrices over ℚ": Array.from({ length: 3000 }, () => "M").join(" * "),
  "a numeral of 100,001 digits": `1${"0".repeat(100000)} + 1`,
  "a modulus of 100,001 digits": `(2 : ZMod 1${"0".repeat(100000)})`,
};

const TOO_DEEP = "expressions nested more than 200 deep are not computed here";
const times = (text: string, n: number) => text.repeat(n);

describe("nesting", () => {
  test.each<[string, string]>([
    ["brackets", `${times("(", 5000)}1${times(")", 5000)}`],
    ["negations", `${times("-", 5000)}(1 : ℤ)`],
    ["¬", `${times("¬", 5000)}b`],
    ["powers grouping to the right", `${times("1 ^ ", 5000)}1`],
    ["functions applied to functions", `${times("det ", 5000)}A`],
    ["two-argument functions", `${times("Nat.gcd 1 (", 5000)}1${times(")", 5000)}`],
    ["postfix inverses", `h${times("⁻¹", 5000)}`],
    ["postfix methods", `A${times(".transpose", 5000)}`],
    ["postfix inside brackets", `${times("(", 100)}h${times(`${times("⁻¹", 100)})`, 100)}`],
    ["ascriptions", `${times("(", 5000)}1${times(" : ℚ)", 5000)}`],
    ["right operands", `${times("1 + (", 5000)}1${times(")", 5000)}`],
  ])("%s past the limit are refused", (_what, expr) => {
    expect(computeData(values, expr)).toEqual({ ok: false, reason: "unsupported", message: TOO_DEEP });
  });

  test.each<[string, string, string]>([
    ["brackets at the limit", `${times("(", 200)}1${times(")", 200)}`, "1"],
    ["postfix inverses at the limit", `h${times("⁻¹", 200)}`, "1/2"],
    ["a sum of ten thousand terms", `1${times(" + 1", 9999)}`, "10000"],
    ["a product and a difference", `(2 : ℤ)${times(" * 1 - 0", 10000)}`, "2"],
    ["∧ and ∨ chains", `b${times(" ∧ b ∨ ¬b", 10000)}`, "true"],
    ["a sum of bracketed sums", times("(1 + 1) + ", 5000) + "0", "10000"],
  ])("%s are computed", (_what, expr, expected) => {
    const r = computeData(values, expr);
    expect(r.ok && valueText(r.typed)).toBe(expected);
  });

  test("a long chain still types its numerals from the value that names the type", () => {
    const r = computeData(values, `${times("1 + ", 5000)}h`);
    expect(r.ok && valueText(r.typed)).toBe("10001/2");
  });

  test("a name of ten thousand apostrophes is read as one name", () => {
    const name = `f${times("'", 10000)}`;
    expect(computeData(values, name)).toEqual({ ok: false, reason: "unknown", message: `${name} is not a value here` });
  });
});

const tooLarge = (digits: string) => `a number of about ${digits} digits is too large to compute here`;

describe("heavy values", () => {
  test.each<[string, string]>([
    ["(2 ^ 100000) ^ 100000", tooLarge("3,000,000,000")],
    ["Nat.factorial 5000 ^ 100000", tooLarge("1,600,000,000")],
    ["Nat.fib 20000 ^ 100000", tooLarge("420,000,000")],
    ["M ^ 100000", tooLarge("360,000")],
    ["(M ^ 100000).det", tooLarge("360,000")],
    ["q ^ 100000", tooLarge("470,000")],
    ["r ^ 100000", tooLarge("140,000")],
    ["((3/7 : ℚ) ^ 100000) ^ 100000", tooLarge("130,000")],
    ["(3/7 : ℚ) ^ 100000", tooLarge("130,000")],
    ["(z * z * z * z) ^ 100000", tooLarge("140,000")],
    ["2 ^ 100000 * 2 ^ 100000 * 2 ^ 100000", tooLarge("90,000")],
    ["Nat.lcm (2 ^ 100000) (5 ^ 100000)", tooLarge("100,000")],
    ["G.det", tooLarge("90,000")],
    ["G⁻¹", tooLarge("90,000")],
    ["a numeral of 100,001 digits", tooLarge("100,000")],
    ["a product of 3000 matrices over ℚ", "this expression takes too long to compute here"],
    ["Nat.primeFactorsList (2 ^ 4000 + 1)", "this number is too hard to factor here"],
    ["a modulus of 100,001 digits", tooLarge("100,000")],
    // the limits that were there before
    ["2 ^ 100001", "exponents above 100000 are not computed here"],
    ["Nat.factorial 5001", "factorials above 5000! are not computed here"],
    ["Nat.fib 20001", "Fibonacci numbers past the 20000th are not computed here"],
  ])("%s is refused", (expr, message) => {
    const text = LONG[expr] ?? expr;
    expect(computeData(values, text)).toEqual({ ok: false, reason: "unsupported", message });
  });

  test.each<[string, string, string]>([
    ["1e999999999", "rational", "1e999999999"],
    ["1e-999999999", "rational", "1e-999999999"],
    ["a natural of 100,000 digits", "natural", "9".repeat(100000)],
    ["an integer of 100,000 digits", "integer", "-" + "9".repeat(100000)],
    ["a quaternion part of 100,000 digits", "quaternion", "1 + " + "7".repeat(100000) + "i"],
    ["a modulus of 100,001 digits", "zmod", "3 mod 1" + "0".repeat(100000)],
  ])("typing %s is refused before it is read", (_what, kind, text) => {
    const r = readDataValue({ kind } as KindSpec, text);
    expect(r).toEqual({ ok: false, message: tooLarge(kind === "rational" ? "1,000,000,000" : "100,000") });
  });

  test("an exponent too long for a float is refused by its size", () => {
    expect(readDataValue(Q, `1e${"9".repeat(400)}`)).toEqual({
      ok: false,
      message: "a number of more than 10¹⁵ digits is too large to compute here",
    });
  });

  test("a long run of digits that is not a decimal is refused at once", () => {
    // A pattern that tried every split of the digits took minutes here.
    const text = `${"1".repeat(100000)}x`;
    expect(readDataValue({ kind: "float" }, text)).toEqual({ ok: false, message: `"${text}" is not a decimal number` });
    expect(readDataValue(Q, text)).toEqual({
      ok: false,
      message: `"${text}" is not a rational number: write it as a/b, an integer or a decimal`,
    });
  });

  test.each<[KindSpec, string, string]>([
    [{ kind: "matrix", over: Q }, "1e999999 2; 3 4", `entry (1, 1): ${tooLarge("1,000,000")}`],
    [{ kind: "permutation" }, "(0 999999999)", "a permutation of 1,000,000,000 elements is too large to compute here"],
    [{ kind: "permutation", n: 1e9 }, "id", "a permutation of 1,000,000,000 elements is too large to compute here"],
    [{ kind: "permutation", n: 1e6 }, "[1, 0]", "a permutation of 1,000,000 elements is too large to compute here"],
  ])("typing %s %s is refused", (spec, text, message) => {
    expect(readDataValue(spec, text)).toEqual({ ok: false, message });
  });

  const upTo = (n: number, separator: string) => Array.from({ length: n }, (_, i) => i).join(separator);
  test.each<[string, string, string]>([
    ["a million images in one line", `[${upTo(1e6, ", ")}]`, "a permutation of 1,000,000 elements is too large to compute here"],
    ["one cycle of 300,000 elements", `(${upTo(300_000, " ")})`, "a permutation of 300,000 elements is too large to compute here"],
  ])("typing %s is refused", (_, text, message) => {
    expect(readDataValue({ kind: "permutation" }, text)).toEqual({ ok: false, message });
  });

  // One cycle through every element of the largest permutation read, and as many
  // transpositions as it holds pairs: the cycle form reads them without passing
  // the engine's limit on arguments, and their powers, orders and signs are worked
  // out cycle by cycle.
  test("the largest permutations are read and worked with", () => {
    const n = 262_144;
    const cycle = value("c", { kind: "permutation" }, `(${Array.from({ length: n }, (_, i) => i).join(" ")})`);
    const pairs = value("t", { kind: "permutation" }, Array.from({ length: n / 2 }, (_, i) => `(${2 * i} ${2 * i + 1})`).join(""));
    expect(cycle).toMatchObject({ kind: "permutation", n });
    expect((cycle.value as number[]).slice(-2)).toEqual([n - 1, 0]);
    for (const [expr, expected] of [
      ["sign c", "-1"],
      ["orderOf c", "262144"],
      ["sign t", "1"],
      ["orderOf t", "2"],
      // c^100000 turns the cycle 100000 places: 32 cycles of 8192 elements.
      ["orderOf (c ^ 100000)", "8192"],
      ["sign (c ^ 100000)", "1"],
      ["c ^ 100000 * c ^ 100000 * c ^ 62144", "()"],
      ["t ^ 99999 * t", "()"],
    ]) {
      const r = computeData([cycle, pairs], expr);
      expect(r.ok && valueText(r.typed), expr).toBe(expected);
    }
  });

  test.each<[string, string]>([
    ["0e999999999", "0"],
    ["0.5e3", "500"],
    ["25e-2", "1/4"],
  ])("a decimal numeral %s is read exactly", (text, expected) => {
    expect(readDataValue(Q, text)).toEqual({ ok: true, value: { kind: "rational", value: expected } });
  });

  // Powers whose numbers grow slowly or not at all are computed to the exponent limit.
  test.each<[string, string]>([
    ["U ^ 100000", "1 700000 244998250000; 0 1 700000; 0 0 1"],
    ["u ^ 100000", "-1/2 - 1/2i - 1/2j - 1/2k"],
    ["(F ^ 100000).det", "1"],
    ["s ^ 99999", "(0 3 2 1)"],
    ["(1 : ℚ) ^ 100000 + h ^ 0", "2"],
    ["((2 : ZMod 7) ^ 100000)", "2 mod 7"],
  ])("%s is computed", (expr, expected) => {
    const r = computeData(values, expr);
    expect(r.ok && valueText(r.typed)).toBe(expected);
  });

  test("loops over the entries of large matrices count as work even when every entry is small", () => {
    const rows = Array.from({ length: 200 }, (_, i) => Array.from({ length: 200 }, (_, j) => (i * j + i + 1) % 10).join(" "));
    const big = value("L", { kind: "matrix", over: { kind: "zmod", n: "101" } }, rows.join("; "));
    expect(computeData([big], "L * L")).toEqual({
      ok: false,
      reason: "unsupported",
      message: "this expression takes too long to compute here",
    });
    expect(computeData([big], "L.det").ok).toBe(true);
  });

  test("a long run of one prime factor is divided out", () => {
    const r = computeData(values, "Nat.primeFactorsList (2 ^ 100000 * 3)");
    expect(r.ok && r.typed.kind === "list" && r.typed.value.length).toBe(100001);
    expect(r.ok && r.typed.kind === "list" && r.typed.value.slice(-2)).toEqual(["2", "3"]);
  });

  test("powers up to the bound are computed exactly", () => {
    const r = computeData(values, "(3/7 : ℚ) ^ 50000 = (3 ^ 50000 : ℚ) / 7 ^ 50000");
    expect(r.ok && r.typed).toEqual({ kind: "boolean", value: true });
    const f = computeData(values, "(F ^ 1000).trace");
    // Lucas number L(1000) = F(999) + F(1001)
    const fib = (n: number) => {
      let [a, b] = [0n, 1n];
      for (let i = 0; i < n; i++) [a, b] = [b, a + b];
      return a;
    };
    expect(f.ok && valueText(f.typed)).toBe((fib(999) + fib(1001)).toString());
  });
});
