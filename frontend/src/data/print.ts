// How values are written: plain text (which the readers read back), type
// names, TeX, and the one-line description of a stored value.

import { groupDigits } from "./bigint";
import { cycles } from "./permutation";
import type { DataValue, ScalarKind, TypedValue } from "./types";

const SUBSCRIPT = "₀₁₂₃₄₅₆₇₈₉";
const SUPERSCRIPT = "⁰¹²³⁴⁵⁶⁷⁸⁹";

function digitsIn(n: number, set: string): string {
  return String(n).replace(/\d/g, (d) => set[Number(d)]);
}

/** "a + bi + cj + dk" with zero terms left out and a coefficient 1 before a unit left out. */
function unitSum(terms: [string, string][], coefficient: (magnitude: string) => string): string {
  let out = "";
  for (const [value, unit] of terms) {
    if (/^-?0$/.test(value)) continue;
    const negative = value.startsWith("-");
    const magnitude = negative ? value.slice(1) : value;
    const body = unit !== "" && magnitude === "1" ? unit : coefficient(magnitude) + unit;
    if (out === "") out = (negative ? "-" : "") + body;
    else out += (negative ? " - " : " + ") + body;
  }
  return out === "" ? "0" : out;
}

function cycleText(images: readonly number[], open: string, separator: string, between: string): string {
  return cycles(images)
    .map((c) => `${open}${c.join(separator)})`)
    .join(between);
}

export function valueText(v: TypedValue): string {
  switch (v.kind) {
    case "natural":
    case "integer":
    case "rational":
    case "float":
      return v.value;
    case "zmod":
      return `${v.value} mod ${v.n}`;
    case "gaussian":
      return unitSum([[v.value.re, ""], [v.value.im, "i"]], (m) => m);
    case "quaternion":
      return unitSum(
        v.value.map((x, i) => [x, ["", "i", "j", "k"][i]] as [string, string]),
        (m) => m,
      );
    case "matrix":
      return v.value.map((row) => row.join(" ")).join("; ");
    case "vector":
      return `(${v.value.join(", ")})`;
    case "list":
      return `[${v.value.join(", ")}]`;
    case "permutation":
      return cycleText(v.value, "(", " ", "") || "()";
    case "boolean":
      return v.value ? "true" : "false";
  }
}

function scalarTypeName(kind: ScalarKind): string {
  switch (kind.kind) {
    case "natural":
      return "ℕ";
    case "integer":
      return "ℤ";
    case "rational":
      return "ℚ";
    case "float":
      return "Float";
    case "zmod":
      return `ℤ/${kind.n ?? "7"}ℤ`;
  }
}

export function typeName(v: TypedValue): string {
  switch (v.kind) {
    case "natural":
    case "integer":
    case "rational":
    case "float":
      return scalarTypeName(v);
    case "zmod":
      return `ℤ/${v.n}ℤ`;
    case "gaussian":
      return "ℤ[i]";
    case "quaternion":
      return "ℍ(ℚ)";
    case "matrix":
      return `Mat${digitsIn(v.rows, SUBSCRIPT)}ₓ${digitsIn(v.cols, SUBSCRIPT)}(${scalarTypeName(v.over)})`;
    case "vector":
      return `${scalarTypeName(v.over)}${digitsIn(v.size, SUPERSCRIPT)}`;
    case "list":
      return `List ${scalarTypeName(v.over)}`;
    case "permutation":
      return `S${digitsIn(v.n, SUBSCRIPT)}`;
    case "boolean":
      return "Bool";
  }
}

function wholeTeX(text: string): string {
  return groupDigits(text, "\\,");
}

function fractionTeX(text: string, command: "\\frac" | "\\tfrac"): string {
  const slash = text.indexOf("/");
  if (slash < 0) return wholeTeX(text);
  const negative = text.startsWith("-");
  const num = text.slice(negative ? 1 : 0, slash);
  return `${negative ? "-" : ""}${command}{${wholeTeX(num)}}{${wholeTeX(text.slice(slash + 1))}}`;
}

function floatTeX(text: string): string {
  if (text === "NaN") return "\\mathrm{NaN}";
  if (text === "Infinity") return "\\infty";
  if (text === "-Infinity") return "-\\infty";
  const m = /^(.*)e([+-]?)(\d+)$/.exec(text);
  if (!m) return text;
  return `${m[1]} \\times 10^{${m[2] === "-" ? "-" : ""}${m[3]}}`;
}

function entryTeX(kind: ScalarKind, text: string): string {
  switch (kind.kind) {
    case "float":
      return floatTeX(text);
    case "zmod":
      return `\\overline{${text}}`;
    default:
      return fractionTeX(text, "\\tfrac");
  }
}

export function valueTeX(v: TypedValue): string {
  switch (v.kind) {
    case "natural":
    case "integer":
      return wholeTeX(v.value);
    case "rational":
      return fractionTeX(v.value, "\\frac");
    case "float":
      return floatTeX(v.value);
    case "zmod":
      return `\\overline{${v.value}}`;
    case "gaussian":
      return unitSum([[v.value.re, ""], [v.value.im, "i"]], wholeTeX);
    case "quaternion":
      return unitSum(
        v.value.map((x, i) => [x, ["", "i", "j", "k"][i]] as [string, string]),
        (m) => fractionTeX(m, "\\tfrac"),
      );
    case "matrix":
      return `\\begin{pmatrix} ${v.value
        .map((row) => row.map((x) => entryTeX(v.over, x)).join(" & "))
        .join(" \\\\ ")} \\end{pmatrix}`;
    case "vector":
      return `\\left( ${v.value.map((x) => entryTeX(v.over, x)).join(",\\ ")} \\right)`;
    case "list":
      return `\\left[ ${v.value.map((x) => entryTeX(v.over, x)).join(",\\ ")} \\right]`;
    case "permutation":
      return cycleText(v.value, "(", "\\ ", "\\ ") || "\\mathrm{id}";
    case "boolean":
      return v.value ? "\\mathrm{true}" : "\\mathrm{false}";
  }
}

/** "{name} : {type} = {text}   ({exact or approximate}; {where it came from})". */
export function describeValue(v: DataValue): string {
  const origin =
    v.origin.by === "user"
      ? "typed in"
      : v.origin.by === "algorithm"
        ? `computed: ${v.origin.expr}`
        : `computed by Lean: ${v.origin.expr}`;
  return `${v.name} : ${typeName(v)} = ${valueText(v)}   (${v.exact ? "exact" : "approximate"}; ${origin})`;
}
