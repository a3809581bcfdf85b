// The SymPy script of the panel's values, run by the machine's CPython with
// SymPy: each value comes back as the panel has it.

import { spawnSync } from "node:child_process";
import { describe, expect, test } from "vitest";
import { type DataValue, kindSpec, makeDataValue, readDataValue } from "../data";
import { sympyScript } from "./sympy";

function value(name: string, text: string, kind?: string, over?: string, n?: number): DataValue {
  const read = readDataValue(kindSpec(text, kind, over, n), text);
  if (!read.ok) throw new Error(read.message);
  return makeDataValue(name, read.value, { by: "user" });
}

const VALUES = [
  value("x'", "3", "zmod", undefined, 7),
  value("A", "2 1; 1 1", "matrix", "rational"),
  value("h", "1/2", "rational"),
  value("k", "360", "natural"),
  value("z", "2 - i", "gaussian"),
  value("q", "1 + 2i + 3j + 4k", "quaternion"),
  value("σ", "(0 1 2)(2 3)", "permutation", undefined, 4),
  value("v", "(1, 2, 3)", "vector", "integer"),
  value("t", "true", "boolean"),
  value("f", "2.5", "float"),
];

describe("sympyScript", () => {
  const script = sympyScript(VALUES);

  test("names with ' become _prime and keep the name in a comment", () => {
    expect(script).toContain("x_prime = 3  # in ℤ/7ℤ: compute with % 7, pow(x_prime, k, 7), pow(x_prime, -1, 7); x'");
    expect(script).toContain('show_tex(r"x\' = " + latex(x_prime))');
  });

  test("CPython with SymPy runs it and prints the panel's values", () => {
    const harness = `
shown = []
def show_tex(tex, title=""):
    shown.append(tex)
exec(compile(open(0).read(), "<exec>", "exec"))
for line in shown:
    print("TEX", line)
print("VALUES", x_prime, A.tolist(), h, k, expand(z), q, σ.array_form, list(v), t, f)
`;
    const run = spawnSync("python3", ["-c", harness], { input: script, encoding: "utf8" });
    expect(run.stderr).toBe("");
    const lines = run.stdout.trim().split("\n");
    expect(lines).toContain("TEX A = \\left[\\begin{matrix}2 & 1\\\\1 & 1\\end{matrix}\\right]");
    expect(lines).toContain("TEX h = \\frac{1}{2}");
    expect(lines.some((l) => l.startsWith("TEX \\text{eigenvalues of } A: "))).toBe(true);
    expect(lines).toContain("k factors as {2: 3, 3: 2, 5: 1}");
    expect(lines.at(-1)).toBe("VALUES 3 [[2, 1], [1, 1]] 1/2 360 2 - I 1 + 2*i + 3*j + 4*k [1, 2, 3, 0] [1, 2, 3] True 2.5");
  });
});
