// The "Set up" sheet: what works now, the optional parts to download, Lean
// and Mathlib with their sizes, the Lean set-up run as the core reports it
// on its channel, and what the program keeps on this computer.

import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useEscape } from "../shell/escape";
import { errorText } from "../shell/errors";
import { command, inDesktopShell } from "../shell";
import { askBox, tellBox } from "../shell/frame";
import { IconButton } from "../shell/icons";
import { forgetLeanAnswers, leanProject } from "../lean/checks/bridge";
import {
  amountText,
  doneText,
  everythingQuestion,
  failureText,
  isMissing,
  leanButtonText,
  leanMissing,
  leanPartLine,
  leanPartMark,
  type LeanSetupStatus,
  mbText,
  type OptionalPart,
  OPTIONAL_TITLES,
  optionalLine,
  partsToFetch,
  planOf,
  readLeanStatus,
  readOptionalParts,
  readSetupEvent,
  readStorageStatus,
  type SetupEvent,
  setupQuestion,
  stepTitle,
  type StorageStatus,
  thenText,
} from "./model";
import { StorageSection } from "./StorageSection";
import { takeSetupReads } from "./ahead";
import { setupChannel } from "./feed";
import "./setup.css";

/** How often the optional parts are read while one of them downloads. */
export const PARTS_POLL_MS = 500;

/**
 * How long a newly opened sheet waits for its first answers before it shows
 * what it has. The core answers in a few milliseconds; drawn at once, the
 * sheet would be painted "Looking…" first, and that paint holds the answers
 * back by a frame.
 */
export const FIRST_ANSWERS_MS = 100;

/** Applies a change to the sheet's state now, or holds it until the sheet is drawn. */
type Apply = (change: () => void) => void;
const now: Apply = (change) => change();

type StatusState = { readonly state: "looking" } | { readonly state: "failed"; readonly error: string } | { readonly state: "known"; readonly status: LeanSetupStatus };


function ProgressBar({ fraction, label }: { fraction: number | null; label: string }) {
  return fraction === null ? (
    <progress aria-label={label} />
  ) : (
    <progress aria-label={label} max={1} value={Math.min(1, Math.max(0, fraction))} />
  );
}

export function SetupSheet({ focus, onClose }: { focus: "storage" | null; onClose: () => void }) {
  useEscape(onClose);
  const desktop = inDesktopShell();
  const [status, setStatus] = useState<StatusState>({ state: "looking" });
  const [parts, setParts] = useState<OptionalPart[] | null>(null);
  const [storage, setStorage] = useState<StorageStatus | null>(null);
  const [running, setRunning] = useState(false);
  const [last, setLast] = useState<SetupEvent | null>(null);
  // The core follows a running set-up on this sheet's channel once it answered.
  const [watching, setWatching] = useState(false);
  const [shown, setShown] = useState(!desktop);
  // What the first answers bring is held until the sheet is drawn, and then
  // applied in the render that draws it: one render, at once, instead of one
  // scheduled per answer and another for the drawing.
  const drawn = useRef(!desktop);
  const held = useRef<(() => void)[]>([]);
  const untilDrawn = useCallback<Apply>((change) => {
    if (drawn.current) change();
    else held.current.push(change);
  }, []);
  const lastStep = useRef<string | null>(null);
  const live = useRef(true);
  const sheet = useRef<HTMLDivElement>(null);

  // Each step of a set-up asks for the status again; an answer that comes
  // back after a later question's would put an older status on the sheet.
  const statusAsked = useRef(0);
  const readStatus = useCallback(async (answering?: Promise<unknown>, apply: Apply = now) => {
    const asked = ++statusAsked.current;
    const current = () => live.current && asked === statusAsked.current;
    let next: StatusState;
    try {
      const answer = readLeanStatus(await (answering ?? command("lean_setup_status", { project: leanProject() })));
      next = answer ? { state: "known", status: answer } : { state: "failed", error: "The set-up status could not be read." };
    } catch (error) {
      next = { state: "failed", error: errorText(error) };
    }
    apply(() => {
      if (current()) setStatus(next);
    });
  }, []);

  const readParts = useCallback(async (answering?: Promise<unknown>, apply: Apply = now) => {
    try {
      const answer = readOptionalParts(await (answering ?? command("downloads_status")));
      apply(() => {
        if (live.current) setParts(answer);
      });
    } catch {
      // The parts stay as last read; the next poll or action reads them again.
      apply(() => {
        if (live.current) setParts((known) => known ?? []);
      });
    }
  }, []);

  // What is kept on this computer: drawn with the rest, so that the sheet's
  // length, and its scroll bar, do not change once it is on screen.
  const readStorage = useCallback(async (answering?: Promise<unknown>, apply: Apply = now) => {
    let next: StorageStatus | null;
    try {
      next = readStorageStatus(await (answering ?? command("storage_status")));
    } catch {
      next = null;
    }
    apply(() => {
      if (live.current) setStorage(next);
    });
  }, []);

  const handle = useCallback(
    (message: unknown) => {
      try {
        const event = readSetupEvent(message);
        if (!event || !live.current) return;
        setLast(event);
        if (event.kind === "progress") {
          setRunning(true);
          if (event.step !== lastStep.current) {
            lastStep.current = event.step;
            void readStatus();
          }
          return;
        }
        setRunning(false);
        lastStep.current = null;
        forgetLeanAnswers();
        void readStatus();
      } catch (error) {
        console.error("A setup event could not be handled:", error);
      }
    },
    [readStatus],
  );

  // The first reads go out together (or went out as the sheet was asked
  // for), and the sheet is drawn once they have all answered, or at the
  // latest after FIRST_ANSWERS_MS.
  useEffect(() => {
    live.current = true;
    if (!desktop) return;
    const ahead = takeSetupReads();
    // Messages wait behind the answers that came before them.
    const follow = (message: unknown) => untilDrawn(() => handle(message));
    const watched = (ahead?.watch ?? command("lean_setup_watch", { onEvent: setupChannel(follow) })).then(
      (answer) =>
        untilDrawn(() => {
          if (!live.current) return;
          setWatching(true);
          const state = (typeof answer === "object" && answer !== null ? answer : {}) as { running?: unknown; last?: unknown };
          setRunning(state.running === true);
          const event = readSetupEvent(state.last);
          if (event) {
            setLast(event);
            if (event.kind === "progress") lastStep.current = event.step;
          }
        }),
      () =>
        untilDrawn(() => {
          if (live.current) setWatching(true);
        }),
    );
    // What the channel brought before the sheet was here came after the
    // watch's answer, and is handed over after it.
    if (ahead) void watched.then(() => ahead.follow(follow));
    const show = () => {
      if (!live.current || drawn.current) return;
      drawn.current = true;
      const changes = held.current;
      held.current = [];
      flushSync(() => {
        for (const change of changes) change();
        setShown(true);
      });
    };
    const late = setTimeout(show, FIRST_ANSWERS_MS);
    void Promise.all([
      readStatus(ahead?.status, untilDrawn),
      readParts(ahead?.parts, untilDrawn),
      readStorage(ahead?.storage, untilDrawn),
      watched,
    ]).then(() => {
      clearTimeout(late);
      show();
    });
    return () => {
      live.current = false;
      clearTimeout(late);
    };
  }, [desktop, readStatus, readParts, readStorage, handle, untilDrawn]);

  // The optional parts are followed while any of them downloads.
  const partsRunning = parts?.some((part) => part.running) ?? false;
  useEffect(() => {
    if (!desktop || !partsRunning) return;
    const timer = setInterval(() => void readParts(), PARTS_POLL_MS);
    return () => clearInterval(timer);
  }, [desktop, partsRunning, readParts]);

  useEffect(() => {
    if (focus !== "storage") return;
    const timer = setTimeout(() => {
      sheet.current?.querySelector("#setup-storage")?.scrollIntoView?.({ block: "start" });
    }, 300);
    return () => clearTimeout(timer);
  }, [focus]);

  const known = status.state === "known" ? status.status : null;
  const plan = known ? planOf(known) : "none";

  const startLean = async (ask: boolean) => {
    if (ask && known && !(await askBox(setupQuestion(known), plan === "update" ? "Update" : "Set up", "Not now"))) return;
    setLast(null);
    lastStep.current = null;
    setRunning(true);
    try {
      await command("lean_setup_start", { project: leanProject(), onEvent: setupChannel(handle) });
    } catch (error) {
      // A set-up that cannot even start has failed as much as one that
      // stopped midway, and is told the same way.
      const failed = { kind: "failed", step: null, message: errorText(error), cancelled: false } as const;
      void tellBox(failureText(failed));
      if (!live.current) return;
      setRunning(false);
      setLast(failed);
    }
  };

  const stopLean = async () => {
    if (!(await askBox("Stop setting up Lean? What has been downloaded is kept, and Set up goes on from there.", "Stop", "Keep going"))) {
      return;
    }
    try {
      await command("lean_setup_cancel");
    } catch (error) {
      await tellBox(errorText(error));
    }
  };

  const startPart = async (part: OptionalPart) => {
    try {
      await command("downloads_start", { part: part.id });
    } catch (error) {
      await tellBox(errorText(error));
    }
    await readParts();
  };

  const stopPart = async (part: OptionalPart) => {
    try {
      await command("downloads_cancel", { part: part.id });
    } catch (error) {
      await tellBox(errorText(error));
    }
    await readParts();
  };

  const fetchable = parts ? partsToFetch(parts) : [];
  const withLean = leanMissing(known, running);
  const everything = fetchable.length + (withLean ? 1 : 0) > 1;
  const setUpEverything = async () => {
    if (!(await askBox(everythingQuestion(fetchable, withLean ? known : null), "Set up", "Not now"))) return;
    for (const part of fetchable) void startPart(part);
    if (withLean) await startLean(false);
  };

  const leanButton = (
    <button type="button" className="setup-lean" onClick={() => void startLean(true)}>
      {leanButtonText(plan, last)}
    </button>
  );

  if (!shown) return null;
  return (
    <div
      ref={sheet}
      className="reading-sheet setup-sheet"
      role="dialog"
      aria-label="Set up"
      data-dialog="setup"
      data-focus={focus ?? "none"}
      data-settled={!desktop || (status.state !== "looking" && parts !== null && watching) ? "true" : "false"}
    >
      <div className="sheet-head">
        <h2>Set up</h2>
        <IconButton icon="close" label="Close (Esc)" onClick={onClose} />
      </div>
      {!desktop ? (
        <p>Lean is set up inside the app.</p>
      ) : (
        <>
          <p>Lessons, figures, TeX and references work now.</p>
          <p>The rest downloads once, into the app's own folder.</p>
          {everything && (
            <button type="button" className="setup-everything" onClick={() => void setUpEverything()}>
              Set up everything
            </button>
          )}

          {parts && (
            <section className="setup-section">
              <h3>Python</h3>
              {parts.map((part) => (
                <div key={part.id} className="setup-row" data-part={part.id}>
                  <div>
                    <span className="setup-mark">{part.ready ? "✓" : "○"}</span>
                    {` ${OPTIONAL_TITLES[part.id]?.title ?? part.id} — ${OPTIONAL_TITLES[part.id]?.about ?? ""}`}
                  </div>
                  <div className="setup-line">{optionalLine(part)}</div>
                  {part.running && (
                    <ProgressBar fraction={part.download > 0 && part.done > 0 ? part.done / part.download : null} label={`Downloading ${part.id}`} />
                  )}
                  {part.error && !part.running && <div className="setup-error">{part.error}</div>}
                  {isMissing(part) &&
                    (part.running ? (
                      <button type="button" onClick={() => void stopPart(part)}>
                        Stop
                      </button>
                    ) : (
                      <button type="button" onClick={() => void startPart(part)}>
                        {part.error ? "Try again" : "Download"}
                      </button>
                    ))}
                </div>
              ))}
            </section>
          )}

          <section className="setup-section">
            <h3>Lean and Mathlib</h3>
            <p>Checking proofs, and reading them as mathematics, needs Lean and Mathlib.</p>
            {status.state === "looking" && <p>Looking…</p>}
            {status.state === "failed" && <p className="setup-error">{status.error}</p>}
            {known &&
              known.parts.map((part) => (
                <div key={part.id} className="setup-row" data-part={part.id}>
                  <div>
                    <span className="setup-mark">{leanPartMark(part)}</span>
                    {` ${part.title} — ${part.why}`}
                  </div>
                  <div className="setup-line">{leanPartLine(part)}</div>
                </div>
              ))}
            {known && known.source === "repository" && (
              <p>This is a developer's copy: the repository's pack already has Lean and Mathlib, so nothing is downloaded.</p>
            )}
            {known && known.source !== "repository" && plan === "none" && <p>Everything is here.</p>}
            {known && known.source !== "repository" && plan === "update" && (
              <>
                <p>This version of the app changed some of Lean's files.</p>
                <p>{`Update copies what changed${known.downloadMb > 0 ? `, and downloads ${mbText(known.downloadMb)}` : ""}.`}</p>
                {!running && leanButton}
              </>
            )}
            {known && known.source !== "repository" && plan === "setup" && (
              <>
                <p>
                  <strong>{`${mbText(known.downloadMb)} to download, ${mbText(known.diskMb)} on disk.`}</strong>
                </p>
                <p>Everything goes in the app's own folder.</p>
                {known.parts.some((part) => part.id === "toolchain" && !part.ready) && (
                  <p>Lean's download is checked against the fingerprint its release publishes.</p>
                )}
                {known.parts.some((part) => part.id === "mathlib" && !part.ready) && (
                  <p>Mathlib is pinned to an exact version, and its prebuilt files come from Mathlib's own cache.</p>
                )}
                <p>You can stop at any time; setting up again goes on from there.</p>
                {!running && leanButton}
              </>
            )}
            <RunView running={running} last={last} onStop={() => void stopLean()} />
          </section>

          <StorageSection
            status={storage}
            read={readStorage}
            onChanged={() => {
              forgetLeanAnswers();
              void readStatus();
            }}
          />
        </>
      )}
    </div>
  );
}

function RunView({ running, last, onStop }: { running: boolean; last: SetupEvent | null; onStop: () => void }) {
  const stop = (
    <button type="button" onClick={onStop}>
      Stop
    </button>
  );
  if (running && last?.kind === "progress") {
    return (
      <div className="setup-run">
        <div className="setup-step" aria-live="polite">
          {stepTitle(last.step)}
        </div>
        <ProgressBar fraction={last.total !== null ? last.done / last.total : null} label={stepTitle(last.step)} />
        <div className="setup-amount">{amountText(last)}</div>
        {last.says && <div className="setup-says">{last.says}</div>}
        <div className="setup-then">{thenText(last.left)}</div>
        {stop}
      </div>
    );
  }
  if (running) {
    return (
      <div className="setup-run">
        <div className="setup-step" aria-live="polite">
          Starting…
        </div>
        <ProgressBar fraction={null} label="Starting" />
        {stop}
      </div>
    );
  }
  if (last?.kind === "failed") {
    return <p className={last.cancelled ? "sheet-note" : "setup-error"}>{failureText(last)}</p>;
  }
  if (last?.kind === "done") return <p className="setup-done">{doneText(last.took)}</p>;
  return null;
}
