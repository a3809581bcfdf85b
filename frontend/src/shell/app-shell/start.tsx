import { type ReactNode, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { syncFigures } from "../../figure-library/store";
import { startTheming } from "../theme";

/**
 * Starts the page after the storage copy (which the entry imports first):
 * the theme from storage, following the system's scheme, the figure store's
 * merge with the core, then the page mounted into "#root".
 */
export function startPage(page: ReactNode): void {
  startTheming();
  const root = document.getElementById("root");
  if (!root) return;
  // The figure store's one merge with the core's figure list comes before the
  // first render; a core that does not answer holds the page back at most 2 s.
  const merged = Promise.race([syncFigures(), new Promise<void>((done) => setTimeout(done, 2000))]);
  void merged.then(() => createRoot(root).render(<StrictMode>{page}</StrictMode>));
}
