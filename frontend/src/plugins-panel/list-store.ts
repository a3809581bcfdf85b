// The plug-ins list last read, kept for the page's life: the panel opened
// again draws it at once while it asks the core again behind, and an answer
// equal to what is drawn changes nothing.

import { type PluginList, readPluginList } from "./model";

interface Kept {
  /** The answer as the core gave it, in JSON, to tell a changed list from the same one. */
  readonly text: string;
  readonly list: PluginList;
}

let kept: Kept | null = null;

/** The list last read, or null before the first answer. */
export function lastPluginList(): PluginList | null {
  return kept?.list ?? null;
}

/** Reads an answer of `plugins_list` and keeps it; answers the kept list itself when the answer is the same as before. */
export function keepPluginList(answer: unknown): PluginList {
  let text: string;
  try {
    text = JSON.stringify(answer) ?? "null";
  } catch {
    // An answer that cannot be written back (it never comes from the core) is read afresh and not kept.
    return readPluginList(answer);
  }
  if (kept && kept.text === text) return kept.list;
  kept = { text, list: readPluginList(answer) };
  return kept.list;
}

/** Forgets the kept list (for tests). */
export function forgetPluginList(): void {
  kept = null;
}
