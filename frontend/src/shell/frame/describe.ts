// How the feedback dialog names the page the reader is on.

import type { MainPage } from "./routes";

/** The page's description for a route's main page, or nothing for pages without one. */
export function pageDescription(route: string, page: MainPage): string | null {
  switch (page.kind) {
    case "lesson":
      return `Lesson: ${page.lesson.title}`;
    case "declaration":
      // The route's parts were decoded once from the address; decoding them again would change a name holding "%".
      return `Declaration: ${page.name} (${page.module})`;
    case "draft":
      return "A draft";
    case "help":
      return route === "help" ? "Help: contents" : `Help: ${page.page}`;
    case "search":
      return route === "search" ? "Search" : null;
    default: {
      const rest = route.startsWith("figures/") ? route.slice("figures/".length) : "";
      return rest ? `Figures: ${rest}` : "Figures: the library";
    }
  }
}
