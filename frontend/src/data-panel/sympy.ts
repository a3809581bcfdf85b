// The panel's values as a SymPy script for the Python panel: exact, as in
// the panel, with what SymPy adds (eigenvalues, factoring) when it applies.

import type { DataValue, ScalarKind } from "../data";

const variable = (name: string) => name.replace(/'/g, "_prime");
const rationalText = (x: string) => {
  const [a, b] = x.split("/");
  return b === undefined ? `Integer(${a})` : `Rational(${a}, ${b})`;
};

function entry(over: ScalarKind, x: string): string {
  if (over.kind === "float" || over.kind === "zmod") return x;
  return over.kind === "rational" ? rationalText(x) : `Integer(${x})`;
}

function assignment(v: DataValue): string {
  switch (v.kind) {
    case "natural":
    case "integer":
    case "rational":
      return rationalText(v.value);
    case "float":
      return v.value;
    case "zmod":
      return `${v.value}  # in ℤ/${v.n}ℤ: compute with % ${v.n}, pow(${variable(v.name)}, k, ${v.n}), pow(${variable(v.name)}, -1, ${v.n})`;
    case "gaussian":
      return `${v.value.re} + (${v.value.im})*I`;
    case "quaternion":
      return `Quaternion(${v.value.map(rationalText).join(", ")})`;
    case "matrix": {
      const rows = v.value.map((row) => `[${row.map((x) => entry(v.over, x)).join(", ")}]`).join(", ");
      return `Matrix([${rows}])${v.over.kind === "zmod" ? `  # entries mod ${v.over.n}` : ""}`;
    }
    case "vector":
      return `Matrix([${v.value.map((x) => entry(v.over, x)).join(", ")}])  # a column`;
    case "list":
      return `[${v.value.map((x) => entry(v.over, x)).join(", ")}]`;
    case "permutation":
      return `Permutation([${v.value.join(", ")}])  # Lean's σ * τ is τ * σ here`;
    case "boolean":
      return v.value ? "True" : "False";
  }
}

function withName(text: string, v: DataValue): string {
  if (!v.name.includes("'")) return text;
  // A comment already on the line takes the name after it.
  return text.includes("  # ") ? `${text}; ${v.name}` : `${text}  # ${v.name}`;
}

/** The script that recreates the values in SymPy and shows each. */
export function sympyScript(values: readonly DataValue[]): string {
  const lines = [
    "# The data panel's values, as SymPy objects: exact, as in the panel.",
    '# Edit and run; ask the model above for more ("plot", "solve", "eigenvectors").',
    "from sympy import *",
    "from sympy.algebras.quaternion import Quaternion",
    "from sympy.combinatorics import Permutation",
    "",
  ];
  for (const v of values) lines.push(withName(`${variable(v.name)} = ${assignment(v)}`, v));
  lines.push("");
  for (const v of values) lines.push(`show_tex(r"${v.name} = " + latex(${variable(v.name)}))`);
  const extras: string[] = [];
  for (const v of values) {
    const x = variable(v.name);
    if (v.kind === "matrix" && v.rows === v.cols && v.rows > 0 && ["natural", "integer", "rational"].includes(v.over.kind)) {
      extras.push(`show_tex(r"\\text{eigenvalues of } ${v.name}: " + latex(${x}.eigenvals()))`);
      extras.push(`show_tex(r"\\text{characteristic polynomial of } ${v.name}: " + latex(${x}.charpoly().as_expr()))`);
    } else if ((v.kind === "natural" || v.kind === "integer") && BigInt(v.value) > 1n) {
      extras.push(`print("${v.name} factors as", factorint(${x}))`);
    } else if (v.kind === "gaussian") {
      extras.push(`print("|${v.name}| =", Abs(${x}), " arg ${v.name} =", arg(${x}))`);
    }
  }
  if (extras.length > 0) lines.push("", "# What SymPy adds:", ...extras);
  return `${lines.join("\n")}\n`;
}

