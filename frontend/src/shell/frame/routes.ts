// Routes: the page's place, kept in the address's fragment after "#/".
// Pure: the route test, the default route and the choice of the main page.

import type { Pack } from "../../lesson/packs";

/** The panels of the sidebar, in their order. */
export const PANEL_IDS = ["tex", "python", "plugins", "data", "assistant"] as const;
export type PanelId = (typeof PANEL_IDS)[number];

/** Fragments that open a panel at start; they are not routes. */
export const PANEL_ALIASES: Readonly<Record<string, PanelId>> = { scratch: "tex", python: "python", plugins: "plugins" };

/** Whether a text is a route: one of the forms the page has a main page for. */
export function isRoute(text: string): boolean {
  return (
    text.endsWith(".md") ||
    text === "search" ||
    /^decl\/[^/]+\/[^/]/.test(text) ||
    /^draft\/[^/]+(\/edit)?$/.test(text) ||
    text === "help" ||
    /^help\/./.test(text) ||
    text === "figures" ||
    text.startsWith("figures/")
  );
}

/**
 * The fragment's text: without its leading "#/" or "#", URI-decoded.
 * Nothing when a percent-escape is malformed, so that such an address reads
 * as no route instead of failing.
 */
export function fragmentText(hash: string): string | null {
  const raw = hash.startsWith("#/") ? hash.slice(2) : hash.startsWith("#") ? hash.slice(1) : hash;
  try {
    return decodeURIComponent(raw);
  } catch {
    // A declaration's page itself says that such a name is no Lean name.
    return raw.startsWith("decl/") ? raw : null;
  }
}

/** The route an address's fragment names, or nothing when it names none. */
export function routeFromHash(hash: string): string | null {
  const text = fragmentText(hash);
  return text !== null && isRoute(text) ? text : null;
}

/**
 * An element id that a fragment points at inside the current page ("#thm:x",
 * written by a cross-reference link): a fragment without "#/" that is no
 * route. Such a fragment keeps the page and brings the element into view.
 */
export function inPageAnchor(hash: string): string | null {
  if (!hash.startsWith("#") || hash.startsWith("#/") || hash.length < 2) return null;
  const text = fragmentText(hash);
  return text !== null && !isRoute(text) ? text : null;
}

/** The first lesson of the first pack, or the search page when there is no pack. */
export function defaultRoute(packs: readonly Pack[]): string {
  return packs[0]?.lessons[0]?.id ?? "search";
}

/** Where the page starts: the fragment's route (or the default one), and the panel a panel alias opens. */
export function startRoute(hash: string, fallback: string): { route: string; panel: PanelId | null } {
  const text = fragmentText(hash);
  const panel = text !== null && Object.hasOwn(PANEL_ALIASES, text) ? PANEL_ALIASES[text] : null;
  return { route: routeFromHash(hash) ?? fallback, panel };
}

/** The main page a route shows. */
export type MainPage =
  | { kind: "lesson"; pack: Pack; lesson: Pack["lessons"][number] }
  | { kind: "search" }
  | { kind: "declaration"; module: string; name: string }
  | { kind: "draft"; id: string; editing: boolean }
  | { kind: "help"; page: string }
  | { kind: "figure-guide" }
  | { kind: "figure-editor"; id: string | null }
  | { kind: "figure-library"; focus: string | null };

/** Chooses the main page for a route: the first form that matches wins; anything else is the search page. */
export function mainPageOf(route: string, packs: readonly Pack[]): MainPage {
  for (const pack of packs) {
    const lesson = pack.lessons.find((l) => l.id === route);
    if (lesson) return { kind: "lesson", pack, lesson };
  }
  if (route === "search") return { kind: "search" };
  if (route.startsWith("decl/")) {
    const [module = "", name = ""] = route.slice("decl/".length).split("/");
    return { kind: "declaration", module, name };
  }
  if (route.startsWith("draft/")) {
    const editing = route.endsWith("/edit");
    const rest = route.slice("draft/".length);
    return { kind: "draft", id: editing ? rest.slice(0, -"/edit".length) : rest, editing };
  }
  if (route === "help" || route.startsWith("help/")) {
    return { kind: "help", page: route.startsWith("help/") ? route.slice("help/".length) : "index" };
  }
  if (route === "figures/guide") return { kind: "figure-guide" };
  if (route === "figures/make") return { kind: "figure-editor", id: null };
  if (route.startsWith("figures/make/")) return { kind: "figure-editor", id: route.slice("figures/make/".length) || null };
  if (route === "figures" || route.startsWith("figures/")) {
    const focus = route.slice("figures/".length);
    return { kind: "figure-library", focus: focus.length > 0 ? focus : null };
  }
  return { kind: "search" };
}
