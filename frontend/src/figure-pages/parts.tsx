// Pieces the figure pages share: a fence copier that says when the clipboard
// is closed, a block drawn only once it nears the view, and the opener of the
// make page.

import { type ReactNode, useEffect, useRef, useState, useSyncExternalStore } from "react";
import {
  type FenceFigure,
  figureFromFence,
  figuresFileProblem,
  isUnkept,
  readFigures,
  readWork,
  subscribeFigures,
  type WorkFigure,
  writeWork,
} from "../figure-library";
import { askBox, navigate } from "../shell/frame";

export const CLIPBOARD_CLOSED = "The clipboard is closed to this page: select the fence below and copy it.";
const COPIED_MS = 1500;

/** Says, for as long as it holds, that the last write of "figures.json" failed. */
export function FiguresFileProblem() {
  const problem = useSyncExternalStore(subscribeFigures, figuresFileProblem, figuresFileProblem);
  return problem === null ? null : (
    <p className="figure-file-problem" role="alert">
      {problem}
    </p>
  );
}

/** "Copy the fence"; when the clipboard refuses, the reader is told to copy the text shown by hand. */
export function CopyFence({ fence }: { fence: string }) {
  const [state, setState] = useState<"idle" | "copied" | "closed">("idle");
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = async () => {
    const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
    try {
      if (!clipboard) throw new Error("no clipboard");
      await clipboard.writeText(fence);
      setState("copied");
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setState("idle"), COPIED_MS);
    } catch {
      setState("closed");
    }
  };
  return (
    <>
      <button type="button" className="figure-copy" onClick={() => void copy()}>
        {state === "copied" ? "Copied" : "Copy the fence"}
      </button>
      {state === "closed" && (
        <p className="figure-clipboard-closed" role="status">
          {CLIPBOARD_CLOSED}
        </p>
      )}
    </>
  );
}

/** How far beyond the visible part of the page a block starts drawing. */
const NEAR_PX = 600;

/** The element the page scrolls in: the shell's main area, or the window. */
function scroller(element: Element): Element | null {
  return element.closest("main");
}

/**
 * Its children once the block comes within 600 px of the view, and from then
 * on; until then an empty block of the given height. Without a way to watch
 * visibility, the children are drawn at once.
 */
export function NearView({ height, children, onNear }: { height: number; children: ReactNode; onNear?: () => void }) {
  const canWatch = typeof IntersectionObserver !== "undefined";
  const [near, setNear] = useState(!canWatch);
  const holder = useRef<HTMLDivElement>(null);
  const told = useRef(onNear);
  told.current = onNear;
  useEffect(() => {
    if (near) told.current?.();
  }, [near]);
  useEffect(() => {
    if (near || !holder.current) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          setNear(true);
          observer.disconnect();
        }
      },
      { root: scroller(holder.current), rootMargin: `${NEAR_PX}px 0px` },
    );
    observer.observe(holder.current);
    return () => observer.disconnect();
  }, [near]);
  if (near) return <>{children}</>;
  return <div ref={holder} className="figure-waiting" style={{ height }} aria-hidden="true" />;
}

export const REPLACE_WORK = "The figure editor holds a figure that is not kept in Your figures. Replace it?";

/**
 * Opens the make page on a figure. When the editor holds a figure that is
 * not kept, the reader is asked first; a refusal leaves everything as it was.
 */
export async function openInFigureEditor(work: WorkFigure): Promise<boolean> {
  const current = readWork();
  if (current !== undefined && isUnkept(current, readFigures()) && !(await askBox(REPLACE_WORK, "Replace"))) return false;
  writeWork(work);
  await navigate("figures/make");
  return true;
}

/**
 * A value that follows the given one once it has stayed unchanged for `ms`:
 * work that may take longer than a frame (the check, the tables) waits for
 * typing to pause instead of holding every keystroke.
 */
export function useSettled<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    if (Object.is(settled, value)) return;
    const timer = window.setTimeout(() => setSettled(value), ms);
    return () => window.clearTimeout(timer);
  }, [value, ms, settled]);
  return settled;
}

/** A scenario's own text for each set of attributes it was built from; an attribute set is never changed in place. */
const scenarioTexts = new WeakMap<Readonly<Record<string, string>>, FenceFigure>();

/**
 * The figure of a fence, as `figureFromFence` makes it. A scenario's own text
 * depends only on the attributes, and building it can take tens of
 * milliseconds: it is built once per set of attributes, not again on every
 * key typed into the lines after it.
 */
export function fenceFigure(code: string, attrs: Readonly<Record<string, string>>): FenceFigure {
  if (!Object.hasOwn(attrs, "scenario")) return { source: code };
  let scenario = scenarioTexts.get(attrs);
  if (scenario === undefined) {
    scenario = figureFromFence("", attrs);
    scenarioTexts.set(attrs, scenario);
  }
  return "error" in scenario || code.trim() === "" ? scenario : { source: `${scenario.source}\n${code}` };
}
