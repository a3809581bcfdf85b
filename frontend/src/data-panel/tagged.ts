// Reading Lean's answers back: the tagged line that `out` prints, and the
// kind of a Lean type as `#check` writes it.

import { frac, fracText } from "../data/fraction";
import type { ScalarKind, TypedValue } from "../data";

export type TaggedResult = { readonly ok: true; readonly value: TypedValue } | { readonly ok: false; readonly message: string };

class TagError extends Error {}

const DECIMAL = /^-?\d+$/;

function integerText(x: string): string {
  if (!DECIMAL.test(x)) throw new TagError(`"${x}" is not an integer`);
  return BigInt(x).toString();
}

function rationalText(x: string): string {
  const m = /^(-?\d+)(?:\/(-?\d+))?$/.exec(x);
  if (!m) throw new TagError(`"${x}" is not a rational number`);
  const den = BigInt(m[2] ?? "1");
  if (den === 0n) throw new TagError(`"${x}" has a zero denominator`);
  return fracText(frac(BigInt(m[1]), den));
}

function scalarOf(tag: string): ScalarKind {
  if (tag === "nat") return { kind: "natural" };
  if (tag === "int") return { kind: "integer" };
  if (tag === "rat") return { kind: "rational" };
  if (tag === "float") return { kind: "float" };
  const zmod = /^zmod(\d+)$/.exec(tag);
  if (zmod) return { kind: "zmod", n: BigInt(zmod[1]).toString() };
  throw new TagError(`no scalar type for the tag "${tag}"`);
}

function scalarText(kind: ScalarKind, x: string): string {
  switch (kind.kind) {
    case "natural":
    case "integer":
    case "zmod":
      return integerText(x);
    case "rational":
      return rationalText(x);
    case "float":
      return x;
  }
}

const entries = (enc: string) => (enc === "" ? [] : enc.split(","));

function read(tag: string, enc: string): TypedValue {
  switch (tag) {
    case "nat":
    case "int":
    case "rat":
    case "float": {
      const kind = scalarOf(tag);
      return { kind: kind.kind, value: scalarText(kind, enc) } as TypedValue;
    }
    case "bool":
      return { kind: "boolean", value: enc === "true" };
    case "gauss": {
      const parts = enc.split(",");
      if (parts.length !== 2) throw new TagError("a Gaussian integer has two parts");
      return { kind: "gaussian", value: { re: integerText(parts[0]), im: integerText(parts[1]) } };
    }
    case "quat": {
      const parts = enc.split(",");
      if (parts.length !== 4) throw new TagError("a quaternion has four parts");
      return { kind: "quaternion", value: parts.map(rationalText) as [string, string, string, string] };
    }
  }
  const zmod = /^zmod(\d+)$/.exec(tag);
  if (zmod) return { kind: "zmod", n: BigInt(zmod[1]).toString(), value: integerText(enc) };
  const perm = /^perm(\d+)$/.exec(tag);
  if (perm) {
    const n = Number(perm[1]);
    const images = entries(enc).map((x) => Number(integerText(x)));
    return { kind: "permutation", n, value: images };
  }
  const mat = /^mat(\d+)x(\d+):(.+)$/.exec(tag);
  if (mat) {
    const rows = Number(mat[1]);
    const cols = Number(mat[2]);
    const over = scalarOf(mat[3]);
    const value = rows === 0 ? [] : enc.split(";").map((row) => entries(row).map((x) => scalarText(over, x)));
    if (value.length !== rows || value.some((row) => row.length !== cols)) throw new TagError(`the entries do not make a ${rows}×${cols} matrix`);
    return { kind: "matrix", rows, cols, over, value };
  }
  const vec = /^vec(\d+):(.+)$/.exec(tag);
  if (vec) {
    const over = scalarOf(vec[2]);
    const value = entries(enc).map((x) => scalarText(over, x));
    return { kind: "vector", size: Number(vec[1]), over, value };
  }
  const list = /^list:(.+)$/.exec(tag);
  if (list) {
    const over = scalarOf(list[1]);
    return { kind: "list", over, value: entries(enc).map((x) => scalarText(over, x)) };
  }
  throw new TagError(`the tag "${tag}" is not one the panel reads`);
}

/** A typed value from a line "{tag}|{encoding}", or why it cannot be read. */
export function readTagged(text: string): TaggedResult {
  const line = String(text ?? "").trim();
  const bar = line.indexOf("|");
  if (bar < 0) return { ok: false, message: `"${line}" is not a tagged value` };
  try {
    return { ok: true, value: read(line.slice(0, bar), line.slice(bar + 1)) };
  } catch (error) {
    if (error instanceof TagError) return { ok: false, message: error.message };
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}

export type LeanTypeKind =
  | { readonly kind: "prop" }
  | { readonly kind: "value"; readonly value: TypedValue["kind"] }
  | { readonly kind: "noncomputable"; readonly what: string }
  | { readonly kind: "unknown" };

const SCALARS: Readonly<Record<string, TypedValue["kind"]>> = {
  "ℕ": "natural", Nat: "natural", "ℤ": "integer", Int: "integer", "ℚ": "rational", Rat: "rational", Float: "float", Bool: "boolean",
  GaussianInt: "gaussian", "ℤ[i]": "gaussian", "ℍ[ℚ]": "quaternion", "Quaternion ℚ": "quaternion", "QuaternionAlgebra ℚ (-1) 0 (-1)": "quaternion",
};

function noncomputable(type: string): string | null {
  if (/^(ℝ|Real)$/.test(type)) return "ℝ";
  if (/^(ℂ|Complex)$/.test(type)) return "ℂ";
  if (/^Polynomial\b/.test(type) || /\[X\]$/.test(type)) return "Polynomial";
  if (/^GaloisField\b/.test(type)) return "GaloisField";
  return null;
}

const unwrap = (t: string) => (/^\(.*\)$/.test(t) ? t.slice(1, -1).trim() : t);

/** What a Lean type text is to the panel. */
export function leanTypeKind(typeText: string): LeanTypeKind {
  const type = String(typeText ?? "").replace(/\s+/g, " ").trim();
  if (type === "Prop") return { kind: "prop" };
  if (Object.prototype.hasOwnProperty.call(SCALARS, type)) return { kind: "value", value: SCALARS[type] };
  if (/^ZMod \d+$/.test(type)) return { kind: "value", value: "zmod" };
  const entry = /^Matrix \(Fin \d+\) \(Fin \d+\) (.+)$/.exec(type) ?? /^Fin \d+ → (.+)$/.exec(type);
  if (entry) {
    const inner = leanTypeKind(unwrap(entry[1]));
    if (inner.kind === "noncomputable") return inner;
    if (inner.kind !== "value") return { kind: "unknown" };
    return { kind: "value", value: type.startsWith("Matrix") ? "matrix" : "vector" };
  }
  if (/^Equiv\.Perm \(Fin \d+\)$/.test(type)) return { kind: "value", value: "permutation" };
  if (/^List\b/.test(type)) return { kind: "value", value: "list" };
  const what = noncomputable(type);
  if (what) return { kind: "noncomputable", what };
  return { kind: "unknown" };
}

/** Why Lean cannot compute something that depends on `what`. */
export function noncomputableMessage(what: string): string {
  if (/Matrix\.inv|Ring\.inverse/.test(what)) {
    return "Matrix inverse is noncomputable in Mathlib, even over ℚ. Compute writes A⁻¹ exactly; Check in Lean then proves A * A⁻¹ = 1.";
  }
  if (what === "ℝ" || /^Real\b/.test(what)) {
    return "Lean's ℝ cannot be computed: Mathlib builds real numbers from Cauchy sequences. Use ℚ for exact values or Float for approximate ones.";
  }
  if (what === "ℂ" || /^Complex\b/.test(what)) {
    return "Lean's ℂ is built on ℝ and cannot be computed. With integer parts, use a Gaussian integer (ℤ[i]); complex numbers with rational parts are not in the panel yet.";
  }
  if (/^Polynomial\b/.test(what)) return "Mathlib's Polynomial cannot be computed. Polynomials as coefficient lists are not in the panel yet.";
  if (/^GaloisField\b/.test(what)) return "GaloisField cannot be computed in Mathlib. For a prime field use ZMod p; GF(pᵏ) is not in the panel yet.";
  return `Lean cannot compute this: it depends on ${what}, which is noncomputable in Mathlib.`;
}
