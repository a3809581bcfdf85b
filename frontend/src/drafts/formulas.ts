// The formulas of a lesson report that do not typeset, worked out with the
// page's own renderer. Whether a formula typesets is kept apart from its
// drawing: a long draft has more formulas than the renderer keeps, and each
// check of it typeset every one again.

import { checkFormulas, type FormulaFailure, type LessonReport } from "../lesson-check";
import { typeset } from "../lesson/view";

type Verdict = { ok: boolean; error?: string };

/** Whether each formula typeset, by kind and text, for many more formulas than the renderer keeps drawn. */
const verdicts = new Map<string, Verdict>();
const VERDICTS_KEPT = 100_000;

function keepVerdict(key: string, verdict: Verdict): void {
  if (verdicts.size >= VERDICTS_KEPT) verdicts.delete(verdicts.keys().next().value!);
  verdicts.set(key, verdict);
}

/**
 * The formulas written between dollar signs in `text`, trimmed: those of
 * the part of a long draft on screen.
 */
export function formulasIn(text: string): Set<string> {
  return new Set(text.split("$").map((part) => part.trim()).filter((part) => part !== ""));
}

/**
 * The failures of a report's formulas, in the check's order; with `only`,
 * of those among it (trimmed) alone, the others counted as typesetting.
 */
export async function formulaFailures(report: LessonReport, only?: ReadonlySet<string>): Promise<FormulaFailure[]> {
  const results = new Map<string, Verdict>();
  const isShown = (tex: string) => only === undefined || only.has(tex.trim());
  const jobs: Promise<void>[] = [];
  const ask = (tex: string, display: boolean) => {
    const key = (display ? "D" : "I") + tex;
    if (results.has(key)) return;
    const known = verdicts.get(key);
    if (known !== undefined) {
      results.set(key, known);
      return;
    }
    results.set(key, { ok: true });
    const settle = (verdict: Verdict) => {
      results.set(key, verdict);
      keepVerdict(key, verdict);
    };
    jobs.push(
      typeset(tex, display).then(
        (result) => settle(result.ok ? { ok: true } : { ok: false, error: result.error }),
        // A renderer that failed is not a verdict on the formula: it is asked again next time.
        (error: unknown) => void results.set(key, { ok: false, error: error instanceof Error ? error.message : String(error) }),
      ),
    );
  };
  // A long draft has tens of thousands of formulas, of which a screenful is
  // asked about: the others are left out once rather than looked up twice.
  const asked = only === undefined ? report : { ...report, math: { inline: report.math.inline.filter(isShown), display: report.math.display.filter(isShown) } };
  for (const tex of asked.math.inline) ask(tex, false);
  for (const tex of asked.math.display) ask(tex, true);
  await Promise.all(jobs);
  return checkFormulas(asked, (tex, display) => results.get((display ? "D" : "I") + tex) ?? { ok: true });
}
