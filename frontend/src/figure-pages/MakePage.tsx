// The make page: one work figure, kept in local storage on every change and
// followed by the route, drawn and checked as it is written, filed, kept in
// Your figures, copied as a fence, added to a draft or changed by the model.

import { memo, type ReactNode, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import {
  checkFigure,
  deleteFigure,
  droppedNotice,
  FIELDS,
  fieldOfTopic,
  figureFence,
  FigureLibrary,
  figuresSnapshot,
  figureTemplates,
  figureTitle,
  isUnkept,
  keepFigure,
  LEVELS,
  makeFigure,
  type MakerResult,
  readFigures,
  readWork,
  type FigureRecord,
  scenarioById,
  sliderGroupOf,
  subscribeFigures,
  TOPICS,
  type WorkFigure,
  workFromTemplate,
  writeWork,
} from "../figure-library";
import { FigureView } from "../figure-view";
import { useDrafts } from "../pages/drafts";
import { inDesktopShell } from "../shell";
import { askBox, getNavigation, navigate } from "../shell/frame";
import { MakerContext } from "./Describe";
import { addToDraft } from "./drafting";
import { FigureEditor } from "./FigureEditor";
import { CLIPBOARD_CLOSED, fenceFigure, FiguresFileProblem, useSettled } from "./parts";
import "./figure-pages.css";

const MESSAGE_MS = 3000;
const CHECK_PAUSE_MS = 300;
const STORE_PAUSE_MS = 300;
const MAX_FINDINGS = 8;
export const START_AGAIN = "Start again from another figure? This one is not kept in Your figures.";

function workOfRecord(r: FigureRecord): WorkFigure {
  return {
    title: figureTitle(r),
    code: r.dsl,
    attrs: { ...(r.attrs ?? {}) },
    kept: r.id,
    ...(r.topic ? { topic: r.topic } : {}),
    ...(r.level ? { level: r.level } : {}),
    ...(r.about ? { about: r.about } : {}),
  };
}

/** The work figure the page opens on: the kept figure named, else the stored one, else the "function" template. */
export function openingWork(id: string | null): WorkFigure {
  const record = id !== null ? readFigures().find((r) => r.id === id) : undefined;
  if (record !== undefined) return workOfRecord(record);
  return readWork() ?? workFromTemplate("function");
}

/** Only the attributes a figure keeps once it is its own code: its caption and its slider group. */
function ownAttrs(attrs: Readonly<Record<string, string>>): Record<string, string> {
  const group = sliderGroupOf(attrs);
  return { ...(attrs.caption ? { caption: attrs.caption } : {}), ...(group !== undefined ? { group } : {}) };
}

const TOPIC_CHOICES = (
  <>
    <option value="">Not filed</option>
    {FIELDS.map((field) => (
      <optgroup key={field} label={field}>
        {TOPICS.filter((t) => fieldOfTopic(t) === field).map((t) => (
          <option key={t}>{t}</option>
        ))}
      </optgroup>
    ))}
  </>
);

export function checkText(findings: readonly string[]): string {
  if (findings.length === 0) return "No problems: checked at the start, and with every slider at both ends.";
  return `The check finds ${findings.length} problem${findings.length > 1 ? "s" : ""}:`;
}

/**
 * The message said as a figure was first kept. Keeping moves the address to
 * the kept figure's own, and the shell builds the page afresh for a new
 * address: the new page takes the message over, for the time left of it.
 */
let carried: { readonly id: string; readonly text: string; readonly until: number } | null = null;

function takeCarried(id: string | null): { text: string; left: number } {
  const message = carried;
  carried = null;
  const left = message !== null && message.id === id ? message.until - Date.now() : 0;
  return left > 0 ? { text: message!.text, left } : { text: "", left: 0 };
}

export function FigureMakePage({ id }: { id: string | null }) {
  const kept = useSyncExternalStore(subscribeFigures, figuresSnapshot, figuresSnapshot);
  const [work, setWork] = useState<WorkFigure>(() => openingWork(id));
  const [opening] = useState(() => takeCarried(id));
  const [message, setMessage] = useState(opening.text);
  const timer = useRef<number | undefined>(undefined);

  const say = useCallback((text: string, ms = MESSAGE_MS) => {
    setMessage(text);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setMessage(""), ms);
  }, []);
  useEffect(() => {
    if (opening.text) say(opening.text, opening.left);
    return () => window.clearTimeout(timer.current);
  }, []);

  // Every change is stored, and the route follows the figure. What is typed
  // into the code is stored once the typing pauses (or the page goes away),
  // so that a long figure's text is not written out again on every key.
  const typed = useRef(false);
  const unstored = useRef<WorkFigure | undefined>(undefined);
  const storeTimer = useRef<number | undefined>(undefined);
  const store = () => {
    window.clearTimeout(storeTimer.current);
    if (unstored.current !== undefined) writeWork(unstored.current);
    unstored.current = undefined;
  };
  useEffect(() => {
    unstored.current = work;
    if (typed.current) {
      typed.current = false;
      window.clearTimeout(storeTimer.current);
      storeTimer.current = window.setTimeout(store, STORE_PAUSE_MS);
    } else store();
    const route = work.kept !== undefined ? `figures/make/${work.kept}` : "figures/make";
    if (getNavigation().route !== route || !location.hash.endsWith(route)) void navigate(route);
  }, [work]);
  useEffect(() => {
    addEventListener("pagehide", store);
    return () => {
      removeEventListener("pagehide", store);
      store();
    };
  }, []);

  const record = work.kept !== undefined ? kept.find((r) => r.id === work.kept) : undefined;
  const unkept = isUnkept(work, kept);
  const made = useMemo(() => fenceFigure(work.code, work.attrs), [work.code, work.attrs]);
  // The check runs the figure three times: it waits for typing to pause.
  const settled = useSettled(made, CHECK_PAUSE_MS);
  const findings = useMemo(() => ("source" in settled ? checkFigure(settled.source) : [settled.error]), [settled]);
  const scenario = work.attrs.scenario !== undefined ? scenarioById(work.attrs.scenario) : undefined;
  // The fence shown follows the code once typing pauses; a copy takes the code as it is.
  const settledCode = useSettled(work.code, CHECK_PAUSE_MS);
  const shownFence = useMemo(() => figureFence(settledCode, work.attrs), [settledCode, work.attrs]);

  // A key typed into the code changes the work on every stroke. The parts of
  // the page that do not show the code (the head, the caption, the filing and
  // its buttons, the request to the model) are drawn again only when what they
  // show changes, not rewritten on every key: their actions read the work as
  // it is when they are used.
  const now = useRef({ work, kept, record, unkept, made });
  now.current = { work, kept, record, unkept, made };
  const fence = useCallback(() => figureFence(now.current.work.code, now.current.work.attrs), []);

  // The choices to start from change only with Your figures: they are not made again on every key.
  const startChoices = useMemo(
    () => (
      <>
        <option value="">Start from…</option>
        <optgroup label="A template">
          {figureTemplates.map((t) => (
            <option key={t.id} value={`template:${t.id}`}>
              {t.title}: {t.about}
            </option>
          ))}
        </optgroup>
        {kept.length > 0 && (
          <optgroup label="Your figures">
            {kept.map((r) => (
              <option key={r.id} value={`kept:${r.id}`}>
                {figureTitle(r)}
              </option>
            ))}
          </optgroup>
        )}
        {FIELDS.map((field) => (
          <optgroup key={field} label={`The library: ${field}`}>
            {FigureLibrary.filter((s) => fieldOfTopic(s.topic) === field).map((s) => (
              <option key={s.id} value={`scenario:${s.id}`}>
                {s.title}
              </option>
            ))}
          </optgroup>
        ))}
      </>
    ),
    [kept],
  );

  const change = useCallback((next: Partial<WorkFigure>) => setWork((w) => ({ ...w, ...next })), []);
  const setAttr = useCallback(
    (name: string, value: string | undefined) =>
      setWork((w) => {
        const attrs = { ...w.attrs };
        if (value === undefined || value === "") delete attrs[name];
        else attrs[name] = value;
        return { ...w, attrs };
      }),
    [],
  );
  const setFiling = useCallback(
    (name: "topic" | "level" | "about", value: string) =>
      setWork((w) => {
        const { [name]: _, ...rest } = w;
        return value ? { ...rest, [name]: value } : rest;
      }),
    [],
  );
  const onCode = useCallback(
    (code: string) => {
      typed.current = true;
      change({ code });
    },
    [change],
  );

  const startFrom = useCallback(async (choice: string) => {
    const [kind, key] = [choice.slice(0, choice.indexOf(":")), choice.slice(choice.indexOf(":") + 1)];
    let next: WorkFigure | undefined;
    if (kind === "template") next = workFromTemplate(key);
    else if (kind === "kept") {
      const r = now.current.kept.find((x) => x.id === key);
      next = r && workOfRecord(r);
    } else if (kind === "scenario") {
      const s = scenarioById(key);
      next = s && { title: s.title, code: "", attrs: { scenario: s.id } };
    }
    if (next === undefined) return;
    if (now.current.unkept && !(await askBox(START_AGAIN, "Start again"))) return;
    setWork(next);
  }, []);

  const keep = useCallback(
    async (asCopy: boolean) => {
      const held = now.current.record;
      const result = await keepFigure(now.current.work, asCopy);
      const text = result.dropped ? droppedNotice(result.dropped) : asCopy ? "Kept a copy in Your figures." : held ? "Saved in Your figures." : "Kept in Your figures.";
      if (result.id !== now.current.work.kept) carried = { id: result.id, text, until: Date.now() + MESSAGE_MS };
      change({ kept: result.id });
      say(text);
    },
    [change],
  );

  const copy = useCallback(async () => {
    try {
      await navigator.clipboard.writeText(fence());
      say("Copied the fence: paste it into a lesson.");
    } catch {
      say(CLIPBOARD_CLOSED);
    }
  }, [fence]);

  const remove = useCallback(async () => {
    const held = now.current.record;
    if (!held) return;
    if (!(await askBox(`Delete “${figureTitle(held)}” from Your figures? It stays in the editor until you start another.`, "Delete"))) return;
    await deleteFigure(held.id);
    setWork(({ kept: _, ...rest }) => rest);
  }, []);

  const takeChange = useCallback((code: string) => change({ code, attrs: ownAttrs(now.current.work.attrs) }), [change]);
  const baseOf = useCallback(() => {
    const current = now.current.made;
    return "source" in current ? current.source : "";
  }, []);

  return (
    <section className="figure-pages figure-make" data-page="figure-editor">
      <MakeHead title={work.title} startChoices={startChoices} change={change} startFrom={startFrom} />
      <FigureEditor code={work.code} attrs={work.attrs} onCode={onCode} onAttr={setAttr} />
      {scenario && "source" in made && (
        <p className="figure-scenario-notice">
          This figure is the library's <a href={`#/figures/${scenario.id}`}>{scenario.title}</a> with its options, and the lines you add after it. To change
          anything else,{" "}
          <button type="button" onClick={() => change({ code: made.source, attrs: ownAttrs(work.attrs) })}>
            make it its own code
          </button>
        </p>
      )}
      <div className="figure-check">
        <p>{checkText(findings)}</p>
        {findings.length > 0 && (
          <ul className="figure-findings">
            {findings.slice(0, MAX_FINDINGS).map((f, i) => (
              <li key={i}>{f}</li>
            ))}
          </ul>
        )}
      </div>
      <section className="figure-use">
        <h2>Use it</h2>
        <CaptionField caption={work.attrs.caption ?? ""} setAttr={setAttr} />
        <pre className="figure-fence">{shownFence}</pre>
        <FigureFiling
          title={work.title}
          topic={work.topic}
          level={work.level}
          about={work.about}
          record={record}
          unkept={unkept}
          message={message}
          fence={fence}
          setFiling={setFiling}
          keep={keep}
          copy={copy}
          remove={remove}
        />
      </section>
      {"source" in made && <AskChange baseOf={baseOf} use={takeChange} />}
    </section>
  );
}

/** The page's head: its links and words, the figure's name and where to start from. */
const MakeHead = memo(function MakeHead({
  title,
  startChoices,
  change,
  startFrom,
}: {
  title: string;
  startChoices: ReactNode;
  change: (next: Partial<WorkFigure>) => void;
  startFrom: (choice: string) => Promise<void>;
}) {
  return (
    <>
      <nav className="figure-nav">
        <a href="#/figures">← The figure library</a>
        <a href="#/figures/guide">How to make figures</a>
      </nav>
      <h1>Make a figure</h1>
      <p>Start from a template, one of your figures, or the library.</p>
      <p>Type a name, like circle or slider, and pick from the list.</p>
      <p>The figure follows as you type. Mistakes are marked at their line.</p>
      <div className="figure-bar">
        <label>
          Name <input type="text" placeholder="What it shows" value={title} onChange={(e) => change({ title: e.target.value })} />
        </label>
        <select aria-label="Start from…" value="" onChange={(e) => void startFrom(e.target.value)}>
          {startChoices}
        </select>
      </div>
    </>
  );
});

const CaptionField = memo(function CaptionField({ caption, setAttr }: { caption: string; setAttr: (name: string, value: string | undefined) => void }) {
  return (
    <label>
      Caption under it in a lesson{" "}
      <input type="text" placeholder="Optional: what the reader should see" value={caption} onChange={(e) => setAttr("caption", e.target.value)} />
    </label>
  );
});

/** The figure's filing and the buttons that keep, copy, add or delete it; none of it reads the code. */
const FigureFiling = memo(function FigureFiling({
  title,
  topic,
  level,
  about,
  record,
  unkept,
  message,
  fence,
  setFiling,
  keep,
  copy,
  remove,
}: {
  title: string;
  topic: string | undefined;
  level: string | undefined;
  about: string | undefined;
  record: FigureRecord | undefined;
  unkept: boolean;
  message: string;
  fence: () => string;
  setFiling: (name: "topic" | "level" | "about", value: string) => void;
  keep: (asCopy: boolean) => Promise<void>;
  copy: () => Promise<void>;
  remove: () => Promise<void>;
}) {
  return (
    <>
      <div className="figure-filing">
        <label>
          Topic{" "}
          <select value={topic ?? ""} onChange={(e) => setFiling("topic", e.target.value)}>
            {TOPIC_CHOICES}
          </select>
        </label>
        <label>
          Level{" "}
          <select value={level ?? ""} onChange={(e) => setFiling("level", e.target.value)}>
            <option value="">Any</option>
            {LEVELS.map((l) => (
              <option key={l}>{l}</option>
            ))}
          </select>
        </label>
        <label>
          What it shows{" "}
          <input type="text" placeholder="A sentence the library's search finds it by" value={about ?? ""} onChange={(e) => setFiling("about", e.target.value)} />
        </label>
      </div>
      <div className="figure-actions">
        <button type="button" className="figure-keep" disabled={record !== undefined && !unkept} onClick={() => void keep(false)}>
          {record === undefined ? "Keep in Your figures" : unkept ? "Save in Your figures" : "Saved in Your figures"}
        </button>
        {record && (
          <button type="button" onClick={() => void keep(true)}>
            Keep a copy
          </button>
        )}
        <button type="button" onClick={() => void copy()}>
          Copy the fence
        </button>
        {inDesktopShell() && <DraftMenu title={title} fence={fence} />}
        {record && (
          <button type="button" onClick={() => void remove()}>
            Delete
          </button>
        )}
      </div>
      {message && (
        <p className="figure-message" role="status">
          {message}
        </p>
      )}
      <FiguresFileProblem />
      <p className="figure-note">Your figures stay on this computer. To use one in a lesson, copy it into a draft, or add it to a draft here.</p>
    </>
  );
});

function DraftMenu({ title, fence }: { title: string; fence: () => string }) {
  // The drafts' titles follow the drafts while the page is open: one made or
  // deleted elsewhere shows in the menu.
  const drafts = useDrafts();
  return (
    <select
      aria-label="Add to a draft…"
      value=""
      onChange={(e) => {
        const target = e.target.value;
        if (target !== "") void addToDraft(title, fence(), target === "new" ? null : target.slice("draft:".length));
      }}
    >
      <option value="">Add to a draft…</option>
      <option value="new">A new draft</option>
      {drafts.map((d) => (
        <option key={d.id} value={`draft:${d.id}`}>
          {d.title}
        </option>
      ))}
    </select>
  );
}

/** The request to the model; the figure it changes is read when the request is made (`baseOf`), so typing does not draw it again. */
const AskChange = memo(function AskChange({ baseOf, use }: { baseOf: () => string; use: (code: string) => void }) {
  const maker = useContext(MakerContext);
  const [request, setRequest] = useState("");
  const [working, setWorking] = useState(false);
  const [progress, setProgress] = useState("");
  const [error, setError] = useState("");
  const [result, setResult] = useState<MakerResult | null>(null);
  const run = async () => {
    setWorking(true);
    setError("");
    try {
      setResult(await makeFigure(request.trim(), baseOf(), setProgress, maker.ask));
    } catch (err) {
      setError(err instanceof Error ? err.message : String(err));
    } finally {
      setWorking(false);
      setProgress("");
    }
  };
  return (
    <details className="figure-change">
      <summary>Ask the model to change it</summary>
      <textarea rows={2} placeholder="Describe the change you want…" value={request} onChange={(e) => setRequest(e.target.value)} />
      <button type="button" disabled={working || request.trim() === ""} onClick={() => void run()}>
        {working ? "Working…" : "Change it"}
      </button>
      {progress && <p className="figure-progress">{progress}</p>}
      {error && (
        <p className="figure-error" role="alert">
          {error}
        </p>
      )}
      {result && (
        <div className="figure-result">
          <p className="figure-note">
            {`Written by ${maker.model}${result.repairs ? `, after ${result.repairs} ${result.repairs === 1 ? "repair" : "repairs"}` : ""}.`}{" "}
            {result.problems.length === 0 ? "The check finds no problem." : `The check still finds: ${result.problems.slice(0, 3).join("; ")}`}
          </p>
          <FigureView source={result.dsl} />
          <div className="figure-actions">
            <button
              type="button"
              onClick={() => {
                use(result.dsl);
                setResult(null);
              }}
            >
              Use it
            </button>
            <button type="button" onClick={() => setResult(null)}>
              Discard
            </button>
          </div>
        </div>
      )}
    </details>
  );
});
