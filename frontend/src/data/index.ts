// The data language: named, typed values computed exactly with Lean's rules.

export type {
  ComputeResult,
  DataOrigin,
  DataValue,
  FailureReason,
  KindSpec,
  ReadResult,
  ScalarKind,
  ScalarKindName,
  TypedValue,
  ValueKind,
  Verification,
} from "./types";
export { computeData, computeHint, makeDataValue, sameValue } from "./compute";
export { checkName, freshName, guessKind, kindSpec, readDataValue } from "./read";
export { describeValue, typeName, valueTeX, valueText } from "./print";
export { suggestions, type Suggestion } from "./suggestions";
export { isExact } from "./values";
