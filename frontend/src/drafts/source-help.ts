/**
 * The draft source's lint and completion: the lesson check's problems
 * marked on their lines, figure errors on the figure's line, formulas that
 * do not typeset on their own text; labels after "@" and block kinds after
 * ":::".
 */
import type { Completion, CompletionContext, CompletionResult, CompletionSource } from "@codemirror/autocomplete";
import type { Diagnostic } from "@codemirror/lint";
import { Text } from "@codemirror/state";
import { BLOCK_KINDS, type LabelRecord } from "../lesson";
import type { FormulaFailure, LessonReport } from "../lesson-check";

const TEX_OUTSIDE = "TeX outside $…$:";

/** A whole line's range; a line beyond the text is the last line, one before it the first. */
function lineRange(lines: Text, line: number): { from: number; to: number } {
  const { from, to } = lines.line(Math.min(Math.max(Math.trunc(line) || 1, 1), lines.lines));
  return { from, to };
}

/**
 * How many problems a draft has: every mark of its text, and the lesson
 * check's problems that name no line and so have no mark.
 */
export function problemCount(marks: readonly Diagnostic[], report: LessonReport): number {
  return marks.length + report.problems.filter((problem) => problem.line === undefined).length;
}

/**
 * The marks of a draft's text, from its lesson check and the formulas that
 * failed to typeset. `lines` is the same text as the editor holds it, where
 * a line is found without going through the text before it.
 */
export function draftDiagnostics(text: string, report: LessonReport, formulas: readonly FormulaFailure[] = [], lines: Text = Text.of(text.split("\n"))): Diagnostic[] {
  const marks: Diagnostic[] = [];
  const onLine = (line: number) => lineRange(lines, line);
  for (const problem of report.problems) {
    if (problem.line === undefined) continue;
    const severity = problem.message.startsWith(TEX_OUTSIDE) ? "warning" : "error";
    const range = problem.offset !== undefined && problem.offset < text.length ? { from: problem.offset, to: problem.offset + 1 } : onLine(problem.line);
    marks.push({ ...range, severity, message: problem.message });
  }
  for (const figure of report.figures) {
    for (const error of figure.errors) {
      const named = /^line (\d+)/.exec(error);
      const line = figure.line + (named ? Number(named[1]) : 0);
      marks.push({ ...onLine(line), severity: "error", message: `Figure: ${error}` });
    }
  }
  let searchFrom = 0;
  for (const failure of formulas) {
    let at = text.indexOf(failure.tex, searchFrom);
    if (at < 0) at = text.indexOf(failure.tex);
    if (at < 0) continue;
    searchFrom = at + 1;
    marks.push({ from: at, to: at + failure.tex.length, severity: "error", message: `TeX: ${failure.error}` });
  }
  return marks;
}

/**
 * Labels after "@", and the ten block kinds after ":::" at a line's start.
 * The labels are those `labels` gives for the editor's text: a long text's
 * are its last reading's, as reading it again at each key would hold the
 * page.
 */
export function draftCompletions(labels: (text: () => string) => ReadonlyMap<string, LabelRecord>): CompletionSource {
  return (context: CompletionContext): CompletionResult | null => {
    const block = context.matchBefore(/^:{3,}\w*/);
    if (block) {
      const colons = /^:+/.exec(block.text)![0];
      if (block.text.length === colons.length && !context.explicit) return null;
      const options: Completion[] = BLOCK_KINDS.map((kind) => ({ label: `${colons}${kind}`, detail: "block", type: "keyword" }));
      return { from: block.from, options, validFor: /^:{3,}\w*$/ };
    }
    const reference = context.matchBefore(/@[\w:.-]*/);
    if (!reference) return null;
    const options: Completion[] = [...labels(() => context.state.doc.toString()).values()].map((label) => ({
      label: `@${label.id}`,
      detail: label.text,
      ...(label.title ? { info: label.title } : {}),
      type: "variable",
    }));
    return { from: reference.from, options, validFor: /^@[\w:.-]*$/ };
  };
}
