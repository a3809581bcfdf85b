// Long work done a step at a time: the page is given back between steps, so
// that keys, timers and paints waiting go first.

/**
 * A promise settled in a task of its own, after whatever the page has
 * queued. A timer, not a message: WebKit runs posted messages ahead of the
 * page's timers and its drawing, so work that went on a message at a time
 * held both for seconds.
 *
 * All the page's long work takes its turns here, one step a task. WebKit
 * runs every timer that is due in one go, for up to fifty milliseconds,
 * before it looks at keys or draws: the steps of the preview, the lesson
 * check and the typesetter, each on a timer of its own, ran back to back
 * there. And after a key no step runs until the frame that shows the key has
 * been drawn: a step queued ahead of that frame held it by its whole length.
 */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    turns.push(resolve);
    takeTurns();
  });
}

const turns: (() => void)[] = [];
let turnAsked = false;

function takeTurns(): void {
  if (!turnAsked && turns.length > 0) askTurn();
}

function askTurn(): void {
  turnAsked = true;
  watchKeys();
  setTimeout(turn, 0);
}

function turn(): void {
  // The frame that shows the last key gives the turn back once it is drawn.
  if (!afterKeyFrame(turn)) return;
  const step = turns.shift();
  if (step === undefined) {
    turnAsked = false;
    return;
  }
  step();
  // The next turn is asked for before this step's work, which runs once
  // this returns: a timer asked for from a timer's work waits a few
  // milliseconds more than it asks, and a step of a loop that ran alone
  // then waited for nothing a third of the time.
  askTurn();
}

/** How long steps wait after a key for its frame, where the page draws none (a hidden window). */
export const KEY_FRAME_MS = 100;

/** Whether a key came in whose frame has not been drawn yet, and what waits for that frame. */
let keyFrame: { readonly waiting: (() => void)[] } | null = null;
let watchingKeys = false;

/**
 * Notes each key the page takes, on a page that draws frames; the frame
 * after it is waited for from then until it has been drawn.
 */
export function watchKeys(page: Pick<Window, "addEventListener" | "requestAnimationFrame"> | undefined = globalThis.window): void {
  if (watchingKeys || typeof page?.requestAnimationFrame !== "function") return;
  watchingKeys = true;
  const onKey = () => {
    if (keyFrame !== null) return;
    const frame = { waiting: [] as (() => void)[] };
    keyFrame = frame;
    const drawn = () => {
      if (keyFrame !== frame) return;
      keyFrame = null;
      clearTimeout(late);
      // Timers asked for in the frame's callback run once it has been drawn.
      for (const then of frame.waiting) setTimeout(then, 0);
    };
    const late = setTimeout(drawn, KEY_FRAME_MS);
    page.requestAnimationFrame(drawn);
  };
  for (const type of ["keydown", "beforeinput"]) page.addEventListener(type, onKey, { capture: true, passive: true });
}

/** True when no key waits for its frame; else `then` is called once the frame has been drawn, and false. */
function afterKeyFrame(then: () => void): boolean {
  if (keyFrame === null) return true;
  keyFrame.waiting.push(then);
  return false;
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
  watchKeys();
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
          // Cancelled while it waited for a key's frame, it is not looked for again.
          if (!afterKeyFrame(() => waiting.has(handle) && look())) return;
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
