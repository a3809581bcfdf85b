// Whether this copy of the program updates itself, and where new versions are
// published. The build settings decide: an updater section with a public key
// and an endpoint switches self-update on.

import { command, inDesktopShell } from "../shell";
import configuration from "../../quorvane.conf.json";

/** Where every version of the program is published. */
export const DOWNLOAD_PAGE = "https://quorvane.org/download";

/** The page's own version, when the platform does not say. */
export const PAGE_VERSION: string = configuration.version;

/**
 * The updater rule of the build settings: a public key that is not blank and
 * at least one endpoint that is a non-empty string (others are skipped).
 */
export function updatesConfigured(settings: unknown): boolean {
  const plugins = (settings as { plugins?: unknown } | null)?.plugins;
  const updater = (plugins as { updater?: unknown } | null | undefined)?.updater as
    | { pubkey?: unknown; endpoints?: unknown }
    | null
    | undefined;
  if (typeof updater !== "object" || updater === null) return false;
  if (typeof updater.pubkey !== "string" || updater.pubkey.trim() === "") return false;
  return Array.isArray(updater.endpoints) && updater.endpoints.some((e) => typeof e === "string" && e.length > 0);
}

/** What the page's copy of the build settings says. */
export const UPDATES_CONFIGURED = updatesConfigured(configuration);

/** Inside the program, whether the core was built with self-update (errors count as no); outside it, never. */
export async function updatesEnabled(): Promise<boolean> {
  if (!inDesktopShell()) return false;
  try {
    return (await command("updates_enabled")) === true;
  } catch {
    return false;
  }
}
