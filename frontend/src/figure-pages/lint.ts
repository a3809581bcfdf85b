/**
 * Error marks for figure code: what fails to parse, and what fails to run at
 * the start or with every slider at its maximum, each marked on its line.
 */
import type { Diagnostic } from "@codemirror/lint";
import { type CompiledFigure, compileFigure, parseFigure, startValues, type SliderItem } from "../figure-language";

export interface LintFinding {
  readonly line: number;
  readonly message: string;
}

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** The figure compiled for the last marks: the next text, mostly the same, compiles only the lines that changed. */
let lastFigure: CompiledFigure | undefined;

/**
 * The findings for the marks. Only the start and the maximum are run, to
 * keep each keystroke cheap; the make page's check runs the minimum too.
 */
export function figureLint(text: string): LintFinding[] {
  const findings: LintFinding[] = [];
  const seen = new Set<string>();
  const add = (line: number, message: string) => {
    const key = `${line}\n${message}`;
    if (seen.has(key)) return;
    seen.add(key);
    findings.push({ line, message });
  };
  try {
    const parsed = parseFigure(text);
    for (const e of parsed.errors) add(e.line, e.message);
    const figure = compileFigure(parsed.ir, lastFigure);
    lastFigure = figure;
    const start = startValues(parsed.ir);
    const atMax = { ...start };
    for (const item of parsed.ir.items) if (item.type === "slider") atMax[item.name] = (item as SliderItem).max;
    for (const values of [start, atMax]) for (const e of figure.run(values).errors) add(e.line, e.message);
  } catch (err) {
    add(1, messageOf(err));
  }
  return findings;
}

/** Marks covering whole lines, one per finding; line numbers are shifted by `offset` and kept within the text. */
export function lineMarks(text: string, findings: readonly LintFinding[], offset = 0, severity: Diagnostic["severity"] = "error"): Diagnostic[] {
  const starts = [0];
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
  return findings.map((f) => {
    const shifted = Math.trunc(f.line + offset);
    const index = Math.min(Math.max(Number.isFinite(shifted) ? shifted : 1, 1), starts.length) - 1;
    const from = starts[index]!;
    const to = index + 1 < starts.length ? starts[index + 1]! - 1 : text.length;
    return { from, to, severity, message: f.message };
  });
}
