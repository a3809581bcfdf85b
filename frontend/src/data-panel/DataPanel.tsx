// The data panel: named, typed values beside the lesson, computed exactly by
// the page and, when asked, by Lean; worked examples; the values handed to
// the Python panel as SymPy objects.

import { type KeyboardEvent, useEffect, useRef, useState, useSyncExternalStore } from "react";
import {
  checkName,
  type DataValue,
  freshName,
  kindSpec,
  makeDataValue,
  sameValue,
  suggestions,
  type Suggestion,
  typeName,
  valueTeX,
  valueText,
} from "../data";
import { checkLean } from "../lean";
import { handToPanel } from "../python/queue";
import { inDesktopShell } from "../shell";
import type { PanelProps } from "../shell/frame";
import { askBox } from "../shell/frame/boxes";
import { IconButton } from "../shell/icons";
import { TexView } from "../tex";
import { computeInPanel, type Mode, type Outcome, sentence } from "./compute-panel";
import { exampleValues, WORKED_EXAMPLES, type WorkedExample } from "./examples";
import { verifyInLean } from "./lean-answers";
import { computeOffThread, readOffThread, STOPPED, stopOffThread } from "./off-thread";
import { TYPING_EXAMPLES } from "./reference";
import {
  clearLesson,
  lessonTour,
  lessonValues,
  markStepDone,
  NO_LESSON,
  putValue,
  removeValue,
  setTour,
  showLesson,
  subscribeData,
  updateValue,
} from "./store";
import { sympyScript } from "./sympy";
import "./data-panel.css";

const KINDS: readonly (readonly [string, string])[] = [
  ["auto", "any kind"],
  ["natural", "ℕ natural"],
  ["integer", "ℤ integer"],
  ["rational", "ℚ rational"],
  ["float", "Float"],
  ["zmod", "ℤ/nℤ residue"],
  ["gaussian", "ℤ[i] Gaussian"],
  ["quaternion", "ℍ(ℚ) quaternion"],
  ["matrix", "matrix"],
  ["vector", "vector"],
  ["list", "list"],
  ["permutation", "Sₙ permutation"],
  ["boolean", "Bool"],
];

const ENTRIES: readonly (readonly [string, string])[] = [
  ["rational", "over ℚ"],
  ["integer", "over ℤ"],
  ["natural", "over ℕ"],
  ["float", "over Float"],
  ["zmod", "over ℤ/nℤ"],
];

const PLACEHOLDERS: Readonly<Record<string, string>> = {
  auto: "5/6,  3 mod 7,  2 + i,  1 2; 3 4,  2 ^ 64",
  zmod: "3   or   3 mod 7",
  gaussian: "3 + 4i",
  quaternion: "1 + 2i + 3j + 4k",
  matrix: "1 2; 3 4   (a row per line also works)",
  vector: "(1, 2, 3)",
  list: "[1, 2, 3]",
  permutation: "(0 1 2)(2 3)   or   [1, 2, 3, 0]",
  boolean: "true",
  float: "2.5   or   1e-3",
};

const VERDICTS = { same: "✓ Lean agrees", property: "✓ Lean proved it", differs: "✗ Lean differs", cannot: "Lean cannot check" } as const;

const capital = (text: string) => (text ? text[0].toUpperCase() + text.slice(1) : text);
const seconds = (millis: number) => (millis / 1000).toFixed(1);

/** After this long a computation says it is still going. */
export const PROGRESS_AFTER_MS = 500;

/**
 * A value whose formula is longer than this is not typeset: typesetting tens
 * of thousands of digits holds the page for many seconds, and no one reads
 * them in a formula. It is shown as wrapped text, shortened, with Copy.
 */
export const TYPESET_MOST = 2000;
/** How much of a long value is shown: its start and its end. */
const LONG_HEAD = 600;
const LONG_TAIL = 200;

/** A long value's shortened text: its start, how much is left out, its end. */
export function shortened(text: string): string {
  if (text.length <= LONG_HEAD + LONG_TAIL) return text;
  const left = text.length - LONG_HEAD - LONG_TAIL;
  return `${text.slice(0, LONG_HEAD)} … ${left.toLocaleString("en-US")} more characters … ${text.slice(-LONG_TAIL)}`;
}

/** A value as a formula, or, when long, as wrapped text shortened with a way to copy it whole. */
function ValueShown({ value, display = false }: { value: DataValue; display?: boolean }) {
  const tex = valueTeX(value);
  const [copied, setCopied] = useState("");
  if (tex.length <= TYPESET_MOST) return <TexView source={tex} display={display} />;
  const text = valueText(value);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(`Copied ${text.length.toLocaleString("en-US")} characters.`);
    } catch {
      setCopied("The clipboard is closed to this page.");
    }
  };
  return (
    <span className="data-long">
      <span className="data-long-text">{shortened(text)}</span>
      <button type="button" className="link-button" onClick={(event) => (event.stopPropagation(), void copy())}>
        Copy it whole
      </button>
      {copied && <span className="data-note"> {copied}</span>}
    </span>
  );
}

/** "Computing… 1.5 s" once a computation has taken half a second, then every half second. */
function useProgress(busy: boolean): string {
  const [elapsed, setElapsed] = useState(0);
  useEffect(() => {
    setElapsed(0);
    if (!busy) return;
    const start = performance.now();
    const timer = window.setInterval(() => setElapsed(performance.now() - start), PROGRESS_AFTER_MS);
    return () => window.clearInterval(timer);
  }, [busy]);
  return busy && elapsed >= PROGRESS_AFTER_MS ? `Computing… ${seconds(elapsed)} s` : "";
}

/** Whether Enter on the compute line checks rather than computes. */
export function enterChecks(line: string): boolean {
  return !line.includes(":=") && /[=<>≤≥≠]/.test(line);
}

export interface DataPanelProps {
  readonly lessonId: string | null;
  readonly onClose?: () => void;
  /** Shows the Python panel, where the values go as SymPy objects. */
  readonly onShowPython?: () => void;
}

export function DataPanel({ lessonId, onClose, onShowPython }: DataPanelProps) {
  const lesson = lessonId ?? NO_LESSON;
  useEffect(() => showLesson(lesson), [lesson]);
  const values = useSyncExternalStore(subscribeData, () => lessonValues(lesson));
  const tour = useSyncExternalStore(subscribeData, () => lessonTour(lesson));
  const desktop = inDesktopShell();
  const lean = desktop ? checkLean : undefined;
  const [chosen, setChosen] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [busy, setBusy] = useState<"page" | "lean" | null>(null);
  const stopped = useRef(false);
  const progress = useProgress(busy === "page");
  const [verifying, setVerifying] = useState<string | null>(null);
  const [line, setLine] = useState("");
  const lineField = useRef<HTMLInputElement>(null);
  // The value being edited fills the add form afresh; the count remakes the form for each edit.
  const [editing, setEditing] = useState<{ readonly value: DataValue; readonly count: number } | null>(null);

  const example = tour ? WORKED_EXAMPLES.find((e) => e.id === tour.id) ?? null : null;
  const names = values.map((v) => v.name);
  const chosenValue = values.find((v) => v.name === chosen) ?? values.at(-1) ?? null;

  const run = async (mode: Mode, text: string, straightToLean = false) => {
    const flat = text.replace(/[\r\n]+/g, " ").trim();
    const assign = /^\s*([^\s:=]+)\s*:=\s*(.*)$/.exec(flat);
    const name = assign ? assign[1] : freshName(names, "r");
    const expr = assign ? assign[2].trim() : flat;
    if (assign) {
      const bad = checkName(name);
      if (bad) {
        setOutcome({ text: sentence(bad), failure: { reason: "invalid", message: bad }, mode, line: flat });
        return;
      }
    }
    setBusy("page");
    stopped.current = false;
    try {
      const result = await computeInPanel(values, mode, name, expr, lean, {
        straightToLean,
        onLean: () => setBusy("lean"),
        compute: computeOffThread,
      });
      if (stopped.current) {
        setOutcome({ text: STOPPED, mode, line: flat });
        return;
      }
      if (result.value) {
        putValue(lesson, result.value);
        setChosen(result.value.name);
      }
      if (example?.steps.some((step) => step.expr === expr)) markStepDone(lesson, expr);
      setOutcome(result);
    } finally {
      setBusy(null);
    }
  };

  const verify = async (value: DataValue) => {
    setVerifying(value.name);
    try {
      const verified = await verifyInLean(values, value);
      if (value.origin.by === "algorithm") updateValue(lesson, { ...value, origin: { ...value.origin, verified } });
      setOutcome((open) => (open?.prove && open.value?.name === value.name ? { ...open, text: `${open.text} ${verified.text}.`, prove: false } : open));
    } finally {
      setVerifying(null);
    }
  };

  const loadExample = async (worked: WorkedExample) => {
    const incoming = exampleValues(worked);
    const clashing = incoming.filter((v) => values.some((mine) => mine.name === v.name && !sameValue(mine, v))).map((v) => v.name);
    if (clashing.length > 0) {
      const replace = await askBox(
        `The example sets ${clashing.join(", ")}, which already ${clashing.length === 1 ? "has a value" : "have values"} here. Replace ${clashing.length === 1 ? "it" : "them"} with the example's?`,
        "Replace",
        "Cancel",
      );
      if (!replace) return;
    }
    for (const v of incoming) putValue(lesson, v);
    setTour(lesson, { id: worked.id, done: [] });
    setChosen(incoming[0]?.name ?? null);
    setOutcome(null);
  };

  const insertName = (name: string) => {
    const field = lineField.current;
    const at = field?.selectionStart ?? line.length;
    const end = field?.selectionEnd ?? at;
    setLine(line.slice(0, at) + name + line.slice(end));
    field?.focus();
  };

  const onLineKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || busy) return;
    event.preventDefault();
    void run(enterChecks(line) ? "check" : "compute", line);
  };

  return (
    <div className="data-panel">
      <div className="data-toolbar">
        <select
          aria-label="Load a worked example"
          value=""
          onChange={(event) => {
            const worked = WORKED_EXAMPLES.find((e) => e.id === event.target.value);
            if (worked) void loadExample(worked);
          }}
        >
          <option value="">Examples…</option>
          {WORKED_EXAMPLES.map((e) => (
            <option key={e.id} value={e.id}>
              {e.title}
            </option>
          ))}
        </select>
        <IconButton
          icon="python"
          label="Open these values in the Python panel, as SymPy objects: eigenvalues, factoring and more"
          disabled={values.length === 0}
          onClick={() => {
            handToPanel(sympyScript(values), "the data panel");
            onShowPython?.();
          }}
        />
        <IconButton
          icon="trash"
          label="Remove every value"
          disabled={values.length === 0 && !tour}
          onClick={() => {
            clearLesson(lesson);
            setOutcome(null);
          }}
        />
        {onClose && <IconButton icon="close" label="Close the data panel" onClick={onClose} />}
      </div>

      {example && tour && (
        <section className="data-tour">
          <h3>
            {example.title}{" "}
            <IconButton icon="close" label="Put this example away (its values stay)" onClick={() => setTour(lesson, null)} />
          </h3>
          <p className="data-note">Click each step, in order; what to notice appears after it runs.</p>
          <ol>
            {example.steps.map((step) => {
              const done = tour.done.includes(step.expr);
              const latest = [...values].reverse().find((v) => v.origin.by !== "user" && v.origin.expr === step.expr);
              return (
                <li key={step.expr} className={done ? "done" : undefined}>
                  <button
                    type="button"
                    className="data-step"
                    data-tip={step.mode === "check" ? "Check this proposition" : "Compute this"}
                    disabled={busy !== null}
                    onClick={() => void run(step.mode, step.expr)}
                  >
                    {step.mode === "check" ? `check ${step.expr}` : step.expr}
                  </button>
                  {done && latest && (
                    <span className="data-step-value">
                      = <ValueShown value={latest} />
                    </span>
                  )}
                  {done && <p className="data-remark">{step.remark}</p>}
                </li>
              );
            })}
          </ol>
        </section>
      )}

      {values.length === 0 && !example && (
        <section className="data-intro">
          <p>Compute with exact values.</p>
          <ul>
            <li>Matrices, residues, permutations, quaternions and more.</li>
            <li>Exact, with Lean’s rules. Lean can check any answer.</li>
          </ul>
          <p>Start from an example:</p>
          <div className="data-cards">
            {WORKED_EXAMPLES.map((e) => (
              <button key={e.id} type="button" className="data-card" onClick={() => void loadExample(e)}>
                <strong>{e.title}</strong>
                <span>{e.blurb}</span>
              </button>
            ))}
          </div>
          <p>Or add a value of your own below.</p>
        </section>
      )}

      <div className="data-values">
        {values.map((v) => (
          <ValueRow
            key={v.name}
            value={v}
            values={values}
            chosen={chosenValue?.name === v.name}
            desktop={desktop}
            verifying={verifying === v.name}
            onChoose={() => setChosen(v.name)}
            onInsert={() => insertName(v.name)}
            onRemove={() => removeValue(lesson, v.name)}
            onEdit={() => setEditing((open) => ({ value: v, count: (open?.count ?? 0) + 1 }))}
            onVerify={() => void verify(v)}
            onSuggestion={(s) => void run(s.mode, s.expr)}
          />
        ))}
      </div>

      <AddForm
        key={editing ? `edit-${editing.count}` : "add"}
        editing={editing?.value ?? null}
        values={values}
        onAdd={(v) => {
          putValue(lesson, v);
          setChosen(v.name);
        }}
      />

      <details className="data-help">
        <summary>What can I type?</summary>
        <dl>
          {TYPING_EXAMPLES.map(([typed, meaning]) => (
            <div key={typed}>
              <dt>
                <code>{typed}</code>
              </dt>
              <dd>{meaning}</dd>
            </div>
          ))}
        </dl>
      </details>

      <div className="data-compute">
        <input
          ref={lineField}
          type="text"
          aria-label="Compute line"
          value={line}
          placeholder={values.length > 0 ? `${values[0].name} * ${values[0].name}   C := …   x ^ 6 = 1` : "Add a value first, or load an example"}
          onChange={(event) => setLine(event.target.value.replace(/[\r\n]+/g, " "))}
          onKeyDown={onLineKey}
        />
        <button type="button" disabled={busy !== null || line.trim() === ""} onClick={() => void run("compute", line)}>
          {busy === "page" ? "…" : busy === "lean" ? "Lean…" : "Compute"}
        </button>
        <button
          type="button"
          data-tip="For a proposition: is it true? Lean can then prove it"
          disabled={busy !== null || line.trim() === ""}
          onClick={() => void run("check", line)}
        >
          {busy === "page" ? "…" : busy === "lean" ? "Lean…" : "Check"}
        </button>
        {busy === "page" && <StopButton stopped={stopped} />}
      </div>
      {progress && (
        <p className="data-note data-progress" role="status">
          {progress}
        </p>
      )}

      {outcome && (
        <div className={`data-outcome${outcome.failure ? ` failed ${outcome.failure.reason}` : ""}`} role="status">
          <p>{outcome.text}</p>
          {outcome.note && <p className="data-note">{outcome.note}</p>}
          {outcome.failure?.leanText && (
            <details>
              <summary>What Lean said</summary>
              <pre>{outcome.failure.leanText}</pre>
            </details>
          )}
          {outcome.prove && outcome.value && (
            <button type="button" disabled={verifying !== null} onClick={() => void verify(outcome.value!)}>
              Prove in Lean
            </button>
          )}
          {outcome.tryLean && desktop && (
            <button type="button" disabled={busy !== null} onClick={() => void run(outcome.mode, outcome.line, true)}>
              Try in Lean
            </button>
          )}
        </div>
      )}
    </div>
  );
}

interface ValueRowProps {
  readonly value: DataValue;
  readonly values: readonly DataValue[];
  readonly chosen: boolean;
  readonly desktop: boolean;
  readonly verifying: boolean;
  readonly onChoose: () => void;
  readonly onInsert: () => void;
  readonly onRemove: () => void;
  readonly onEdit: () => void;
  readonly onVerify: () => void;
  readonly onSuggestion: (suggestion: Suggestion) => void;
}

function ValueRow({ value, values, chosen, desktop, verifying, onChoose, onInsert, onRemove, onEdit, onVerify, onSuggestion }: ValueRowProps) {
  const origin = value.origin;
  return (
    <div className={`data-row${chosen ? " chosen" : ""}`} onClick={onChoose} data-value={value.name}>
      <div className="data-row-head">
        <button type="button" className="data-name" data-tip={`Put ${value.name} in the compute line`} onClick={onInsert}>
          {value.name}
        </button>
        <span className="data-type">{typeName(value)}</span>
        {value.exact ? <span className="data-eq">=</span> : <span className="data-eq" data-tip="approximate (a float)">≈</span>}
        <IconButton icon="edit" label={`Edit ${value.name}`} onClick={onEdit} />
        <IconButton icon="trash" label={`Remove ${value.name}`} onClick={onRemove} />
      </div>
      <div className="data-tex">
        <ValueShown value={value} display={value.kind === "matrix"} />
      </div>
      <div className="data-origin">
        {origin.by === "user" && "typed in"}
        {origin.by === "algorithm" && (
          <>
            <code>{origin.expr}</code>
            {origin.verified ? (
              <span className={`data-verified ${origin.verified.how}`} data-tip={origin.verified.text}>
                {" "}
                {VERDICTS[origin.verified.how]}
              </span>
            ) : (
              desktop && (
                <>
                  {" "}
                  <button type="button" className="link-button" disabled={verifying} onClick={onVerify}>
                    {verifying ? "Lean…" : value.kind === "boolean" && value.value ? "Prove in Lean" : "Check in Lean"}
                  </button>
                </>
              )
            )}
          </>
        )}
        {origin.by === "lean" && (
          <span data-tip={origin.toolchain}>
            <code>{origin.expr}</code> · by Lean in {seconds(origin.millis)} s{origin.proved ? " · proved by decide" : ""}
          </span>
        )}
      </div>
      {chosen && (
        <div className="data-suggestions">
          {suggestions(value, values).map((s) => (
            <button key={`${s.mode} ${s.expr}`} type="button" data-tip={capital(s.remark)} onClick={() => onSuggestion(s)}>
              {s.mode === "check" ? `check ${s.expr}` : s.expr}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

/** What the add form starts from when a value is edited. */
function formFrom(value: DataValue | null) {
  if (!value) return { name: "", kind: "auto", n: "7", over: "rational", modulus: "7", text: "" };
  const base = { name: value.name, kind: value.kind, n: "7", over: "rational", modulus: "7", text: valueText(value) };
  if (value.kind === "zmod") return { ...base, n: value.n, text: value.value };
  if (value.kind === "permutation") return { ...base, n: String(value.n) };
  if (value.kind === "matrix" || value.kind === "vector" || value.kind === "list") {
    return { ...base, over: value.over.kind, modulus: value.over.n ?? "7" };
  }
  return base;
}

function AddForm({ editing, values, onAdd }: { editing: DataValue | null; values: readonly DataValue[]; onAdd: (value: DataValue) => void }) {
  const [form, setForm] = useState(() => formFrom(editing));
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const stopped = useRef(false);
  const progress = useProgress(busy);
  const set = (part: Partial<typeof form>) => setForm((now) => ({ ...now, ...part }));
  const entries = form.kind === "matrix" || form.kind === "vector" || form.kind === "list";

  const add = async () => {
    if (busy) return;
    const name = form.name.trim() || freshName(values.map((v) => v.name), "v");
    const bad = checkName(name);
    if (bad) {
      setError(bad);
      return;
    }
    const n = form.kind === "zmod" || form.kind === "permutation" ? form.n.trim() || undefined : entries ? form.modulus.trim() || undefined : undefined;
    setBusy(true);
    stopped.current = false;
    try {
      // A stopped reading keeps the form as it was typed.
      const read = await readOffThread(kindSpec(form.text, form.kind, entries ? form.over : undefined, n), form.text);
      if (stopped.current) return setError(STOPPED);
      if (read.ok) {
        onAdd(makeDataValue(name, read.value, { by: "user" }));
      } else if (form.kind === "auto") {
        // Not a value: maybe an expression over the values, such as A * B.
        const computed = await computeOffThread(values, form.text);
        if (stopped.current) return setError(STOPPED);
        if (!computed.ok) return setError(read.message);
        onAdd(makeDataValue(name, computed.typed, { by: "algorithm", expr: form.text.trim(), millis: Math.round(computed.millis) }));
      } else {
        return setError(read.message);
      }
      setError("");
      setForm(formFrom(null));
    } finally {
      setBusy(false);
    }
  };

  const onKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      void add();
    }
  };

  return (
    <div className="data-add">
      <input type="text" aria-label="Name" placeholder="name" value={form.name} onChange={(e) => set({ name: e.target.value })} />
      <span>=</span>
      <select aria-label="Kind" value={form.kind} onChange={(e) => set({ kind: e.target.value })}>
        {KINDS.map(([kind, label]) => (
          <option key={kind} value={kind}>
            {label}
          </option>
        ))}
      </select>
      {(form.kind === "zmod" || form.kind === "permutation") && (
        <input
          type="text"
          aria-label="n"
          className="data-n"
          data-tip={form.kind === "zmod" ? "the modulus n" : "how many things it permutes"}
          value={form.n}
          onChange={(e) => set({ n: e.target.value })}
        />
      )}
      {entries && (
        <>
          <select aria-label="Entries" value={form.over} onChange={(e) => set({ over: e.target.value })}>
            {ENTRIES.map(([kind, label]) => (
              <option key={kind} value={kind}>
                {label}
              </option>
            ))}
          </select>
          {form.over === "zmod" && (
            <input type="text" aria-label="Modulus" className="data-n" data-tip="the modulus n" value={form.modulus} onChange={(e) => set({ modulus: e.target.value })} />
          )}
        </>
      )}
      <textarea
        aria-label="Value"
        rows={form.kind === "matrix" ? 3 : 1}
        placeholder={PLACEHOLDERS[form.kind] ?? "a value"}
        value={form.text}
        onChange={(e) => set({ text: e.target.value })}
        onKeyDown={onKey}
      />
      <p className="data-note">Enter adds; Shift+Enter starts a new row</p>
      <button type="button" disabled={busy} onClick={() => void add()}>
        {busy ? "…" : "Add"}
      </button>
      {busy && <StopButton stopped={stopped} />}
      {progress && (
        <p className="data-note data-progress" role="status">
          {progress}
        </p>
      )}
      {error && (
        <p className="data-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

/** The panel as the shell's dock mounts it, for the open lesson. */
export function DataPanelSlot({ openLesson, showPanel }: PanelProps) {
  const lessonId = openLesson ? `${openLesson.pack.id}/${openLesson.lesson.id}` : null;
  return <DataPanel lessonId={lessonId} onShowPython={() => showPanel("python")} />;
}

/** Ends the panel's worker at once; `stopped` tells the waiting computation that it was stopped, not refused. */
function StopButton({ stopped }: { stopped: { current: boolean } }) {
  return (
    <button
      type="button"
      className="data-stop"
      onClick={() => {
        stopped.current = true;
        stopOffThread();
      }}
    >
      Stop
    </button>
  );
}
