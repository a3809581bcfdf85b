// Values inside the evaluator, and the way to and from the stored forms.

import { formatFloat } from "./floats";
import * as Q from "./fraction";
import type { Frac } from "./fraction";
import {
  type Num,
  type Ty,
  FLOAT,
  INT,
  NAT,
  RAT,
  float,
  integer,
  mix,
  natural,
  numWord,
  rational,
  residue,
  settle,
  tyOf,
  zeroOf,
  zmod,
} from "./numbers";
import type { Perm } from "./permutation";
import { wholeFromText } from "./size";
import { DataError, type ScalarKind, type TypedValue } from "./types";

export type Quat = [Frac, Frac, Frac, Frac];

export type Val =
  | Num
  | { t: "gauss"; re: bigint; im: bigint }
  | { t: "quat"; p: Quat }
  | { t: "matrix"; over: Ty; rows: number; cols: number; e: Num[][] }
  | { t: "vector"; over: Ty; e: Num[] }
  | { t: "list"; over: Ty; e: Num[] }
  | { t: "perm"; p: Perm }
  | { t: "bool"; b: boolean };

export type MatrixVal = Extract<Val, { t: "matrix" }>;

export function isNum(v: Val): v is Num {
  return v.t === "whole" || v.t === "frac" || v.t === "float" || v.t === "res" || v.t === "numeral";
}

/** The kind word that messages use for a value. */
export function kindWord(v: Val): string {
  if (isNum(v)) return numWord(v);
  switch (v.t) {
    case "gauss":
      return "Gaussian integer";
    case "quat":
      return "quaternion";
    case "matrix":
      return "matrix";
    case "vector":
      return "vector";
    case "list":
      return "list";
    case "perm":
      return "permutation";
    case "bool":
      return "boolean";
  }
}

/** The type two entry types meet in, by the mixing rules of numbers. */
export function commonTy(a: Ty, b: Ty): Ty {
  return tyOf(mix(zeroOf(a), zeroOf(b))[0])!;
}

export function tyOfKind(kind: ScalarKind): Ty {
  switch (kind.kind) {
    case "natural":
      return NAT;
    case "integer":
      return INT;
    case "rational":
      return RAT;
    case "float":
      return FLOAT;
    case "zmod":
      return zmod(wholeFromText(kind.n ?? "7"));
  }
}

export function kindOfTy(ty: Ty): ScalarKind {
  switch (ty.k) {
    case "nat":
      return { kind: "natural" };
    case "int":
      return { kind: "integer" };
    case "rat":
      return { kind: "rational" };
    case "float":
      return { kind: "float" };
    case "zmod":
      return { kind: "zmod", n: ty.n.toString() };
  }
}

function parseWhole(text: string): bigint {
  if (!/^-?\d+$/.test(text)) throw new DataError(`"${text}" is not an integer`);
  return wholeFromText(text);
}

function parseRational(text: string): Frac {
  const q = Q.parseFracText(text);
  if (q === null) throw new DataError(`"${text}" is not a rational number`);
  return q;
}

function parseFloat(text: string): number {
  const f = Number(text);
  if (Number.isNaN(f) && text !== "NaN") throw new DataError(`"${text}" is not a decimal number`);
  return f;
}

/** A stored entry text as a number of the type. */
export function entryOf(text: string, ty: Ty): Num {
  switch (ty.k) {
    case "nat":
      return natural(parseWhole(text));
    case "int":
      return integer(parseWhole(text));
    case "rat":
      return rational(parseRational(text));
    case "float":
      return float(parseFloat(text));
    case "zmod":
      return residue(parseWhole(text), ty.n);
  }
}

/** The text of a typed number as an entry: residues without their modulus. */
export function entryText(x: Num): string {
  const a = settle(x);
  switch (a.t) {
    case "whole":
      return a.v.toString();
    case "frac":
      return Q.fracText(a.q);
    case "float":
      return formatFloat(a.f);
    case "res":
      return a.v.toString();
  }
}

export function fromTyped(v: TypedValue): Val {
  switch (v.kind) {
    case "natural":
      return natural(parseWhole(v.value));
    case "integer":
      return integer(parseWhole(v.value));
    case "rational":
      return rational(parseRational(v.value));
    case "float":
      return float(parseFloat(v.value));
    case "zmod":
      return residue(parseWhole(v.value), wholeFromText(v.n));
    case "gaussian":
      return { t: "gauss", re: parseWhole(v.value.re), im: parseWhole(v.value.im) };
    case "quaternion":
      return { t: "quat", p: v.value.map(parseRational) as Quat };
    case "matrix": {
      const over = tyOfKind(v.over);
      return { t: "matrix", over, rows: v.rows, cols: v.cols, e: v.value.map((r) => r.map((x) => entryOf(x, over))) };
    }
    case "vector":
    case "list": {
      const over = tyOfKind(v.over);
      return { t: v.kind, over, e: v.value.map((x) => entryOf(x, over)) };
    }
    case "permutation":
      return { t: "perm", p: [...v.value] };
    case "boolean":
      return { t: "bool", b: v.value };
  }
}

export function toTyped(v: Val): TypedValue {
  if (isNum(v)) {
    const a = settle(v);
    switch (a.t) {
      case "whole":
        return { kind: a.nat ? "natural" : "integer", value: a.v.toString() };
      case "frac":
        return { kind: "rational", value: Q.fracText(a.q) };
      case "float":
        return { kind: "float", value: formatFloat(a.f) };
      case "res":
        return { kind: "zmod", n: a.n.toString(), value: a.v.toString() };
    }
  }
  switch (v.t) {
    case "gauss":
      return { kind: "gaussian", value: { re: v.re.toString(), im: v.im.toString() } };
    case "quat":
      return { kind: "quaternion", value: v.p.map(Q.fracText) as [string, string, string, string] };
    case "matrix":
      return {
        kind: "matrix",
        rows: v.rows,
        cols: v.cols,
        over: kindOfTy(v.over),
        value: v.e.map((r) => r.map(entryText)),
      };
    case "vector":
      return { kind: "vector", size: v.e.length, over: kindOfTy(v.over), value: v.e.map(entryText) };
    case "list":
      return { kind: "list", over: kindOfTy(v.over), value: v.e.map(entryText) };
    case "perm":
      return { kind: "permutation", n: v.p.length, value: [...v.p] };
    case "bool":
      return { kind: "boolean", value: v.b };
  }
}

/** Whether a stored value is exact: false for floats and for collections of floats. */
export function isExact(v: TypedValue): boolean {
  if (v.kind === "float") return false;
  if (v.kind === "matrix" || v.kind === "vector" || v.kind === "list") return v.over.kind !== "float";
  return true;
}
