import { type ReactNode, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { startTheming } from "../theme";

/**
 * Starts the page after the storage copy (which the entry imports first):
 * the theme from storage, following the system's scheme, then the page
 * mounted into "#root".
 */
export function startPage(page: ReactNode): void {
  startTheming();
  // The figure store's one merge with the core's figure list comes here, before the first render.
  const root = document.getElementById("root");
  if (!root) return;
  createRoot(root).render(<StrictMode>{page}</StrictMode>);
}
