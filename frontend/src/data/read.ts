// Readers of typed-in values, the guess of what a text means, and the rule
// for names. Each reader either gives a typed value or says, in a sentence,
// what is wrong with the text.

import { reduce } from "./bigint";
import * as Q from "./fraction";
import type { Frac } from "./fraction";
import * as P from "./permutation";
import { PERMUTATION_LIMIT, tooManyElements, wholeFromText } from "./size";
import {
  InputError,
  type KindSpec,
  type ReadResult,
  type ScalarKind,
  type ScalarKindName,
  type TypedValue,
} from "./types";

/** Unicode minus as "-", and blanks or "_" between digits dropped. */
function compact(text: string): string {
  return text
    .trim()
    .replace(/−/g, "-")
    .replace(/(?<=\d)[\s_]+(?=\d)/g, "")
    .replace(/^([+-])\s+/, "$1");
}

function readNatural(text: string): bigint {
  const t = compact(text);
  if (!/^\+?\d+$/.test(t)) throw new InputError(`"${text.trim()}" is not a natural number (0, 1, 2, …)`);
  return wholeFromText(t.replace("+", ""));
}

function readInteger(text: string): bigint {
  const t = compact(text);
  if (!/^[+-]?\d+$/.test(t)) throw new InputError(`"${text.trim()}" is not an integer`);
  return wholeFromText(t);
}

// One way to match each text: "\d+\.?\d*" would try every split of a long
// run of digits before failing, and take seconds on a pasted number.
const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;

function readRational(text: string): Frac {
  const t = compact(text);
  const m = /^([+-]?\d+)\s*\/\s*([+-]?\d+)$/.exec(t);
  if (m) {
    const den = wholeFromText(m[2]);
    if (den === 0n) throw new InputError("the denominator is zero");
    return Q.frac(wholeFromText(m[1]), den);
  }
  if (DECIMAL.test(t)) return Q.parseDecimal(t)!;
  throw new InputError(`"${text.trim()}" is not a rational number: write it as a/b, an integer or a decimal`);
}

/** ".5" → "0.5", "2." → "2.0", "2" → "2.0", a leading "+" dropped. */
function readFloat(text: string): string {
  const t = compact(text);
  if (!DECIMAL.test(t)) throw new InputError(`"${text.trim()}" is not a decimal number`);
  const m = /^([+-]?)(\d*)(?:\.(\d*))?([eE].*)?$/.exec(t)!;
  const [, sign, intPart, fracPart, exp = ""] = m;
  const point = fracPart === undefined && exp !== "" ? "" : `.${fracPart || "0"}`;
  return `${sign === "-" ? "-" : ""}${intPart || "0"}${point}${exp}`;
}

function modulusOf(text: string): bigint {
  const m = wholeFromText(text);
  if (m < 2n) throw new InputError(`The modulus must be at least 2, not ${m}`);
  return m;
}

function readResidue(text: string, n: string | undefined): { n: bigint; v: bigint } {
  const t = compact(text);
  const m = /^([+-]?\d+)(?:\s*(?:mod\s*(\d+)|\(\s*mod\s*(\d+)\s*\)))?$/.exec(t);
  if (!m) throw new InputError(`"${text.trim()}" is not a residue: write it as "3 mod 7"`);
  const fromText = m[2] ?? m[3];
  if (fromText === undefined && n === undefined) throw new InputError(`Give the modulus, as in "3 mod 7"`);
  if (fromText !== undefined && n !== undefined && wholeFromText(fromText) !== wholeFromText(n)) {
    throw new InputError(`This is mod ${BigInt(fromText)}, but the type is ℤ/${BigInt(n)}ℤ`);
  }
  const modulus = modulusOf(fromText ?? n!);
  return { n: modulus, v: reduce(wholeFromText(m[1]), modulus) };
}

/** One entry of a matrix, vector or list, as its stored text. */
function readScalar(kind: ScalarKind, text: string): string {
  switch (kind.kind) {
    case "natural":
      return readNatural(text).toString();
    case "integer":
      return readInteger(text).toString();
    case "rational":
      return Q.fracText(readRational(text));
    case "float":
      return readFloat(text);
    case "zmod":
      return readResidue(text, kind.n ?? "7").v.toString();
  }
}

/**
 * A sum of terms, each a sign, a coefficient (1 when left out) and a unit:
 * none or i for Gaussian integers, none, i, j or k for quaternions.
 */
function readUnitSum(text: string, units: string): Map<string, Frac> {
  const source = text.trim().replace(/−/g, "-");
  if (source === "") throw new InputError("Nothing to read");
  const parts = new Map<string, Frac>();
  let pos = 0;
  const skip = () => {
    while (pos < source.length && /\s/.test(source[pos])) pos++;
  };
  const rest = () => source.slice(pos);
  const isUnitAt = (at: number) =>
    at < source.length && units.includes(source[at]) && !/\p{L}/u.test(source[at + 1] ?? "");
  let first = true;
  skip();
  while (pos < source.length) {
    let negative = false;
    if (source[pos] === "+" || source[pos] === "-") {
      negative = source[pos] === "-";
      pos++;
      skip();
    } else if (!first) {
      throw new InputError(`Missing + or − before "${rest()}"`);
    }
    const number = /^(\d[\d_]*(?:\.\d+)?(?:\s*\/\s*\d+)?|\.\d+)/.exec(rest());
    let coefficient: Frac = Q.ONE;
    let coefficientText = "1";
    if (number) {
      coefficientText = number[1].replace(/[\s_]/g, "");
      coefficient = coefficientText.includes("/")
        ? readRational(coefficientText)
        : Q.parseDecimal(coefficientText)!;
      pos += number[1].length;
      // Blanks after a number belong to the term only before "*" or a unit.
      const save = pos;
      skip();
      if (source[pos] === "*") {
        pos++;
        skip();
      } else if (!isUnitAt(pos)) {
        pos = save;
      }
    }
    let unit = "";
    if (isUnitAt(pos)) {
      unit = source[pos];
      pos++;
    } else if (!number) {
      throw new InputError(`Cannot read "${source}" from "${rest()}"`);
    }
    if (units === "i" && !Q.isWhole(coefficient)) {
      throw new InputError(`Gaussian integers have integer parts, but "${coefficientText}" is not an integer`);
    }
    if (negative) coefficient = Q.neg(coefficient);
    parts.set(unit, Q.add(parts.get(unit) ?? Q.ZERO, coefficient));
    first = false;
    const next = source[pos];
    if (next !== undefined && !/[\s+-]/.test(next)) {
      if (/[\d.]/.test(next) || isUnitAt(pos)) throw new InputError(`Missing + or − in "${source}"`);
      throw new InputError(`Cannot read "${source}" from "${rest()}"`);
    }
    skip();
  }
  return parts;
}

function splitEntries(text: string): string[] {
  return text.split(/[,\s]+/).filter((x) => x !== "");
}

function readMatrix(text: string, over: ScalarKind): TypedValue {
  const t = text.trim();
  let rows: string[][];
  if (t.startsWith("[[")) {
    rows = [...t.slice(1, t.endsWith("]") ? -1 : undefined).matchAll(/\[([^[\]]*)\]/g)].map((m) => splitEntries(m[1]));
  } else {
    rows = t.split(/[;\n]/).map(splitEntries).filter((r) => r.length > 0);
  }
  if (rows.length === 0 || rows.every((r) => r.length === 0)) throw new InputError("The matrix is empty");
  const cols = rows[0].length;
  rows.forEach((r, i) => {
    if (r.length !== cols) throw new InputError(`Row ${i + 1} has ${r.length} entries, but row 1 has ${cols}`);
  });
  const value = rows.map((r, i) =>
    r.map((x, j) => {
      try {
        return readScalar(over, x);
      } catch (e) {
        throw new InputError(`entry (${i + 1}, ${j + 1}): ${(e as Error).message}`);
      }
    }),
  );
  return { kind: "matrix", rows: rows.length, cols, over, value };
}

function readEntries(text: string, over: ScalarKind): string[] {
  let t = text.trim();
  const m = /^(?:\[(.*)\]|\((.*)\)|⟨(.*)⟩)$/s.exec(t);
  if (m) t = m[1] ?? m[2] ?? m[3];
  const entries = splitEntries(t);
  if (entries.length === 0) throw new InputError("The list is empty");
  return entries.map((x, k) => {
    try {
      return readScalar(over, x);
    } catch (e) {
      throw new InputError(`entry ${k + 1}: ${(e as Error).message}`);
    }
  });
}

/** A permutation's size, refused before its images are made when it is too large. */
function checkSize(size: number): number {
  if (size > PERMUTATION_LIMIT) throw tooManyElements(size);
  return size;
}

function readPermutation(text: string, n: number | undefined): TypedValue {
  const t = text.trim();
  const identity = (size: number | undefined): TypedValue => {
    if (size === undefined) throw new InputError("Give n for the identity permutation");
    return { kind: "permutation", n: size, value: [...P.identity(checkSize(size))] };
  };
  if (t === "" || t === "id" || /^\(\s*\)$/.test(t)) return identity(n);
  if (t.startsWith("[")) {
    if (n !== undefined) checkSize(n);
    const entries = splitEntries(t.replace(/^\[|\]$/g, ""));
    const size = checkSize(n ?? entries.length);
    if (n !== undefined && entries.length !== n) {
      throw new InputError(`A one-line form for n = ${n} has ${n} entries, not ${entries.length}`);
    }
    const images = entries.map((x) => (/^\d+$/.test(x) ? Number(x) : Number.NaN));
    if (!t.endsWith("]") || !P.isPermutation(images)) {
      throw new InputError(`${t} is not a permutation of 0…${size - 1}`);
    }
    return { kind: "permutation", n: size, value: images };
  }
  if (!/^(\([^()]*\)\s*)+$/.test(t)) {
    throw new InputError(`${t} is not a product of cycles like (0 1 2)(2 3)`);
  }
  const cycles = [...t.matchAll(/\(([^()]*)\)/g)].map((m) => {
    const elements = splitEntries(m[1]);
    if (!elements.every((x) => /^\d+$/.test(x))) throw new InputError("Cycle elements are 0, 1, 2, …");
    const numbers = elements.map(Number);
    if (new Set(numbers).size !== numbers.length) {
      throw new InputError(`The cycle (${m[1].trim()}) repeats an element`);
    }
    return numbers;
  });
  // A loop, not Math.max(...): spread into one call, a long cycle passes what an engine takes as arguments.
  let largest = -1;
  for (const cycle of cycles) for (const x of cycle) if (x > largest) largest = x;
  if (n !== undefined && largest >= n) throw new InputError(`An element is not below n = ${n}`);
  const size = n ?? (largest >= 0 ? largest + 1 : undefined);
  if (size === undefined) return identity(size);
  // The product applies the rightmost cycle first: p ∘ c changes p only on
  // the cycle's elements, so each cycle costs its length, not n.
  const p = [...P.identity(checkSize(size))];
  for (const cycle of cycles) {
    const images = cycle.map((x) => p[x]);
    cycle.forEach((x, i) => {
      p[x] = images[(i + 1) % cycle.length];
    });
  }
  return { kind: "permutation", n: size, value: p };
}

function readBoolean(text: string): boolean {
  const t = text.trim().toLowerCase();
  if (t === "true" || t === "⊤") return true;
  if (t === "false" || t === "⊥") return false;
  throw new InputError(`"${text.trim()}" is not true or false`);
}

/** A typed value from typed-in text, or the InputError (or DataError) that says why not. */
export function readTyped(spec: KindSpec, text: string): TypedValue {
  switch (spec.kind) {
    case "natural":
      return { kind: "natural", value: readNatural(text).toString() };
    case "integer":
      return { kind: "integer", value: readInteger(text).toString() };
    case "rational":
      return { kind: "rational", value: Q.fracText(readRational(text)) };
    case "float":
      return { kind: "float", value: readFloat(text) };
    case "zmod": {
      const { n, v } = readResidue(text, spec.n);
      return { kind: "zmod", n: n.toString(), value: v.toString() };
    }
    case "gaussian": {
      const parts = readUnitSum(text, "i");
      const part = (u: string) => (parts.get(u) ?? Q.ZERO).num.toString();
      return { kind: "gaussian", value: { re: part(""), im: part("i") } };
    }
    case "quaternion": {
      const parts = readUnitSum(text, "ijk");
      const part = (u: string) => Q.fracText(parts.get(u) ?? Q.ZERO);
      return { kind: "quaternion", value: [part(""), part("i"), part("j"), part("k")] };
    }
    case "matrix":
      return readMatrix(text, spec.over);
    case "vector": {
      const value = readEntries(text, spec.over);
      return { kind: "vector", size: value.length, over: spec.over, value };
    }
    case "list":
      return { kind: "list", over: spec.over, value: readEntries(text, spec.over) };
    case "permutation":
      return readPermutation(text, spec.n);
    case "boolean":
      return { kind: "boolean", value: readBoolean(text) };
    default:
      throw new InputError(`"${(spec as { kind: string }).kind}" is not a kind of value`);
  }
}

/** A typed value from typed-in text, or the message saying why it is not one. */
export function readDataValue(spec: KindSpec, text: string): ReadResult {
  try {
    return { ok: true, value: readTyped(spec, text) };
  } catch (e) {
    if (e instanceof InputError) return { ok: false, message: e.message };
    return { ok: false, message: e instanceof Error ? e.message : String(e) };
  }
}

const INTEGER = /^[+-]?\d+$/;

function entryKind(entries: string[]): ScalarKind {
  return { kind: entries.every((x) => INTEGER.test(compact(x))) ? "integer" : "rational" };
}

/** The kind a text most likely means; floats only when asked for. */
export function guessKind(text: string): KindSpec {
  const t = text.trim();
  if (/^(true|false|⊤|⊥)$/i.test(t)) return { kind: "boolean" };
  if (/\bmod\b/.test(t)) return { kind: "zmod" };
  if (/^(\(\s*(\d+(\s+\d+)*)?\s*\)\s*)+$/.test(t)) return { kind: "permutation" };
  if (/[jk]/.test(t) && /^[\d\s+\-−./*ijk]+$/.test(t)) return { kind: "quaternion" };
  if (/i/.test(t) && /^[\d\s+\-−*i]+$/.test(t)) return { kind: "gaussian" };
  if (t.includes(";") || t.startsWith("[[") || t.includes("\n")) {
    return { kind: "matrix", over: entryKind(t.split(/[[\];,\s]+/).filter((x) => x !== "")) };
  }
  if (/^[[(⟨]/.test(t)) {
    return { kind: "vector", over: entryKind(t.replace(/^[[(⟨]|[\])⟩]$/g, "").split(/[,\s]+/).filter((x) => x !== "")) };
  }
  const c = compact(t);
  if (/^\d+$/.test(c)) return { kind: "natural" };
  if (INTEGER.test(c)) return { kind: "integer" };
  return { kind: "rational" };
}

const SCALAR_KINDS: readonly ScalarKindName[] = ["natural", "integer", "rational", "float", "zmod"];

/**
 * The KindSpec of an explicitly chosen kind; with no kind (or "auto") the
 * guessed one. A residue takes its modulus from the text when the text says
 * "mod"; entries over ℤ/nℤ without n are mod 7.
 */
export function kindSpec(text: string, kind?: string, over?: string, n?: number | string): KindSpec {
  if (kind === undefined || kind === "" || kind === "auto") return guessKind(text);
  switch (kind) {
    case "zmod":
      return /\bmod\b/.test(text) || n === undefined ? { kind: "zmod" } : { kind: "zmod", n: String(n) };
    case "permutation":
      return n === undefined ? { kind: "permutation" } : { kind: "permutation", n: Number(n) };
    case "matrix":
    case "vector":
    case "list": {
      const entry = SCALAR_KINDS.find((k) => k === over) ?? "rational";
      const scalar: ScalarKind = entry === "zmod" ? { kind: "zmod", n: String(n ?? 7) } : { kind: entry };
      return { kind, over: scalar };
    }
    default:
      return { kind } as KindSpec;
  }
}

const RESERVED = new Set(
  (
    "def theorem lemma example fun λ let in if then else by have show from match with at do return " +
    "open namespace end section variable where import instance structure class inductive deriving mut " +
    "calc Type Prop Sort true false KvdOut out kvdResult kvdProp"
  ).split(" "),
);

/** Nothing when the name can name a value, else the message saying why not. */
export function checkName(name: string): string | undefined {
  if (!/^[\p{L}_][\p{L}0-9_']*$/u.test(name) || name.includes("ᵀ")) {
    return `"${name}" is not a name: use letters, digits, _ and ', starting with a letter`;
  }
  if (RESERVED.has(name)) return `"${name}" is reserved; choose another name`;
  return undefined;
}

/** The first of r1, r2, … that is not taken. */
export function freshName(names: Iterable<string>, prefix = "r"): string {
  const taken = new Set(names);
  for (let i = 1; ; i++) {
    const name = `${prefix}${i}`;
    if (!taken.has(name)) return name;
  }
}
