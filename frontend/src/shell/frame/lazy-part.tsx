// Parts of the page that the first page does not need come in scripts of
// their own, fetched when they are first shown (or ahead of that, once the
// page is idle). Once fetched, a part draws exactly as if it had been there
// from the start: no wrapper element, no extra render.

import { type ComponentType, useEffect, useState } from "react";

/** A part fetched on first use; `preload` fetches it without showing it. */
export type LazyPart<P extends object> = ComponentType<P> & {
  readonly preload: () => Promise<void>;
};

type Loading<P> =
  | { readonly kind: "idle" }
  | { readonly kind: "loading"; readonly done: Promise<void> }
  | { readonly kind: "ready"; readonly Part: ComponentType<P> }
  | { readonly kind: "failed"; readonly message: string };

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/**
 * `load` answers the part's component, typically from a dynamic import. The
 * part shows a quiet, empty box while its script comes, and when the script
 * cannot be fetched, "{label} could not be loaded: {message}" with a button
 * that tries again. A failure is not kept: the next showing, or the button,
 * fetches afresh.
 */
export function lazyPart<P extends object>(label: string, load: () => Promise<ComponentType<P>>): LazyPart<P> {
  let state: Loading<P> = { kind: "idle" };
  const listeners = new Set<() => void>();
  const set = (next: Loading<P>) => {
    state = next;
    for (const listener of [...listeners]) listener();
  };

  const fetchPart = (): Promise<void> => {
    if (state.kind === "ready") return Promise.resolve();
    if (state.kind === "loading") return state.done;
    const done = load().then(
      (Part) => set({ kind: "ready", Part }),
      (error: unknown) => {
        console.error(`${label} could not be loaded:`, error);
        set({ kind: "failed", message: messageOf(error) });
      },
    );
    set({ kind: "loading", done });
    return done;
  };

  const retry = () => {
    if (state.kind !== "failed") return;
    set({ kind: "idle" });
    void fetchPart();
  };

  // A part fetched before it is shown (preloaded, or shown elsewhere first)
  // draws at once, without a loading render.
  function Lazy(props: P) {
    const [current, setCurrent] = useState(state);
    useEffect(() => {
      const listener = () => setCurrent(state);
      listeners.add(listener);
      listener();
      if (state.kind === "failed") set({ kind: "idle" });
      if (state.kind === "idle") void fetchPart();
      return () => void listeners.delete(listener);
    }, []);
    if (current.kind === "ready") return <current.Part {...props} />;
    if (current.kind === "failed") {
      return (
        <div className="part-failed" role="alert">
          <p>
            {label} could not be loaded: {current.message}
          </p>
          <button type="button" onClick={retry}>
            Try again
          </button>
        </div>
      );
    }
    return <div className="part-loading" aria-busy="true" />;
  }
  Lazy.displayName = label;
  return Object.assign(Lazy, {
    preload: () => {
      if (state.kind === "failed") set({ kind: "idle" });
      return fetchPart();
    },
  });
}

/**
 * Runs each of `tasks` in turn once the page is idle, one per idle period,
 * so that fetching what may come next never holds up what the reader does
 * now.
 */
export function whenIdle(tasks: readonly (() => Promise<unknown>)[]): void {
  const later: (run: () => void) => void =
    typeof window.requestIdleCallback === "function"
      ? (run) => window.requestIdleCallback(run, { timeout: 5000 })
      : (run) => setTimeout(run, 200);
  const next = (i: number) => {
    if (i >= tasks.length) return;
    later(() => void tasks[i]!().finally(() => next(i + 1)));
  };
  next(0);
}
