/**
 * The tools over the Python and data panels: the Python panel's script read
 * and a whole script run there, and the data panel's language, values,
 * additions and exact computations, for the lesson the data panel is on.
 */
import { checkName, computeHint, describeValue, freshName, kindSpec, makeDataValue, readDataValue } from "../data";
import { computeOffThread, dataReference, lessonValues, putValue, shownLesson } from "../data-panel";
import { panelSnapshot, runInPanel } from "../python";
import type { ToolAnswer } from "./tool-types";

const answered = (text: string): ToolAnswer => ({ text, isError: false });
const failed = (text: string): ToolAnswer => ({ text, isError: true });

const textOf = (value: unknown): string => (typeof value === "string" ? value : "");

/** Each line numbered, the number right-aligned in four places, then two blanks. */
export function numberedLines(script: string): string {
  return script
    .split("\n")
    .map((line, at) => `${String(at + 1).padStart(4)}  ${line}`)
    .join("\n");
}

export function pythonRead(): ToolAnswer {
  const { script, output } = panelSnapshot();
  return answered(
    `Script:\n${script === "" ? "(empty)" : numberedLines(script)}\n\nLast run:\n${output === "" ? "(not run yet)" : output}`,
  );
}

export async function pythonWrite(script: unknown): Promise<ToolAnswer> {
  const text = textOf(script);
  if (text.trim() === "") return failed("Give the whole script.");
  const run = await runInPanel(text, "the assistant");
  return { text: `${run.ok ? "Ran" : "Did not finish"}:\n${run.output}`, isError: !run.ok };
}

export function dataRead(): ToolAnswer {
  const values = lessonValues(shownLesson());
  if (values.length === 0) return answered("The data panel has no values here yet: add them with data_add.");
  return answered(values.map(describeValue).join("\n"));
}

export function dataAdd(args: Record<string, unknown>): ToolAnswer {
  const name = textOf(args.name).trim();
  const wrongName = checkName(name);
  if (wrongName !== undefined) return failed(wrongName);
  const value = textOf(args.value);
  const kind = typeof args.kind === "string" ? args.kind : undefined;
  const over = typeof args.over === "string" ? args.over : undefined;
  const n = typeof args.n === "number" ? args.n : undefined;
  // A modulus or a permutation's size is whole; the readers would otherwise
  // keep 2.5 as the size of a permutation.
  if (n !== undefined && !Number.isSafeInteger(n)) return failed(`Not a value: n must be a whole number, not ${n}. See data_reference.`);
  const read = readDataValue(kindSpec(value, kind, over, n), value);
  if (!read.ok) return failed(`Not a value: ${read.message}. See data_reference.`);
  const stored = makeDataValue(name, read.value, { by: "user" });
  putValue(shownLesson(), stored);
  return answered(`Added: ${describeValue(stored)}`);
}

const LEAN_HINT = " (the app does not compute this; lean_check runs Lean, and in the panel the reader can ask Lean)";

export async function dataCompute(args: Record<string, unknown>): Promise<ToolAnswer> {
  const expr = textOf(args.expr).trim();
  if (expr === "") return failed('Give an expression, e.g. "A * B".');
  const lesson = shownLesson();
  const values = lessonValues(lesson);
  if (args.name !== undefined && args.name !== null && typeof args.name !== "string") {
    return failed('The name must be text, like "C".');
  }
  const given = textOf(args.name).trim();
  const name = given !== "" ? given : freshName(values.map((v) => v.name));
  const wrongName = checkName(name);
  if (wrongName !== undefined) return failed(wrongName);
  const result = await computeOffThread(values, expr);
  if (!result.ok) {
    if (result.reason === "syntax") return failed(`Cannot read this: ${result.message}`);
    const hint = result.reason === "unknown" || result.reason === "unsupported" ? LEAN_HINT : "";
    return failed(`Not computed: ${result.message}${hint}`);
  }
  const stored = makeDataValue(name, result.typed, { by: "algorithm", expr, millis: Math.round(result.millis) });
  putValue(lesson, stored);
  const note = computeHint(expr, result.typed);
  return answered(note === undefined ? describeValue(stored) : `${describeValue(stored)}\nNote: ${note}`);
}

export function dataReferenceAnswer(): ToolAnswer {
  return answered(dataReference());
}
