// A draft's page: who wrote it, what the lesson check finds in it, where
// its Lean stands, and the lesson itself drawn as untrusted text; or, at
// "#/draft/{id}/edit", the draft editor.

import { useEffect, useMemo, useState } from "react";
import { type DraftContent, deleteDraft, readDraft } from "../pages/drafts";
import { blockCount, checkLessonInSteps, type FormulaFailure, type LessonReport } from "../lesson-check";
import { LessonView, useLessonInSteps } from "../lesson/view";
import { queuedCheck, queueUntrustedCheck, untrustedVerdict, useQueuedChecks } from "../lean";
import { askBox, inDesktopShell, navigate } from "../shell/frame";
import { DraftEditor } from "./DraftEditor";
import { formulaFailures } from "./formulas";
import { errorText, plural } from "./words";
import "./drafts.css";

export interface DraftPageProps {
  readonly id: string;
  readonly editing: boolean;
  readonly onDeleted: () => void;
}

const QUESTION_SHOWN = 90;

/** Who wrote the draft and how its Lean is checked. */
export function DraftNote({ draft }: { draft: DraftContent }) {
  const author = draft.meta.author;
  const question = typeof author?.question === "string" ? author.question : "";
  const shortQuestion = question.length > QUESTION_SHOWN ? `${question.slice(0, QUESTION_SHOWN)}…` : question;
  return (
    <p className="draft-note">
      Draft
      {author?.kind === "assistant" ? (
        <>
          {" written by the assistant ("}
          <code>{String(author.model ?? "")}</code>
          {")"}
          {question !== "" && (
            <>
              {", asked: "}
              <span data-tip={question} title={question}>
                “{shortQuestion}”
              </span>
            </>
          )}
        </>
      ) : (
        " kept by you"
      )}
      {draft.meta.edited === true ? ", edited by you" : ""}
      . Its Lean is checked only in the sandbox, when you ask: each block has its own Check.
    </p>
  );
}

/** The report line: blocks, figures, formulas, Lean blocks and linked statements, then the problems. */
export function ReportLine({ report, formulas }: { report: LessonReport; formulas: readonly FormulaFailure[] | null }) {
  const broken = report.figures.filter((f) => f.errors.length > 0).length;
  const formulaCount = report.math.inline.length + report.math.display.length;
  const problems = report.problems.map((p) => p.message);
  return (
    <p className="draft-report">
      {plural(blockCount(report), "block")}, {plural(report.figures.length, "figure")}
      {broken > 0 && <span className="draft-bad"> ({broken} with errors)</span>}, {plural(formulaCount, "formula")}
      {formulas !== null && formulas.length > 0 && <span className="draft-bad"> ({formulas.length} that do not render)</span>},{" "}
      {plural(report.lean.length, "Lean block")}, {plural(report.linked, "statement")} linked to Lean
      {problems.length > 0 ? `; ${problems.join("; ")}` : ""}.
    </p>
  );
}

/** Where the draft's Lean blocks stand in the sandbox queue, with a button that queues the rest. */
export function LeanSummary({ codes }: { codes: readonly string[] }) {
  const states = useQueuedChecks(codes);
  if (codes.length === 0) return null;
  const done = states.filter((s) => s?.state === "done");
  const proved = done.filter((s) => s?.state === "done" && untrustedVerdict(s.result).status === "checked").length;
  const busy = states.filter((s) => s?.state === "waiting" || s?.state === "running").length;
  const rest = codes.filter((code) => {
    const state = queuedCheck(code)?.state;
    return state === undefined || state === "failed";
  });
  return (
    <p className="draft-lean">
      Lean: {done.length} of {plural(codes.length, "block")} checked
      {done.length > 0 && (
        <>
          , {proved} proved
          {done.length - proved > 0 && <span className="draft-bad">, {done.length - proved} not</span>}
        </>
      )}
      {busy > 0 ? `, ${busy} being checked` : ""}.
      {inDesktopShell() && rest.length > 0 && (
        <>
          {" "}
          <button
            type="button"
            data-tip="Check every block not yet checked, one after another, in the sandbox (no network, no files)"
            onClick={() => {
              for (const code of rest) void queueUntrustedCheck(code);
            }}
          >
            Check the other {rest.length}
          </button>
        </>
      )}
    </p>
  );
}

type Reading = { state: "reading" } | { state: "failed"; error: string } | { state: "read"; draft: DraftContent };

export function DraftPage({ id, editing, onDeleted }: DraftPageProps) {
  const [reading, setReading] = useState<Reading>({ state: "reading" });
  const [formulas, setFormulas] = useState<FormulaFailure[] | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  // Read again on every return from the editor, so a saved text shows.
  useEffect(() => {
    let live = true;
    setReading({ state: "reading" });
    readDraft(id).then(
      (draft) => live && setReading({ state: "read", draft }),
      (error: unknown) => live && setReading({ state: "failed", error: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, [id, editing]);

  const draft = reading.state === "read" ? reading.draft : null;
  const bibliography = useMemo(() => new Map((draft?.references ?? []).map((r) => [r.id, r])), [draft]);
  // A long draft is checked a step at a time; the editor checks its own text.
  const [report, setReport] = useState<LessonReport | null>(null);
  useEffect(() => {
    setReport(null);
    if (!draft || editing) return;
    let live = true;
    void checkLessonInSteps(draft.source, bibliography, () => !live).then((done) => live && done && setReport(done));
    return () => {
      live = false;
    };
  }, [draft, bibliography, editing]);
  const shown = useLessonInSteps(draft && !editing ? draft.source : "");
  useEffect(() => {
    if (!report || editing) return;
    let live = true;
    setFormulas(null);
    void formulaFailures(report, undefined, () => !live).then((found) => live && setFormulas(found));
    return () => {
      live = false;
    };
  }, [report, editing]);

  const pageKind = editing ? "draft-editor" : "draft";
  if (reading.state === "reading") {
    return (
      <section className="draft-page" data-page={pageKind}>
        <p>Opening the draft…</p>
      </section>
    );
  }
  if (reading.state === "failed") {
    return (
      <section className="draft-page" data-page={pageKind}>
        <p className="draft-bad" role="alert">{reading.error}</p>
      </section>
    );
  }
  const open = reading.draft;
  if (editing) {
    return <DraftEditor draft={open} onClose={() => void navigate(`draft/${id}`)} />;
  }

  const remove = async () => {
    if (!(await askBox("Delete this draft? This cannot be undone.", "Delete", "Cancel"))) return;
    try {
      await deleteDraft(id);
      onDeleted();
    } catch (error) {
      setDeleteError(errorText(error));
    }
  };

  return (
    <section className="draft-page" data-page="draft">
      <div className="draft-head">
        <DraftNote draft={open} />
        <div className="draft-actions">
          <button type="button" onClick={() => void navigate(`draft/${id}/edit`)}>
            Edit
          </button>
          <button type="button" onClick={() => void remove()}>
            Delete
          </button>
        </div>
      </div>
      {deleteError && <p className="draft-bad" role="alert">{deleteError}</p>}
      {report && <ReportLine report={report} formulas={formulas} />}
      {report && <LeanSummary codes={report.lean.map((l) => l.code)} />}
      {shown.doc !== null && shown.source === open.source ? (
        <LessonView source={open.source} doc={shown.doc} bibliography={bibliography} untrusted inSteps />
      ) : (
        <p className="draft-catching-up">Reading the draft…</p>
      )}
    </section>
  );
}
