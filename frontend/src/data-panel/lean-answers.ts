// Lean's answers for the data panel: computing an expression, checking and
// proving a proposition, and checking a value the page computed.

import { checkLean, type CheckReport } from "../lean";
import { type DataValue, sameValue, type TypedValue, valueText, type Verification } from "../data";
import { guardExpression, leanProgram, type ProbeName } from "./lean-program";
import { leanTypeKind, noncomputableMessage, readTagged } from "./tagged";

export type LeanRun = (code: string) => Promise<CheckReport>;

export type LeanReason = "invalid" | "unavailable" | "error" | "undecidable" | "noncomputable" | "unsupported";

export interface LeanFailure {
  readonly ok: false;
  readonly reason: LeanReason;
  readonly message: string;
  readonly type?: string;
  readonly leanText?: string;
  readonly millis?: number;
}

export type LeanComputed = { readonly ok: true; readonly typed: TypedValue; readonly type: string; readonly toolchain: string; readonly millis: number } | LeanFailure;

export type LeanChecked =
  | { readonly ok: true; readonly value: boolean; readonly proved: boolean; readonly message: string; readonly toolchain: string; readonly millis: number }
  | LeanFailure;

const SHOW_LIMIT = 2000;

function textOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function diagnostics(report: CheckReport): CheckReport["diagnostics"] {
  return Array.isArray(report?.diagnostics) ? report.diagnostics : [];
}

/** The first message of a severity on a probe's line, trimmed. */
function messageAt(report: CheckReport, lines: Readonly<Record<ProbeName, number>>, probe: ProbeName, severity: string): string | undefined {
  const line = lines[probe];
  if (line < 0) return undefined;
  const found = diagnostics(report).find((d) => d?.line === line && d?.severity === severity && typeof d.message === "string");
  return found?.message.trim();
}

function typeFrom(info: string | undefined): string {
  if (!info) return "";
  const at = info.indexOf("kvdResult :");
  return (at < 0 ? info : info.slice(at + "kvdResult :".length)).replace(/\s+/g, " ").trim();
}

async function runProgram(run: LeanRun, code: string): Promise<CheckReport | LeanFailure> {
  try {
    return await run(code);
  } catch (error) {
    return { ok: false, reason: "unavailable", message: `Lean could not be run: ${textOf(error)}` };
  }
}

const isFailure = (x: unknown): x is LeanFailure => (x as { ok?: unknown })?.ok === false;
const numberOr = (x: unknown, fallback: number) => (typeof x === "number" && Number.isFinite(x) ? x : fallback);

/** What a noncomputable `#eval` depended on, from Lean's error. */
function dependsOn(error: string | undefined): string | null {
  if (!error) return null;
  const m = /depends on (?:declaration )?'([^']+)'/.exec(error);
  if (!m || !/noncomputable|no executable code/.test(error)) return null;
  return m[1];
}

/** Has Lean compute the expression over the values. */
export async function leanCompute(values: readonly DataValue[], expr: string, run: LeanRun = checkLean): Promise<LeanComputed> {
  const refused = guardExpression(values, expr);
  if (refused) return refused;
  const program = leanProgram(values, expr, false);
  const report = await runProgram(run, program.code);
  if (isFailure(report)) return report;
  const millis = numberOr(report.millis, 0);
  const toolchain = typeof report.toolchain === "string" ? report.toolchain : "";
  const defError = messageAt(report, program.lines, "def", "error");
  if (defError) return { ok: false, reason: "error", message: defError, millis };
  const type = typeFrom(messageAt(report, program.lines, "check", "information"));
  if (type === "Prop") {
    const decided = messageAt(report, program.lines, "decide", "information");
    const read = decided === undefined ? null : readTagged(decided);
    if (read?.ok) return { ok: true, typed: read.value, type, toolchain, millis };
    return { ok: false, reason: "undecidable", message: "Lean has no way to decide this proposition by computation.", type, millis };
  }
  const answer = messageAt(report, program.lines, "out", "information");
  if (answer !== undefined) {
    const read = readTagged(answer);
    if (read.ok) return { ok: true, typed: read.value, type, toolchain, millis };
    return { ok: false, reason: "unsupported", message: `The panel could not read Lean's answer: ${read.message}`, type, millis };
  }
  const outError = messageAt(report, program.lines, "out", "error");
  const kind = leanTypeKind(type);
  const depends = dependsOn(outError);
  if (kind.kind === "noncomputable") return { ok: false, reason: "noncomputable", message: noncomputableMessage(kind.what), type, millis };
  if (depends) return { ok: false, reason: "noncomputable", message: noncomputableMessage(depends), type, millis };
  if (outError?.includes("KvdOut")) {
    const shown = messageAt(report, program.lines, "show", "information");
    const leanText = shown === undefined ? undefined : shown.length > SHOW_LIMIT ? `${shown.slice(0, SHOW_LIMIT)}…` : shown;
    return { ok: false, reason: "unsupported", message: `Lean computed this, but the panel cannot read the type ${type} yet.`, type, leanText, millis };
  }
  return { ok: false, reason: "error", message: outError ?? "Lean gave no answer.", type, millis };
}

/**
 * Has Lean decide a proposition and try to prove it by `decide`. The proof
 * counts only when nothing in the program failed: an instance that did not
 * build leaves the proof standing on `sorry`.
 */
export async function leanCheck(values: readonly DataValue[], expr: string, run: LeanRun = checkLean): Promise<LeanChecked> {
  const refused = guardExpression(values, expr);
  if (refused) return refused;
  const program = leanProgram(values, expr, true);
  const report = await runProgram(run, program.code);
  if (isFailure(report)) return report;
  const millis = numberOr(report.millis, 0);
  const toolchain = typeof report.toolchain === "string" ? report.toolchain : "";
  const defError = messageAt(report, program.lines, "def", "error");
  if (defError) return { ok: false, reason: "error", message: defError, millis };
  const type = typeFrom(messageAt(report, program.lines, "check", "information"));
  if (type !== "Prop") {
    return { ok: false, reason: "invalid", message: `This is a ${type || "value"}, not a proposition: compute it instead.`, type, millis };
  }
  const decided = messageAt(report, program.lines, "decide", "information");
  if (decided === undefined) {
    return { ok: false, reason: "undecidable", message: "Lean has no way to decide this proposition by computation.", type, millis };
  }
  const value = decided === "bool|true";
  const errors = diagnostics(report).filter((d) => d?.severity === "error");
  const proveSorry = diagnostics(report).find((d) => d?.line === program.lines.prove && d?.severity === "warning" && /sorry/.test(String(d.message)));
  const proveError = messageAt(report, program.lines, "prove", "error");
  const proved = value && errors.length === 0 && proveSorry === undefined;
  const why = proveError ?? errors[0]?.message?.trim() ?? proveSorry?.message?.trim() ?? "";
  const message = !value
    ? "False: Lean evaluated it to false."
    : proved
      ? "True, and proved by `decide`: the kernel checked the proof."
      : `True by evaluation, but the kernel proof by \`decide\` did not go through: ${why}`;
  return { ok: true, value, proved, message, toolchain, millis };
}

const seconds = (millis: number) => (millis / 1000).toFixed(1);

/** The expression inverted by an inverse: "X⁻¹" or "inv X". */
function invertedPart(expr: string): string | null {
  const text = expr.trim();
  const postfix = /^(.+?)\s*⁻¹$/.exec(text);
  if (postfix) return postfix[1].trim();
  const prefix = /^inv\s+(.+)$/.exec(text);
  return prefix ? prefix[1].trim() : null;
}

/** Has Lean check a value the page computed, over the other values. */
export async function verifyInLean(values: readonly DataValue[], value: DataValue, run: LeanRun = checkLean): Promise<Verification> {
  if (value.origin.by !== "algorithm") return { how: "cannot", text: "Only a result the app computed is checked." };
  const expr = value.origin.expr;
  const others = values.filter((v) => v.name !== value.name);
  try {
    if (value.kind === "boolean") {
      const checked = await leanCheck(others, expr, run);
      if (checked.ok) {
        if (checked.value !== value.value) return { how: "differs", text: `Lean evaluated it to ${checked.value}` };
        if (checked.proved) return { how: "property", text: "Lean proved it by decide: the kernel checked the proof" };
        return {
          how: "same",
          text: checked.value ? "Lean evaluated it to true too; the kernel did not check a proof by decide" : "Lean evaluated it to false too",
        };
      }
      if (checked.reason !== "invalid") return { how: "cannot", text: `Lean cannot check this: ${checked.message}` };
    }
    const computed = await leanCompute(others, expr, run);
    if (computed.ok) {
      return sameValue(computed.typed, value)
        ? { how: "same", text: `Lean computed the same value in ${seconds(computed.millis)} s` }
        : { how: "differs", text: `Lean computed a different value: ${valueText(computed.typed)}` };
    }
    const inverted = invertedPart(expr);
    if ((computed.reason === "noncomputable" || computed.reason === "unsupported") && inverted !== null) {
      const prop = `(${inverted}) * ${value.name} = 1`;
      const checked = await leanCheck(values, prop, run);
      if (!checked.ok) return { how: "cannot", text: `Lean cannot compute the inverse, nor decide ${prop}: ${checked.message}` };
      if (checked.proved) return { how: "property", text: `Lean cannot compute the inverse, but proved ${prop}` };
      if (checked.value) return { how: "cannot", text: `Lean evaluated ${prop} to true but could not prove it: ${checked.message}` };
      return { how: "differs", text: `Lean found ${prop} false` };
    }
    return { how: "cannot", text: `Lean cannot check this: ${computed.message}` };
  } catch (error) {
    return { how: "cannot", text: `Lean did not run: ${textOf(error)}` };
  }
}
