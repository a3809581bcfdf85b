// Long work done a step at a time: the page is given back between steps, so
// that keys, timers and paints waiting go first.

/**
 * A promise settled in a task of its own, after whatever the page has
 * queued. A timer, not a message: WebKit runs posted messages ahead of the
 * page's timers and its drawing, so work that went on a message at a time
 * held both for seconds.
 */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** How long one step of long work may hold the page. */
export const STEP_MS = 8;

/**
 * A pacer for a loop of small pieces of work: `await pace()` between pieces
 * gives the page back once the step has run `STEP_MS`.
 */
export function pacer(stepMs = STEP_MS): () => Promise<void> {
  let since = performance.now();
  return async () => {
    if (performance.now() - since < stepMs) return;
    await nextTask();
    since = performance.now();
  };
}

/** A timer that waited longer than this past its time finds the page busy. */
export const BUSY_MS = 10;

/**
 * Puts a stand-in for `requestIdleCallback` in `page` where it has none
 * (WebKitGTK). Without it the source editor's background parsing ran on
 * plain timers, a tenth of a second of work at a time; given a deadline, it
 * works about a quarter of that. The stand-in calls back once a timer of
 * its own comes on time, the page having nothing queued ahead of it, or at
 * the caller's timeout, with a deadline of one step. It must be in place
 * before the editor's modules are loaded: they look for it once, then.
 */
export function standInForIdleCallback(page: Pick<Window, "requestIdleCallback" | "cancelIdleCallback"> = window): void {
  if (typeof page.requestIdleCallback === "function") return;
  const waiting = new Map<number, ReturnType<typeof setTimeout>>();
  let last = 0;
  page.requestIdleCallback = (callback, options) => {
    const handle = ++last;
    const asked = performance.now();
    const look = () => {
      const due = performance.now();
      waiting.set(
        handle,
        setTimeout(() => {
          const now = performance.now();
          const timedOut = options?.timeout !== undefined && options.timeout > 0 && now - asked >= options.timeout;
          if (now - due > BUSY_MS && !timedOut) return look();
          waiting.delete(handle);
          callback({ didTimeout: timedOut, timeRemaining: () => Math.max(0, STEP_MS - (performance.now() - now)) });
        }, 0),
      );
    };
    look();
    return handle;
  };
  page.cancelIdleCallback = (handle) => {
    clearTimeout(waiting.get(handle));
    waiting.delete(handle);
  };
}
