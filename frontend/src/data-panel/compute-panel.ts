// The panel's Compute and Check: the page computes exactly by itself, and
// what it does not compute goes to Lean when Lean is there.

import { computeData, computeHint, type ComputeResult, type DataValue, makeDataValue } from "../data";
import { leanCheck, leanCompute, type LeanReason, type LeanRun } from "./lean-answers";

export type Mode = "compute" | "check";

export interface Outcome {
  readonly text: string;
  readonly note?: string;
  readonly failure?: { readonly reason: string; readonly message: string; readonly leanText?: string };
  /** Offer "Try in Lean": the same line, straight to Lean. */
  readonly tryLean?: boolean;
  /** Offer "Prove in Lean": the verification of the value. */
  readonly prove?: boolean;
  /** The value to store, when there is one. */
  readonly value?: DataValue;
  readonly mode: Mode;
  readonly line: string;
}

export interface ComputeOptions {
  readonly straightToLean?: boolean;
  /** Called when Lean starts on the line. */
  readonly onLean?: () => void;
  /** The page's computation; the panel runs it off the page's thread. */
  readonly compute?: (values: readonly DataValue[], expr: string) => Promise<ComputeResult>;
}

const REMARK = " The app does not compute this itself.";

/** A message as a sentence: a capital first letter and a final full stop. */
export function sentence(message: string): string {
  const text = message.trim();
  if (text === "") return text;
  const first = text[0].toUpperCase() + text.slice(1);
  return /[.!?…]$/.test(first) ? first : `${first}.`;
}

const seconds = (millis: number) => (millis / 1000).toFixed(1);

/** Computes or checks a line; `run` is Lean's checker, absent outside the program. */
export async function computeInPanel(
  values: readonly DataValue[],
  mode: Mode,
  name: string,
  expr: string,
  run: LeanRun | undefined,
  { straightToLean = false, onLean, compute = async (v, e) => computeData(v, e) }: ComputeOptions = {},
): Promise<Outcome> {
  const line = expr;
  const lean = run !== undefined;
  let remark = "";
  if (!(straightToLean && lean)) {
    const result = await compute(values, expr);
    if (result.ok) {
      const value = makeDataValue(name, result.typed, { by: "algorithm", expr, millis: Math.round(result.millis) });
      if (mode === "compute") return { text: `${name} = ${expr}`, note: computeHint(expr, result.typed), value, mode, line };
      if (result.typed.kind !== "boolean") return { text: "This is a value, not a proposition: Compute it instead.", mode, line };
      return { text: result.typed.value ? "True." : "False.", note: computeHint(expr, result.typed), value, prove: result.typed.value && lean, mode, line };
    }
    const said = sentence(result.reason === "syntax" ? `Cannot read this: ${result.message}` : result.message);
    const failure = { reason: result.reason, message: result.message };
    if (result.reason === "math") return { text: said, failure, mode, line };
    if (!lean) {
      return { text: said + (result.reason === "unknown" ? " Lean computes what the app does not, in the desktop app." : ""), failure, mode, line };
    }
    if (result.reason !== "unknown") return { text: said, failure, tryLean: true, mode, line };
    remark = REMARK;
  }
  onLean?.();
  const failed = (reason: LeanReason, message: string, leanText: string | undefined, what: string) => ({
    text: remark ? `The app does not ${what} this, and Lean did not: ${message}` : message,
    failure: { reason, message, leanText },
    mode,
    line,
  });
  if (mode === "compute") {
    const answer = await leanCompute(values, expr, run);
    if (!answer.ok) return failed(answer.reason, answer.message, answer.leanText, "compute");
    const value = makeDataValue(name, answer.typed, { by: "lean", expr, toolchain: answer.toolchain, millis: answer.millis });
    return { text: `${name} = ${expr} : ${answer.type}. Lean computed it in ${seconds(answer.millis)} s.${remark}`, value, mode, line };
  }
  const answer = await leanCheck(values, expr, run);
  if (!answer.ok) return failed(answer.reason, answer.message, answer.leanText, "evaluate");
  const value = makeDataValue(name, { kind: "boolean", value: answer.value }, {
    by: "lean",
    expr,
    toolchain: answer.toolchain,
    millis: answer.millis,
    proved: answer.proved,
  });
  return { text: `${answer.message}${remark ? " Lean evaluated it: the app does not." : ""}`, value, mode, line };
}
