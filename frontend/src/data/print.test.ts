import { describe, expect, test } from "vitest";
import { type DataValue, type TypedValue, describeValue, makeDataValue, typeName, valueTeX, valueText } from "./index";

const Q = { kind: "rational" } as const;
const Z7 = { kind: "zmod", n: "7" } as const;

describe("printing each kind", () => {
  // value, plain text, type name, TeX
  test.each<[TypedValue, string, string, string]>([
    [{ kind: "natural", value: "1234567" }, "1234567", "ℕ", "1\\,234\\,567"],
    [{ kind: "natural", value: "123456" }, "123456", "ℕ", "123456"],
    [{ kind: "integer", value: "-1234567" }, "-1234567", "ℤ", "-1\\,234\\,567"],
    [{ kind: "rational", value: "-3/4" }, "-3/4", "ℚ", "-\\frac{3}{4}"],
    [{ kind: "rational", value: "5" }, "5", "ℚ", "5"],
    [{ kind: "float", value: "2.5" }, "2.5", "Float", "2.5"],
    [{ kind: "float", value: "1.5e+21" }, "1.5e+21", "Float", "1.5 \\times 10^{21}"],
    [{ kind: "float", value: "1e-7" }, "1e-7", "Float", "1 \\times 10^{-7}"],
    [{ kind: "float", value: "NaN" }, "NaN", "Float", "\\mathrm{NaN}"],
    [{ kind: "zmod", n: "7", value: "3" }, "3 mod 7", "ℤ/7ℤ", "\\overline{3}"],
    [{ kind: "gaussian", value: { re: "3", im: "-1" } }, "3 - i", "ℤ[i]", "3 - i"],
    [{ kind: "gaussian", value: { re: "0", im: "-4" } }, "-4i", "ℤ[i]", "-4i"],
    [{ kind: "gaussian", value: { re: "0", im: "0" } }, "0", "ℤ[i]", "0"],
    [{ kind: "quaternion", value: ["1", "2", "3", "4"] }, "1 + 2i + 3j + 4k", "ℍ(ℚ)", "1 + 2i + 3j + 4k"],
    [{ kind: "quaternion", value: ["0", "-1/2", "0", "1"] }, "-1/2i + k", "ℍ(ℚ)", "-\\tfrac{1}{2}i + k"],
    [
      { kind: "matrix", rows: 2, cols: 3, over: Q, value: [["1", "-1/2", "0"], ["2", "3", "4"]] },
      "1 -1/2 0; 2 3 4",
      "Mat₂ₓ₃(ℚ)",
      "\\begin{pmatrix} 1 & -\\tfrac{1}{2} & 0 \\\\ 2 & 3 & 4 \\end{pmatrix}",
    ],
    [
      { kind: "matrix", rows: 12, cols: 1, over: Z7, value: Array.from({ length: 12 }, () => ["1"]) },
      Array(12).fill("1").join("; "),
      "Mat₁₂ₓ₁(ℤ/7ℤ)",
      `\\begin{pmatrix} ${Array(12).fill("\\overline{1}").join(" \\\\ ")} \\end{pmatrix}`,
    ],
    [{ kind: "vector", size: 3, over: Q, value: ["1", "1/2", "3"] }, "(1, 1/2, 3)", "ℚ³", "\\left( 1,\\ \\tfrac{1}{2},\\ 3 \\right)"],
    [{ kind: "list", over: { kind: "natural" }, value: ["2", "3"] }, "[2, 3]", "List ℕ", "\\left[ 2,\\ 3 \\right]"],
    [{ kind: "permutation", n: 4, value: [2, 3, 0, 1] }, "(0 2)(1 3)", "S₄", "(0\\ 2)\\ (1\\ 3)"],
    [{ kind: "permutation", n: 3, value: [0, 1, 2] }, "()", "S₃", "\\mathrm{id}"],
    [{ kind: "boolean", value: true }, "true", "Bool", "\\mathrm{true}"],
  ])("%j", (v, text, type, tex) => {
    expect(valueText(v)).toBe(text);
    expect(typeName(v)).toBe(type);
    expect(valueTeX(v)).toBe(tex);
  });
});

describe("describeValue", () => {
  const three: TypedValue = { kind: "natural", value: "3" };
  test.each<[DataValue, string]>([
    [makeDataValue("n", three, { by: "user" }), "n : ℕ = 3   (exact; typed in)"],
    [makeDataValue("r1", three, { by: "algorithm", expr: "1 + 2", millis: 0.1 }), "r1 : ℕ = 3   (exact; computed: 1 + 2)"],
    [
      makeDataValue("r2", three, { by: "lean", expr: "1 + 2", toolchain: "v4", millis: 900 }),
      "r2 : ℕ = 3   (exact; computed by Lean: 1 + 2)",
    ],
    [makeDataValue("f", { kind: "float", value: "0.3" }, { by: "user" }), "f : Float = 0.3   (approximate; typed in)"],
  ])("%#", (v, line) => {
    expect(describeValue(v)).toBe(line);
  });
});
