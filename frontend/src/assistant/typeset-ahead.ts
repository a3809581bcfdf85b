// Formulas of an answer typeset ahead of its drawing, a few to a task. A
// formula drawn before it is typeset is typeset in the drawing's own task,
// with every other new formula of that drawing, and drawn a second time when
// it is done; a formula typeset ahead is drawn once, at once. The answer's
// drawing holds back what still waits here, so that no task of the page
// does more than a few milliseconds of typesetting.

import { nextTask } from "../lesson/steps";
import { typeset, typesetNow } from "../lesson/view/typeset";

const waiting = new Map<string, { readonly tex: string; readonly display: boolean }>();
let running = false;

const keyOf = (tex: string, display: boolean) => (display ? "D" : "I") + tex;

/** The most of one task spent typesetting ahead, beyond the formula under way. */
const TASK_BUDGET_MS = 8;

/** Runs `pump` in a task of its own, after whatever the page has queued (a timer: see `nextTask`). */
function pumpLater(): void {
  void nextTask().then(pump);
}

function pump(): void {
  const started = performance.now();
  const step = (): void => {
    const next = waiting.entries().next();
    if (next.done) {
      running = false;
      return;
    }
    const [key, { tex, display }] = next.value;
    const done = () => {
      waiting.delete(key);
      if (performance.now() - started < TASK_BUDGET_MS) step();
      else pumpLater();
    };
    // A typesetting always settles, in error or not: the queue never stops on one.
    void typeset(tex, display).then(done, done);
  };
  step();
}

/** Queues a formula to be typeset ahead, unless it is typeset or queued already. */
export function typesetAhead(tex: string, display: boolean): void {
  const key = keyOf(tex, display);
  if (waiting.has(key) || typesetNow(tex, display)) return;
  waiting.set(key, { tex, display });
  if (!running) {
    running = true;
    pumpLater();
  }
}

/** Whether the formula is queued here and not typeset yet. */
export function typesetWaiting(tex: string, display: boolean): boolean {
  return waiting.has(keyOf(tex, display));
}
