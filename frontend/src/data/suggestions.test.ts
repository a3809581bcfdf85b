import { describe, expect, test } from "vitest";
import { type DataValue, type KindSpec, computeData, makeDataValue, readDataValue, suggestions } from "./index";

function value(name: string, spec: KindSpec, text: string): DataValue {
  const r = readDataValue(spec, text);
  if (!r.ok) throw new Error(r.message);
  return makeDataValue(name, r.value, { by: "user" });
}

const Q = { kind: "rational" } as const;
const A = value("A", { kind: "matrix", over: Q }, "2 1; 1 1");
const B = value("B", { kind: "matrix", over: Q }, "0 1; 1 0");
const C = value("C", { kind: "matrix", over: Q }, "1 2 3; 4 5 6");
const v = value("v", { kind: "vector", over: Q }, "(1, 2)");
const w = value("w", { kind: "vector", over: Q }, "(1, 2, 3)");
const values = [
  A,
  B,
  C,
  v,
  w,
  value("x", { kind: "zmod" }, "3 mod 7"),
  value("z", { kind: "gaussian" }, "2 + i"),
  value("q", { kind: "quaternion" }, "1 + 2i + 3j + 4k"),
  value("σ", { kind: "permutation" }, "(0 1 2)(2 3)"),
  value("n", { kind: "natural" }, "12"),
  value("m", { kind: "natural" }, "360"),
  value("one", { kind: "natural" }, "1"),
  value("k", { kind: "integer" }, "-7"),
  value("h", { kind: "rational" }, "1/2"),
  value("f", { kind: "float" }, "0.1"),
  value("l", { kind: "list", over: Q }, "[1, 2, 3]"),
  value("b", { kind: "boolean" }, "true"),
];

const named = (name: string) => values.find((x) => x.name === name)!;
const exprs = (name: string) => suggestions(named(name), values).map((s) => `${s.mode === "check" ? "k " : ""}${s.expr}`);

describe("suggestions", () => {
  test.each<[string, string[]]>([
    ["A", ["A.det", "A⁻¹", "Aᵀ", "A.trace", "A ^ 2", "A * B", "k A * B = B * A", "A * v"]],
    ["C", ["Cᵀ", "C * Cᵀ"]],
    ["x", ["x⁻¹", "x * x", "x ^ 6", "k x ^ 6 = 1"]],
    ["z", ["z * z", "star z", "norm z", "z * star z"]],
    ["q", ["q * q", "star q", "q⁻¹", "q * star q"]],
    ["σ", ["σ * σ", "σ⁻¹", "orderOf σ", "sign σ"]],
    ["n", ["n * n", "n ^ 10", "k Nat.Prime n", "Nat.primeFactorsList n", "Nat.totient n", "Nat.factorial n", "Nat.fib n", "(n : ℚ) / 7"]],
    ["m", ["m * m", "m ^ 10", "k Nat.Prime m", "Nat.primeFactorsList m", "Nat.totient m", "(m : ℚ) / 7"]],
    ["one", ["one * one", "one ^ 10", "k Nat.Prime one", "Nat.factorial one", "Nat.fib one", "(one : ℚ) / 7"]],
    ["k", ["k * k", "k ^ 3", "k / 7", "k % 7", "(k : ℚ) / 7"]],
    ["h", ["h * h", "h⁻¹", "h ^ 10", "h + 1/2"]],
    ["f", ["f * f", "f + f + f", "k f + f = 2 * f"]],
    ["v", ["2 • v", "v + v", "A * v"]],
    ["w", ["2 • w", "w + w", "C * w"]],
    ["l", ["l.length", "l.sum", "l.prod", "l.reverse"]],
    ["b", ["¬b"]],
  ])("for %s", (name, expected) => {
    expect(exprs(name)).toEqual(expected);
  });

  test("remarks say what each computes", () => {
    expect(suggestions(named("n"), values).find((s) => s.expr === "Nat.factorial n")?.remark).toBe("12!");
    expect(suggestions(named("A"), values).find((s) => s.expr === "A * v")?.remark).toBe("A applied to v");
    expect(suggestions(named("x"), values).at(-1)?.remark).toBe("Fermat's little theorem, if the modulus is prime");
  });

  test("every suggestion computes in the page", () => {
    for (const v of values) {
      for (const s of suggestions(v, values)) {
        const r = computeData(values, s.expr);
        expect(r.ok ? "" : `${s.expr}: ${r.message}`).toBe("");
        if (s.mode === "check" && r.ok) expect(r.typed.kind).toBe("boolean");
      }
    }
  });
});
