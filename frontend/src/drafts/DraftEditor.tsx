// The draft editor: the Markdown source beside a live preview in which any
// element can be edited in place, with templates, the cite panel, versions,
// export, the lesson check as marks, and a guard against leaving unsaved
// changes. Nothing is saved by itself: only Save, Export (which saves first)
// and the cite panel's reference list write to the core.

import { redo, undo } from "@codemirror/commands";
import type { Diagnostic } from "@codemirror/lint";
import { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { memo, type MouseEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { type CslRecord, type LabelRecord, parseLesson } from "../lesson";
import { PIECES_FROM } from "../lesson/chunks";
import { checkLessonInSteps, type LessonReport } from "../lesson-check";
import { LessonView, type SteppedReading, useLessonInSteps } from "../lesson/view";
import {
  type DraftContent, type DraftVersion, draftVersions, exportDraft, readDraft, saveDraft, saveDraftReferences,
} from "../pages/drafts";
import { askBox, dropLeaveGuard, setLeaveGuard } from "../shell/frame";
import { DRAFTS_CHANGED, type DraftsChangedDetail } from "../shell/page-events";
import { CitePanel } from "./CitePanel";
import { applyToRange, editedRange, followRange } from "./edits";
import { EditPanel, type EditKind, pencilWord } from "./EditPanel";
import { formulaFailures, formulasIn } from "./formulas";
import { SourceEditor } from "./SourceEditor";
import { draftDiagnostics, problemCount } from "./source-help";
import { insertTemplate, replaceAll, TEMPLATES } from "./templates";
import { textOf } from "./text-in-steps";
import { errorText, plural } from "./words";

/** How long typing pauses before the preview follows the source. */
export const PREVIEW_DELAY_MS = 250;

export const CATCHING_UP = "The lesson was catching up with the source: click Edit again.";
const LEAVE_QUESTION = "This draft has unsaved changes. Leave without saving them?";
const CLOSE_QUESTION = "This draft has unsaved changes. Close the editor without saving them?";
const NEWER_QUESTION =
  "The assistant changed this draft after you opened it. Save your text over its version? Its version stays among the draft's versions.";
export const KEPT_NEWER = "the draft has a newer version; yours is still in the editor";

const NO_LABELS: ReadonlyMap<string, LabelRecord> = new Map();
/** How much of a long draft's text around what the editor shows has its formulas typeset for the marks. */
const FORMULAS_AROUND = 4000;

type ViewMode = "split" | "source" | "lesson";

interface Element {
  readonly kind: string;
  readonly from: number;
  readonly to: number;
  readonly box: { top: number; left: number; width: number; height: number };
}

interface OpenPanel {
  readonly kind: EditKind;
  readonly slice: string;
  readonly from: number;
  readonly to: number;
}

export interface DraftEditorProps {
  readonly draft: DraftContent;
  /** Closes the editor, telling whether the draft was saved. */
  readonly onClose: (saved: boolean) => void;
}

const shortTime = (date: Date) => date.toLocaleTimeString(undefined, { timeStyle: "short" });
const savedWhen = (seconds: number) =>
  new Date(seconds * 1000).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });

const EDIT_KINDS: ReadonlySet<string> = new Set(["math", "ref", "link", "block", "code", "figure"]);
// Clicks on these do their own work in the preview; they reveal no source.
const OWN_CLICKS = "input, textarea, select, button, a, .kvd-edit-code[data-edit=figure], .edit-panel, .edit-pencil";

/** The preview, drawn again only when its reading or bibliography changes; of a long one only what is scrolled near. */
const Preview = memo(function Preview({ reading, bibliography }: { reading: SteppedReading; bibliography: ReadonlyMap<string, CslRecord> }) {
  if (reading.doc === null || reading.source === null) return <p className="draft-catching-up">Reading the draft…</p>;
  return <LessonView source={reading.source} doc={reading.doc} bibliography={bibliography as Map<string, CslRecord>} untrusted editable inSteps onScreen={reading.source.length >= PIECES_FROM} />;
});

export function DraftEditor({ draft, onClose }: DraftEditorProps) {
  // The editor's text and the text last saved, as the editor holds them:
  // a long draft is made a string only where a string is needed. The page
  // is drawn again at a key only when what it shows of the text changes
  // (unsaved or not, the last status still about it): drawing the whole
  // editor at every key of a long draft cost a part of each frame.
  const docRef = useRef<Text | null>(null);
  docRef.current ??= Text.of(draft.source.split(/\r\n?|\n/));
  const doc = docRef.current;
  const [savedDoc, setSavedDoc] = useState<Text>(doc);
  const [, setShown] = useState(0);
  const [savedOnce, setSavedOnce] = useState(false);
  const [preview, setPreview] = useState(draft.source);
  const [mode, setMode] = useState<ViewMode>("split");
  // The last status, with the text it was said about: a status said after the last change shows first.
  const [said, setSaid] = useState<{ status: string; about: Text }>({ status: "", about: doc });
  const [versions, setVersions] = useState<DraftVersion[]>([]);
  const [references, setReferences] = useState<CslRecord[]>(draft.references);
  const [citeOpen, setCiteOpen] = useState(false);
  const [hovered, setHovered] = useState<Element | null>(null);
  const [panel, setPanel] = useState<OpenPanel | null>(null);
  const view = useRef<EditorView | null>(null);
  const previewBox = useRef<HTMLDivElement>(null);
  const dirty = !doc.eq(savedDoc);
  const shownOf = useRef({ savedDoc, said });
  shownOf.current = { savedDoc, said };
  const id = draft.id;

  const bibliography = useMemo(() => new Map(references.map((r) => [r.id, r])), [references]);
  const bibliographyRef = useRef(bibliography);
  bibliographyRef.current = bibliography;

  const readVersions = useCallback(() => {
    draftVersions(id).then(setVersions, () => setVersions([]));
  }, [id]);
  useEffect(readVersions, [readVersions]);

  // The text this editor last read or saved, and a stored text that differs
  // from it: another writer (the assistant's tools) saved this draft since.
  // The editor's own writes tell the page too; those are not another writer.
  const baseText = useRef(draft.source);
  const newerText = useRef<string | null>(null);
  const ownWrites = useRef(0);
  const ownSaves = useRef(0);
  const own = useCallback(async <T,>(write: () => Promise<T>): Promise<T> => {
    ownWrites.current += 1;
    try {
      return await write();
    } finally {
      ownWrites.current -= 1;
    }
  }, []);
  useEffect(() => {
    let live = true;
    const onChanged = (event: Event) => {
      const detail = (event as CustomEvent<DraftsChangedDetail | null>).detail;
      if (detail?.id !== id || ownWrites.current > 0) return;
      const saves = ownSaves.current;
      readDraft(id).then(
        (stored) => {
          // A read overtaken by this editor's own save no longer tells what is stored.
          if (!live || saves !== ownSaves.current) return;
          newerText.current = stored.source === baseText.current ? null : stored.source;
          // The references have no unsaved state here: the cite panel saves them at once.
          setReferences(stored.references);
          readVersions();
        },
        () => undefined,
      );
    };
    window.addEventListener(DRAFTS_CHANGED, onChanged);
    return () => {
      live = false;
      window.removeEventListener(DRAFTS_CHANGED, onChanged);
    };
  }, [id, readVersions]);

  // The preview follows the source once typing pauses.
  const previewDoc = useRef(doc);
  const previewTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(previewTimer.current), []);

  // Counts the editor's changes, for long work to tell whether the text it works on is still the one shown.
  const edits = useRef(0);
  const onChange = useCallback((changed: Text) => {
    edits.current += 1;
    const before = docRef.current!;
    docRef.current = changed;
    const { savedDoc: saved, said: last } = shownOf.current;
    if (before.eq(saved) !== changed.eq(saved) || (last.status !== "" && last.about.eq(before) !== last.about.eq(changed))) setShown((n) => n + 1);
    clearTimeout(previewTimer.current);
    previewTimer.current = setTimeout(() => {
      if (previewDoc.current === changed) return;
      void textOf(changed).then((text) => {
        // A newer text has its own turn.
        if (docRef.current !== changed) return;
        previewDoc.current = changed;
        setPreview(text);
      });
    }, PREVIEW_DELAY_MS);
  }, []);

  // The preview's reading: a long draft is read a step at a time, and the last reading stays drawn meanwhile.
  const reading = useLessonInSteps(preview);

  // The status and the marks check the same text once typing pauses: one
  // check serves both. A long draft is checked a step at a time, and a
  // check the source has moved on from is given up.
  const lastCheck = useRef<{ text: string; bibliography: ReadonlyMap<string, CslRecord>; report: Promise<LessonReport | undefined> } | null>(null);
  const reportFor = useCallback((source: string, records: ReadonlyMap<string, CslRecord>): Promise<LessonReport | undefined> => {
    const last = lastCheck.current;
    if (last && last.text === source && last.bibliography === records) return last.report;
    const since = edits.current;
    const report = checkLessonInSteps(source, records as Map<string, CslRecord>, () => edits.current !== since);
    lastCheck.current = { text: source, bibliography: records, report };
    void report.then((done) => {
      if (done === undefined && lastCheck.current?.report === report) lastCheck.current = null;
    });
    return report;
  }, []);
  // The status counts what the source editor marks (figure and TeX errors
  // included), once the marks of the text shown are in; until then the
  // lesson check's own problems.
  const [marked, setMarked] = useState<{ readonly source: string; readonly count: number } | null>(null);
  const [checked, setChecked] = useState<{ readonly source: string; readonly count: number } | null>(null);
  useEffect(() => {
    let live = true;
    void reportFor(preview, bibliography).then((report) => {
      if (live && report) setChecked({ source: preview, count: report.problems.length });
    });
    return () => {
      live = false;
    };
  }, [preview, bibliography, reportFor]);
  const problems = marked !== null && marked.source === preview ? marked.count : checked?.count ?? 0;

  // The leave guard and the window's unload follow the unsaved state.
  const ownGuard = useRef<(() => Promise<boolean>) | null>(null);
  useEffect(() => {
    if (!dirty) return;
    const guard = () => askBox(LEAVE_QUESTION, "Leave", "Stay");
    setLeaveGuard(guard);
    ownGuard.current = guard;
    const onUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", onUnload);
    return () => {
      window.removeEventListener("beforeunload", onUnload);
      dropLeaveGuard(guard);
    };
  }, [dirty]);

  const docNow = () => view.current?.state.doc ?? docRef.current!;
  const textNow = () => docNow().toString();
  const setStatus = (status: string) => setSaid({ status, about: docNow() });

  /** Saves the editor's text; answers the error text when it fails. */
  const save = useCallback(async (): Promise<string | null> => {
    const saving = docNow();
    const source = saving.toString();
    const newer = newerText.current;
    if (newer !== null && newer !== source && !(await askBox(NEWER_QUESTION, "Save over it", "Cancel"))) {
      setStatus(`Not saved: ${KEPT_NEWER}`);
      return KEPT_NEWER;
    }
    ownSaves.current += 1;
    try {
      await own(() => saveDraft(source, null, null, id, "reader"));
      baseText.current = source;
      newerText.current = null;
      setSavedDoc(saving);
      setSavedOnce(true);
      setStatus(`Saved at ${shortTime(new Date())}`);
      readVersions();
      return null;
    } catch (error) {
      const message = errorText(error);
      setStatus(`Not saved: ${message}`);
      return message;
    }
  }, [id, readVersions, own]);
  const saveRef = useRef(save);
  saveRef.current = save;

  // The save key anywhere in the window.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // The source editor's own save key has already saved.
      if (event.defaultPrevented) return;
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "s") {
        event.preventDefault();
        void saveRef.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const marks = useCallback(async (text: Text, visible: readonly { readonly from: number; readonly to: number }[]): Promise<Diagnostic[]> => {
    const source = await textOf(text);
    const report = await reportFor(source, bibliographyRef.current);
    // The source moved on while it was checked: the marks of the newer text follow.
    if (report === undefined) return [];
    // A long draft's formulas are typeset only where the editor shows them
    // (and a screen around): typesetting thousands held the page for minutes.
    const shown =
      source.length < PIECES_FROM ? undefined : formulasIn(visible.map(({ from, to }) => source.slice(Math.max(0, from - FORMULAS_AROUND), to + FORMULAS_AROUND)).join("$"));
    const diagnostics = draftDiagnostics(source, report, await formulaFailures(report, shown), text);
    setMarked({ source, count: problemCount(diagnostics, report) });
    return diagnostics;
  }, [reportFor]);

  // The labels "@" offers: a short text's own, read now; a long one's from
  // the preview's last reading, as reading megabytes at a key would hold
  // the page.
  const readingRef = useRef(reading);
  readingRef.current = reading;
  const labelsOf = useCallback((current: () => string): ReadonlyMap<string, LabelRecord> => {
    const text = current();
    if (text.length < PIECES_FROM) return parseLesson(text).labels;
    return readingRef.current.doc?.labels ?? NO_LABELS;
  }, []);

  const insert = (templateId: string) => {
    const template = TEMPLATES.find((t) => t.id === templateId);
    const editor = view.current;
    if (!template || !editor) return;
    editor.dispatch(insertTemplate(editor.state, template));
    if (mode === "lesson") setMode("split");
  };

  const restore = async (index: number) => {
    const version = versions[index];
    const editor = view.current;
    if (!version || !editor) return;
    const question =
      version.name === "original"
        ? "Put the assistant's original in the editor? What is there now stays in Undo."
        : `Put the version saved ${savedWhen(version.saved)} in the editor? What is there now stays in Undo.`;
    if (!(await askBox(question, "Put it in", "Cancel"))) return;
    editor.dispatch(replaceAll(editor.state, version.source));
  };

  const exportAs = async (format: "kvd" | "md") => {
    if (!docNow().eq(savedDoc)) {
      const failed = await save();
      // An export of the old text would pass for this one.
      if (failed !== null) {
        setStatus(`Not exported: ${failed}`);
        return;
      }
    }
    try {
      const path = await exportDraft(id, format);
      if (path !== null) setStatus(`Exported to ${path}`);
    } catch (error) {
      setStatus(`Not exported: ${errorText(error)}`);
    }
  };

  const done = async () => {
    if (!docNow().eq(savedDoc) && !(await askBox(CLOSE_QUESTION, "Close", "Keep editing"))) return;
    if (ownGuard.current) dropLeaveGuard(ownGuard.current);
    onClose(savedOnce);
  };

  const storeReferences = async (list: CslRecord[]) => {
    await own(() => saveDraftReferences(id, list));
    setReferences(list);
  };

  const cite = (citation: string) => {
    const editor = view.current;
    if (!editor) return;
    editor.dispatch(editor.state.replaceSelection(citation), { scrollIntoView: true });
  };

  // --- Editing in place ---------------------------------------------------

  const elementAt = (target: EventTarget | null): Element | null => {
    const box = previewBox.current;
    const found = (target as HTMLElement | null)?.closest?.("[data-src]");
    if (!box || !found || !box.contains(found)) return null;
    // Ranges count from the start of the block that holds them.
    const origin = Number(found.closest("[data-at]")?.getAttribute("data-at") ?? 0);
    const [start, end] = (found.getAttribute("data-src") ?? "").split("-").map(Number);
    if (start === undefined || end === undefined || !Number.isFinite(start) || !Number.isFinite(end) || !Number.isFinite(origin)) return null;
    const from = origin + start;
    const to = origin + end;
    const outer = box.getBoundingClientRect();
    const rect = found.getBoundingClientRect();
    return {
      kind: found.getAttribute("data-edit") ?? "block",
      from,
      to,
      box: { top: rect.top - outer.top + box.scrollTop, left: rect.left - outer.left + box.scrollLeft, width: rect.width, height: rect.height },
    };
  };

  const reveal = (element: { from: number; to: number }) => {
    const editor = view.current;
    if (!editor) return;
    const length = editor.state.doc.length;
    editor.dispatch({ selection: { anchor: Math.min(element.from, length), head: Math.min(element.to, length) }, scrollIntoView: true });
  };

  const openPanel = (element: Element) => {
    const editor = view.current;
    const source = textNow();
    if (!editor || preview !== source || reading.source !== source) {
      setPreview(source);
      setStatus(CATCHING_UP);
      return;
    }
    const kind = (EDIT_KINDS.has(element.kind) ? element.kind : "block") as EditKind;
    editor.dispatch({ effects: followRange.of({ from: element.from, to: element.to }) });
    setPanel({ kind, slice: source.slice(element.from, element.to), from: element.from, to: element.to });
  };

  const closePanel = () => {
    view.current?.dispatch({ effects: followRange.of(null) });
    setPanel(null);
  };

  const apply = (written: string) => {
    const editor = view.current;
    if (!editor) return;
    const result = applyToRange(editor.state, written);
    if ("error" in result) {
      setStatus(result.error);
    } else {
      editor.dispatch({ ...result, effects: followRange.of(null), userEvent: "input.edit", scrollIntoView: true });
      previewDoc.current = editor.state.doc;
      setPreview(editor.state.doc.toString());
    }
    setPanel(null);
  };

  const onPreviewMove = (event: MouseEvent) => {
    if (panel) return;
    if ((event.target as HTMLElement).closest?.(".edit-pencil")) return;
    const next = elementAt(event.target);
    // The pointer moves often; the page is drawn again only when what it points at moves.
    setHovered((now) =>
      now && next && now.from === next.from && now.to === next.to && now.kind === next.kind && now.box.top === next.box.top && now.box.left === next.box.left
        ? now
        : next,
    );
  };

  const onPreviewClick = (event: MouseEvent) => {
    if (mode !== "split" || panel) return;
    if ((event.target as HTMLElement).closest?.(OWN_CLICKS)) return;
    const element = elementAt(event.target);
    if (element) reveal(element);
  };

  const onPreviewDoubleClick = (event: MouseEvent) => {
    if (panel || (event.target as HTMLElement).closest?.(".edit-panel, .edit-pencil")) return;
    const element = elementAt(event.target);
    if (!element) return;
    event.preventDefault();
    openPanel(element);
  };

  const statusText = said.status !== "" && said.about.eq(doc) ? said.status : dirty ? "Unsaved changes" : said.status || "No changes";

  return (
    <section className={`draft-editor mode-${mode}`} data-page="draft-editor">
      <div className="draft-toolbar" role="toolbar" aria-label="Draft">
        <button type="button" data-tip="Save: keeps a version" disabled={!dirty} onClick={() => void save()}>
          Save
        </button>
        <button type="button" data-tip="Undo" onClick={() => view.current && undo(view.current)}>
          Undo
        </button>
        <button type="button" data-tip="Redo" onClick={() => view.current && redo(view.current)}>
          Redo
        </button>
        <select
          aria-label="Insert"
          value=""
          onChange={(event) => {
            insert(event.target.value);
            event.target.value = "";
          }}
        >
          <option value="">Insert…</option>
          {TEMPLATES.map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </select>
        <button type="button" aria-pressed={citeOpen} data-tip="Cite a source found in the open catalogues" onClick={() => setCiteOpen((o) => !o)}>
          Cite
        </button>
        <span className="draft-modes" role="group" aria-label="View">
          {(
            [
              ["split", "Split", "The source beside the lesson"],
              ["source", "Source", "The Markdown source only"],
              ["lesson", "Lesson", "The lesson only, edited in place"],
            ] as const
          ).map(([value, label, tip]) => (
            <button key={value} type="button" aria-pressed={mode === value} data-tip={tip} onClick={() => setMode(value)}>
              {label}
            </button>
          ))}
        </span>
        <select
          aria-label="Versions"
          value=""
          disabled={versions.length === 0}
          onChange={(event) => {
            const index = Number(event.target.value);
            event.target.value = "";
            void restore(index);
          }}
        >
          <option value="">{versions.length === 0 ? "No versions yet" : "Versions…"}</option>
          {versions.map((v, index) => (
            <option key={`${v.name}-${index}`} value={index}>
              {v.name === "original" ? "The assistant's original" : `Saved ${savedWhen(v.saved)}`}
            </option>
          ))}
        </select>
        <select
          aria-label="Export"
          value=""
          onChange={(event) => {
            const format = event.target.value;
            event.target.value = "";
            if (format === "kvd" || format === "md") void exportAs(format);
          }}
        >
          <option value="">Export…</option>
          <option value="kvd">Lesson bundle (.kvd)</option>
          <option value="md">Markdown (.md)</option>
        </select>
        <span className="draft-status" role="status">
          {statusText}
          {problems > 0 && <span className="draft-bad"> · {plural(problems, "problem")}</span>}
        </span>
        <button type="button" data-tip="Done editing" onClick={() => void done()}>
          Done
        </button>
      </div>
      <div className="draft-panes">
        <div className="draft-source-pane">
          <SourceEditor
            initial={draft.source}
            onChange={onChange}
            onSave={() => void saveRef.current()}
            marks={marks}
            labels={labelsOf}
            onView={(v) => {
              view.current = v;
            }}
          />
        </div>
        <div
          className="draft-preview-pane"
          ref={previewBox}
          onMouseMove={onPreviewMove}
          onMouseLeave={() => !panel && setHovered(null)}
          onClick={onPreviewClick}
          onDoubleClick={onPreviewDoubleClick}
        >
          <p className="draft-hint">
            Double-click anything to edit it here, or use its Edit button. Lean in this draft runs only in the sandbox; Python is kept, not run.
          </p>
          <Preview reading={reading} bibliography={bibliography} />
          {hovered && !panel && (
            <>
              <div className="edit-outline" style={hovered.box} aria-hidden="true" />
              <button
                type="button"
                className="edit-pencil"
                style={{ top: hovered.box.top, left: hovered.box.left + hovered.box.width }}
                onClick={() => openPanel(hovered)}
              >
                ✎ Edit{pencilWord(hovered.kind) ? ` ${pencilWord(hovered.kind)}` : ""}
              </button>
            </>
          )}
        </div>
        {citeOpen && <CitePanel references={references} onReferences={storeReferences} onInsert={cite} />}
      </div>
      {panel && (
        <EditPanel
          key={`${panel.from}-${panel.to}`}
          kind={panel.kind}
          slice={panel.slice}
          labels={reading.doc?.labels ?? NO_LABELS}
          showSource={mode !== "lesson"}
          onShowSource={() => {
            const range = view.current?.state.field(editedRange, false);
            reveal(range ?? panel);
          }}
          onApply={apply}
          onCancel={closePanel}
        />
      )}
    </section>
  );
}
