import { type CSSProperties, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { IconButton } from "../shell/icons";
import { withCommandKey } from "../shell/keys";
import { FindSession } from "./session";
import { MATCH_LIMIT } from "./text-index";
import "./find.css";

/** The page's one find session. */
export const findSession = new FindSession();

function countText(query: string, count: number, current: number): string {
  if (!query.trim()) return "";
  if (count === 0) return "No matches";
  return `${current + 1} of ${count >= MATCH_LIMIT ? "2000+" : count}`;
}

/** Where the bar sits: at the scope's top right corner, never wider than the scope. */
function placeOver(element: Element | null): CSSProperties {
  if (!element) return { top: 8, right: 16 };
  const box = element.getBoundingClientRect();
  const width = window.innerWidth;
  return {
    top: Math.max(box.top, 0) + 8,
    right: Math.max(width - box.right, 0) + 16,
    maxWidth: Math.max(Math.min(box.right, width) - Math.max(box.left, 0) - 32, 140),
  };
}

/** `next`, or `old` when it says the same. */
function samePlace(old: CSSProperties, next: CSSProperties): CSSProperties {
  return old.top === next.top && old.right === next.right && old.maxWidth === next.maxWidth ? old : next;
}

/** The find bar, and the window's keys that open it and step through its matches. */
export function FindBar({ session = findSession }: { session?: FindSession }) {
  const state = useSyncExternalStore(session.subscribe, session.getSnapshot);
  const field = useRef<HTMLInputElement>(null);
  const [place, setPlace] = useState<CSSProperties>({});

  useEffect(() => {
    const note = (event: Event) => {
      if (event.target instanceof Element) session.noteRegion(event.target);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !withCommandKey(event)) return;
      const key = event.key.toLowerCase();
      if (key === "f" && !event.shiftKey) {
        event.preventDefault();
        const selected = window.getSelection()?.toString() ?? "";
        session.open(selected);
      } else if (key === "g" && session.getSnapshot().open) {
        event.preventDefault();
        if (event.shiftKey) session.previous();
        else session.next();
      }
    };
    document.addEventListener("pointerdown", note, true);
    document.addEventListener("focusin", note, true);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", note, true);
      document.removeEventListener("focusin", note, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [session]);

  useEffect(() => {
    if (!state.open) return;
    field.current?.focus();
    field.current?.select();
  }, [state.open, state.focusTick]);

  useEffect(() => {
    if (!state.open) return;
    const element = session.scopeElement();
    // The same place as before keeps the old object, and React draws nothing
    // again: a bar opened over the same region would otherwise render twice.
    const follow = () => setPlace((old) => samePlace(old, placeOver(session.scopeElement())));
    follow();
    const observer = new ResizeObserver(follow);
    if (element) observer.observe(element);
    window.addEventListener("resize", follow);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", follow);
    };
  }, [session, state.open, state.scope, state.label]);

  useEffect(() => () => session.close(), [session]);

  if (!state.open) return null;
  const none = state.query.trim() !== "" && state.count === 0;
  return (
    // A form of its own: when a field outside any form takes the focus,
    // Chromium looks through the whole page (2.0 against 1.4 ms on a long lesson).
    <form className={none ? "find-bar none" : "find-bar"} role="search" style={place} onSubmit={(event) => event.preventDefault()}>
      <input
        ref={field}
        type="search"
        className="find-field"
        aria-label={state.label}
        placeholder={state.label}
        value={state.query}
        spellCheck={false}
        onChange={(event) => session.setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            if (event.shiftKey) session.previous();
            else session.next();
          } else if (event.key === "Escape") {
            event.preventDefault();
            session.close();
          }
        }}
      />
      <span className="find-count" aria-live="polite">
        {countText(state.query, state.count, state.current)}
      </span>
      <IconButton icon="up" label="The match before" shortcut="⇧↵" disabled={state.count === 0} onClick={() => session.previous()} />
      <IconButton icon="down" label="The next match" shortcut="↵" disabled={state.count === 0} onClick={() => session.next()} />
      <IconButton icon="close" label="Close find" shortcut="Esc" onClick={() => session.close()} />
    </form>
  );
}
