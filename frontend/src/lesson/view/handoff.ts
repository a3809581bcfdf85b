// Scripts handed from a lesson to the Python panel go through the panel's
// run queue; these names are the lesson view's view of it.

import { handToPanel as handToQueue, onPending, peekPending, takePending } from "../../python/queue";

export interface HandedScript {
  readonly script: string;
  /** Where the script came from, as the panel says it ("the lesson"). */
  readonly origin: string;
}

/** Puts a script in the queue's slot for the Python panel, replacing any waiting one. */
export function handToPanel(script: string, origin: string): void {
  handToQueue(script, origin);
}

export function subscribeHanded(listener: () => void): () => void {
  return onPending(listener);
}

export function getHanded(): HandedScript | null {
  const request = peekPending();
  return request ? { script: request.script, origin: request.from } : null;
}

/** Takes the waiting script out of the slot. */
export function takeHanded(): HandedScript | null {
  const request = takePending();
  return request ? { script: request.script, origin: request.from } : null;
}
