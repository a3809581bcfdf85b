import { describe, expect, test } from "vitest";
import { checkName, freshName, guessKind, kindSpec, readDataValue } from "./index";
import type { KindSpec, TypedValue } from "./index";

const Q = { kind: "rational" } as const;
const Z = { kind: "integer" } as const;

function read(spec: KindSpec, text: string): TypedValue {
  const r = readDataValue(spec, text);
  if (!r.ok) throw new Error(r.message);
  return r.value;
}

function failure(spec: KindSpec, text: string): string {
  const r = readDataValue(spec, text);
  if (r.ok) throw new Error(`read ${JSON.stringify(r.value)}`);
  return r.message;
}

describe("reading each kind", () => {
  test.each<[KindSpec, string, TypedValue]>([
    [{ kind: "natural" }, "+42", { kind: "natural", value: "42" }],
    [{ kind: "natural" }, "1 000_000", { kind: "natural", value: "1000000" }],
    [{ kind: "integer" }, "−17", { kind: "integer", value: "-17" }],
    [{ kind: "integer" }, "- 5", { kind: "integer", value: "-5" }],
    [{ kind: "rational" }, "6 / -8", { kind: "rational", value: "-3/4" }],
    [{ kind: "rational" }, "0.75", { kind: "rational", value: "3/4" }],
    [{ kind: "rational" }, "-1.5e-3", { kind: "rational", value: "-3/2000" }],
    [{ kind: "rational" }, "10/5", { kind: "rational", value: "2" }],
    [{ kind: "float" }, ".5", { kind: "float", value: "0.5" }],
    [{ kind: "float" }, "2.", { kind: "float", value: "2.0" }],
    [{ kind: "float" }, "+2.5", { kind: "float", value: "2.5" }],
    [{ kind: "float" }, "1e-3", { kind: "float", value: "1e-3" }],
    [{ kind: "zmod" }, "10 mod 7", { kind: "zmod", n: "7", value: "3" }],
    [{ kind: "zmod" }, "-1 (mod 5)", { kind: "zmod", n: "5", value: "4" }],
    [{ kind: "zmod", n: "7" }, "9", { kind: "zmod", n: "7", value: "2" }],
    [{ kind: "zmod", n: "7" }, "9 mod 7", { kind: "zmod", n: "7", value: "2" }],
    [{ kind: "gaussian" }, "3 + 4i", { kind: "gaussian", value: { re: "3", im: "4" } }],
    [{ kind: "gaussian" }, "-i", { kind: "gaussian", value: { re: "0", im: "-1" } }],
    [{ kind: "gaussian" }, "2 * i + 1 − 3 i", { kind: "gaussian", value: { re: "1", im: "-1" } }],
    [{ kind: "quaternion" }, "1 + 2i + 3j + 4k", { kind: "quaternion", value: ["1", "2", "3", "4"] }],
    [{ kind: "quaternion" }, "1/2 j - k + 0.25", { kind: "quaternion", value: ["1/4", "0", "1/2", "-1"] }],
    [{ kind: "matrix", over: Z }, "1 2; 3 4", { kind: "matrix", rows: 2, cols: 2, over: Z, value: [["1", "2"], ["3", "4"]] }],
    [{ kind: "matrix", over: Q }, "[[1, 1/2], [0.5, 3]]", { kind: "matrix", rows: 2, cols: 2, over: Q, value: [["1", "1/2"], ["1/2", "3"]] }],
    [{ kind: "matrix", over: Q }, "1, 2, 3\n4 5 6", { kind: "matrix", rows: 2, cols: 3, over: Q, value: [["1", "2", "3"], ["4", "5", "6"]] }],
    [{ kind: "matrix", over: { kind: "zmod", n: "5" } }, "6 7; -1 0", { kind: "matrix", rows: 2, cols: 2, over: { kind: "zmod", n: "5" }, value: [["1", "2"], ["4", "0"]] }],
    [{ kind: "vector", over: Q }, "(1, 2/4, 3)", { kind: "vector", size: 3, over: Q, value: ["1", "1/2", "3"] }],
    [{ kind: "vector", over: Z }, "⟨1 -2⟩", { kind: "vector", size: 2, over: Z, value: ["1", "-2"] }],
    [{ kind: "list", over: { kind: "natural" } }, "[3, 1, 2]", { kind: "list", over: { kind: "natural" }, value: ["3", "1", "2"] }],
    [{ kind: "permutation" }, "(0 1 2)(2 3)", { kind: "permutation", n: 4, value: [1, 2, 3, 0] }],
    [{ kind: "permutation", n: 6 }, "(0 1)", { kind: "permutation", n: 6, value: [1, 0, 2, 3, 4, 5] }],
    [{ kind: "permutation" }, "[2, 0, 1]", { kind: "permutation", n: 3, value: [2, 0, 1] }],
    [{ kind: "permutation", n: 3 }, "id", { kind: "permutation", n: 3, value: [0, 1, 2] }],
    [{ kind: "permutation", n: 2 }, "()", { kind: "permutation", n: 2, value: [0, 1] }],
    [{ kind: "boolean" }, "TRUE", { kind: "boolean", value: true }],
    [{ kind: "boolean" }, "⊥", { kind: "boolean", value: false }],
  ])("%j reads %s", (spec, text, expected) => {
    expect(read(spec, text)).toEqual(expected);
  });
});

describe("input errors", () => {
  test.each<[KindSpec, string, string]>([
    [{ kind: "natural" }, "-3", `"-3" is not a natural number (0, 1, 2, …)`],
    [{ kind: "integer" }, "1.5", `"1.5" is not an integer`],
    [{ kind: "rational" }, "3/0", "the denominator is zero"],
    [{ kind: "rational" }, "x", `"x" is not a rational number: write it as a/b, an integer or a decimal`],
    [{ kind: "float" }, "1/2", `"1/2" is not a decimal number`],
    [{ kind: "zmod" }, "three", `"three" is not a residue: write it as "3 mod 7"`],
    [{ kind: "zmod" }, "3", `Give the modulus, as in "3 mod 7"`],
    [{ kind: "zmod", n: "7" }, "3 mod 5", "This is mod 5, but the type is ℤ/7ℤ"],
    [{ kind: "zmod" }, "3 mod 1", "The modulus must be at least 2, not 1"],
    [{ kind: "gaussian" }, "", "Nothing to read"],
    [{ kind: "gaussian" }, "2 3i", `Missing + or − before "3i"`],
    [{ kind: "gaussian" }, "2i3", `Missing + or − in "2i3"`],
    [{ kind: "gaussian" }, "2 + x", `Cannot read "2 + x" from "x"`],
    [{ kind: "gaussian" }, "1/2 + i", `Gaussian integers have integer parts, but "1/2" is not an integer`],
    [{ kind: "quaternion" }, "1 + 2q", `Cannot read "1 + 2q" from "q"`],
    [{ kind: "matrix", over: Q }, " ; ", "The matrix is empty"],
    [{ kind: "matrix", over: Q }, "1 2; 3", "Row 2 has 1 entries, but row 1 has 2"],
    [{ kind: "matrix", over: Z }, "1 2; 3 x", `entry (2, 2): "x" is not an integer`],
    [{ kind: "vector", over: Q }, "()", "The list is empty"],
    [{ kind: "list", over: { kind: "natural" } }, "[1, -2]", `entry 2: "-2" is not a natural number (0, 1, 2, …)`],
    [{ kind: "permutation" }, "id", "Give n for the identity permutation"],
    [{ kind: "permutation", n: 3 }, "[1, 0]", "A one-line form for n = 3 has 3 entries, not 2"],
    [{ kind: "permutation" }, "[1, 1, 0]", "[1, 1, 0] is not a permutation of 0…2"],
    [{ kind: "permutation" }, "0 1 2", "0 1 2 is not a product of cycles like (0 1 2)(2 3)"],
    [{ kind: "permutation" }, "(0 -1)", "Cycle elements are 0, 1, 2, …"],
    [{ kind: "permutation" }, "(0 1 0)", "The cycle (0 1 0) repeats an element"],
    [{ kind: "permutation", n: 3 }, "(0 3)", "An element is not below n = 3"],
    [{ kind: "boolean" }, "yes", `"yes" is not true or false`],
  ])("%j refuses %j", (spec, text, message) => {
    expect(failure(spec, text)).toBe(message);
  });

  test("a long cycle text that does not match is refused (a backtracking pattern would never return here)", () => {
    const text = `${"(1)  ".repeat(40)}x`;
    expect(failure({ kind: "permutation" }, text)).toMatch(/is not a product of cycles/);
    expect(guessKind(`${"(1 2)  ".repeat(40)}x`).kind).toBe("vector");
  });
});

describe("guessKind", () => {
  test.each<[string, KindSpec]>([
    ["true", { kind: "boolean" }],
    ["3 mod 7", { kind: "zmod" }],
    ["(0 1 2)(2 3)", { kind: "permutation" }],
    ["1 + 2i + 3j + 4k", { kind: "quaternion" }],
    ["2 - 3i", { kind: "gaussian" }],
    ["1 2; 3 4", { kind: "matrix", over: Z }],
    ["[[1, 1/2], [3, 4]]", { kind: "matrix", over: Q }],
    ["(1, 2, 3)", { kind: "vector", over: Z }],
    ["[0.5, 1]", { kind: "vector", over: Q }],
    ["42", { kind: "natural" }],
    ["-42", { kind: "integer" }],
    ["1.5", { kind: "rational" }],
    ["2 ^ 64", { kind: "rational" }],
  ])("%j means %j", (text, spec) => {
    expect(guessKind(text)).toEqual(spec);
  });
});

describe("kindSpec", () => {
  test.each<[string, string | undefined, string | undefined, number | undefined, KindSpec]>([
    ["1 2; 3 4", undefined, undefined, undefined, { kind: "matrix", over: Z }],
    ["3", "zmod", undefined, 11, { kind: "zmod", n: "11" }],
    ["3 mod 5", "zmod", undefined, 11, { kind: "zmod" }],
    ["1 2", "matrix", "zmod", undefined, { kind: "matrix", over: { kind: "zmod", n: "7" } }],
    ["1 2", "vector", undefined, undefined, { kind: "vector", over: Q }],
    ["()", "permutation", undefined, 4, { kind: "permutation", n: 4 }],
    ["2.5", "float", undefined, undefined, { kind: "float" }],
  ])("%j as %s over %s with n %s", (text, kind, over, n, spec) => {
    expect(kindSpec(text, kind, over, n)).toEqual(spec);
  });
});

describe("names", () => {
  test.each([
    ["A", undefined],
    ["x'", undefined],
    ["σ", undefined],
    ["_tmp2", undefined],
    ["2x", `"2x" is not a name: use letters, digits, _ and ', starting with a letter`],
    ["Aᵀ", `"Aᵀ" is not a name: use letters, digits, _ and ', starting with a letter`],
    ["a b", `"a b" is not a name: use letters, digits, _ and ', starting with a letter`],
    ["theorem", `"theorem" is reserved; choose another name`],
    ["kvdResult", `"kvdResult" is reserved; choose another name`],
  ])("checkName(%j)", (name, message) => {
    expect(checkName(name)).toBe(message);
  });

  test("freshName takes the first free number", () => {
    expect(freshName(["r1", "r2", "r4"])).toBe("r3");
    expect(freshName(["A"], "v")).toBe("v1");
  });
});
