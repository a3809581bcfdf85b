import { type ReactNode, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { syncFigures } from "../../figure-library/store";
import { startTheming } from "../theme";

/** How long a core that does not answer the figure list holds the page back. */
const MERGE_PATIENCE_MS = 2000;

let begun: Promise<void> | null = null;

/**
 * The page's start up to its mount, after the storage copy (which the entry
 * imports first): the theme from storage, following the system's scheme,
 * then the figure store's one merge with the core's figure list. It runs
 * once. The entry begins it before the rest of its script is evaluated, so
 * that the core's answer travels meanwhile; answers when the merge is done,
 * or at most 2 s after it began.
 */
export function beginPageStart(): Promise<void> {
  if (begun) return begun;
  startTheming();
  begun = Promise.race([syncFigures(), new Promise<void>((done) => setTimeout(done, MERGE_PATIENCE_MS))]);
  return begun;
}

/** Mounts the page into "#root" once the start has come as far as the mount (see beginPageStart). */
export function startPage(page: ReactNode): void {
  const merged = beginPageStart();
  const root = document.getElementById("root");
  if (!root) return;
  void merged.then(() => createRoot(root).render(<StrictMode>{page}</StrictMode>));
}

/** Forgets that the start began: for tests. */
export function resetPageStart(): void {
  begun = null;
}
