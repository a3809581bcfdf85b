// The formulas of a lesson report that do not typeset, worked out with the
// page's own renderer (each formula typeset once and cached by it).

import { checkFormulas, type FormulaFailure, type LessonReport } from "../lesson-check";
import { typeset } from "../lesson/view";

/** The failures of a report's formulas, in the check's order. */
export async function formulaFailures(report: LessonReport): Promise<FormulaFailure[]> {
  const results = new Map<string, { ok: boolean; error?: string }>();
  const jobs: Promise<void>[] = [];
  const ask = (tex: string, display: boolean) => {
    const key = (display ? "D" : "I") + tex;
    if (results.has(key)) return;
    results.set(key, { ok: true });
    jobs.push(
      typeset(tex, display).then(
        (result) => void results.set(key, result.ok ? { ok: true } : { ok: false, error: result.error }),
        (error: unknown) => void results.set(key, { ok: false, error: error instanceof Error ? error.message : String(error) }),
      ),
    );
  };
  for (const tex of report.math.inline) ask(tex, false);
  for (const tex of report.math.display) ask(tex, true);
  await Promise.all(jobs);
  return checkFormulas(report, (tex, display) => results.get((display ? "D" : "I") + tex) ?? { ok: true });
}
