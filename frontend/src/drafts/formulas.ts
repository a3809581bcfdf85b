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
 * The formulas are typeset one after another, and none once `stopped`
 * answers true: then the failures found so far are answered. All of a long
 * draft's formulas asked for at once went on typesetting for minutes after
 * their page was gone, ahead of every formula the page showed next.
 */
export async function formulaFailures(report: LessonReport, only?: ReadonlySet<string>, stopped: () => boolean = () => false): Promise<FormulaFailure[]> {
  const results = new Map<string, Verdict>();
  const isShown = (tex: string) => only === undefined || only.has(tex.trim());
  const ask = async (tex: string, display: boolean): Promise<void> => {
    const key = (display ? "D" : "I") + tex;
    if (results.has(key)) return;
    const known = verdicts.get(key);
    if (known !== undefined) {
      results.set(key, known);
      return;
    }
    try {
      const result = await typeset(tex, display);
      const verdict: Verdict = result.ok ? { ok: true } : { ok: false, error: result.error };
      results.set(key, verdict);
      keepVerdict(key, verdict);
    } catch (error) {
      // A renderer that failed is not a verdict on the formula: it is asked again next time.
      results.set(key, { ok: false, error: error instanceof Error ? error.message : String(error) });
    }
  };
  // A long draft has tens of thousands of formulas, of which a screenful is
  // asked about: the others are left out once rather than looked up twice.
  const asked = only === undefined ? report : { ...report, math: { inline: report.math.inline.filter(isShown), display: report.math.display.filter(isShown) } };
  const formulas = [...asked.math.inline.map((tex) => [tex, false] as const), ...asked.math.display.map((tex) => [tex, true] as const)];
  for (const [tex, display] of formulas) {
    if (stopped()) break;
    await ask(tex, display);
  }
  return checkFormulas(asked, (tex, display) => results.get((display ? "D" : "I") + tex) ?? { ok: true });
}
