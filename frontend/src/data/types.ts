// The data language's values as they are stored beside a lesson: JSON-ready,
// every mathematical number written as decimal text so that no size is lost.
// Sizes (rows, columns, how many things a permutation moves) stay plain numbers.

export type ScalarKindName = "natural" | "integer" | "rational" | "float" | "zmod";

/** The kind of a matrix, vector or list entry; `n` (decimal text) only for zmod. */
export interface ScalarKind {
  kind: ScalarKindName;
  n?: string;
}

export type TypedValue =
  | { kind: "natural"; value: string }
  | { kind: "integer"; value: string }
  | { kind: "rational"; value: string }
  | { kind: "float"; value: string }
  | { kind: "zmod"; n: string; value: string }
  | { kind: "gaussian"; value: { re: string; im: string } }
  | { kind: "quaternion"; value: [string, string, string, string] }
  | { kind: "matrix"; rows: number; cols: number; over: ScalarKind; value: string[][] }
  | { kind: "vector"; size: number; over: ScalarKind; value: string[] }
  | { kind: "list"; over: ScalarKind; value: string[] }
  | { kind: "permutation"; n: number; value: number[] }
  | { kind: "boolean"; value: boolean };

export type ValueKind = TypedValue["kind"];

/** How the page's check of a computed value by Lean came out. */
export interface Verification {
  how: "same" | "property" | "differs" | "cannot";
  text: string;
}

export type DataOrigin =
  | { by: "user" }
  | { by: "algorithm"; expr: string; millis: number; verified?: Verification }
  | { by: "lean"; expr: string; toolchain: string; millis: number; proved?: boolean };

/** A named value as the data panel keeps it. */
export type DataValue = TypedValue & { name: string; exact: boolean; origin: DataOrigin };

/** What the reader of typed-in text is asked to read. */
export type KindSpec =
  | { kind: "natural" | "integer" | "rational" | "float" | "gaussian" | "quaternion" | "boolean" }
  | { kind: "zmod"; n?: string }
  | { kind: "matrix" | "vector" | "list"; over: ScalarKind }
  | { kind: "permutation"; n?: number };

export type FailureReason = "syntax" | "math" | "unknown" | "unsupported";

export type ComputeResult =
  | { ok: true; typed: TypedValue; millis: number }
  | { ok: false; reason: FailureReason; message: string };

export type ReadResult = { ok: true; value: TypedValue } | { ok: false; message: string };

/** A failure inside the evaluator; one without a reason counts as unsupported. */
export class DataError extends Error {
  readonly reason: FailureReason;
  constructor(message: string, reason: FailureReason = "unsupported") {
    super(message);
    this.name = "DataError";
    this.reason = reason;
  }
}

/** A typed-in text that does not read as the kind asked for. */
export class InputError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "InputError";
  }
}
