// Scripts handed from a lesson to the Python panel: one slot, the latest
// script wins. The panel takes it when it opens; until the panel exists the
// slot simply holds the last script handed over.

export interface HandedScript {
  readonly script: string;
  /** Where the script came from, as the panel says it ("the lesson"). */
  readonly origin: string;
}

let slot: HandedScript | null = null;
const listeners = new Set<() => void>();

/** Puts a script in the slot for the Python panel, replacing any waiting one. */
export function handToPanel(script: string, origin: string): void {
  slot = { script, origin };
  for (const listener of [...listeners]) listener();
}

export function subscribeHanded(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function getHanded(): HandedScript | null {
  return slot;
}

/** Takes the waiting script out of the slot. */
export function takeHanded(): HandedScript | null {
  const taken = slot;
  slot = null;
  if (taken) for (const listener of [...listeners]) listener();
  return taken;
}
