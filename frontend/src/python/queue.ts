// The one-slot run queue through which lessons, the data panel and the
// assistant hand scripts to the Python panel, and the panel's snapshot that
// callers read back.

export interface RunAnswer {
  readonly ok: boolean;
  readonly output: string;
}

export interface RunRequest {
  readonly script: string;
  /** Where the script came from, as the panel says it: "the lesson", "the data panel". */
  readonly from: string;
  readonly resolve?: (answer: RunAnswer) => void;
}

export interface PanelSnapshot {
  readonly script: string;
  readonly output: string;
}

export const REPLACED = "Replaced by another script before it ran.";
export const NOT_RUN =
  "The Python panel did not run the script. Is the Python panel open, with Python’s runtime fetched?";

let slot: RunRequest | null = null;
let snapshot: PanelSnapshot = { script: "", output: "" };
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of [...listeners]) listener();
}

function put(request: RunRequest): void {
  const replaced = slot;
  slot = request;
  replaced?.resolve?.({ ok: false, output: REPLACED });
  notify();
}

/** Hands a script to the Python panel; a request still waiting is answered as replaced. */
export function handToPanel(script: string, from = "the data panel"): void {
  put({ script, from });
}

/**
 * Hands a script to the Python panel and answers what the panel made of it.
 * When the panel has not answered within the time, the caller is told it did
 * not run, and the request leaves the slot so that it never runs later.
 */
export function runInPanel(script: string, from: string, timeoutMs = 150_000): Promise<RunAnswer> {
  return new Promise((resolve) => {
    let answered = false;
    const answer = (value: RunAnswer) => {
      if (answered) return;
      answered = true;
      clearTimeout(timer);
      resolve(value);
    };
    const request: RunRequest = { script, from, resolve: answer };
    const timer = setTimeout(() => {
      if (slot === request) {
        slot = null;
        notify();
      }
      answer({ ok: false, output: NOT_RUN });
    }, timeoutMs);
    put(request);
  });
}

/** Takes the waiting request, emptying the slot. */
export function takePending(): RunRequest | null {
  const taken = slot;
  slot = null;
  return taken;
}

/** The waiting request, left in the slot. */
export function peekPending(): RunRequest | null {
  return slot;
}

/** Calls `listener` whenever the slot changes; answers its removal. */
export function onPending(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function panelSnapshot(): PanelSnapshot {
  return snapshot;
}

export function updateSnapshot(part: Partial<PanelSnapshot>): void {
  snapshot = { ...snapshot, ...part };
}
