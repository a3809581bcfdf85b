// Applying a theme to the page: its custom properties and then the reading
// settings' on the root element, the root's data attributes and colour
// scheme; following the system's scheme while the choice is "system". The
// applied state is a small store that the picker and the sheet read.

import { readText, STORAGE_KEYS, writeText } from "../storage";
import { readingProperties, themeProperties } from "./palette";
import { readReading, type ReadingSettings } from "./reading";
import { type Theme, type ThemeChoice, themeById } from "./themes";

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** Whether the system prefers a dark colour scheme. */
export function systemPrefersDark(): boolean {
  try {
    return typeof matchMedia === "function" && matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

/** The theme a choice stands for: a theme's id names it; "system" and anything else follow the system's scheme. */
export function resolveChoice(choice: string, dark = systemPrefersDark()): Theme {
  return themeById(choice) ?? themeById(dark ? "night" : "paper")!;
}

// Held only while the storage refuses writes: the page goes on with it.
let unsavedChoice: ThemeChoice | undefined;

/** The stored theme choice: a theme's id or "system". */
export function storedChoice(): ThemeChoice {
  if (unsavedChoice) return unsavedChoice;
  const text = readText(STORAGE_KEYS.theme);
  return text !== null && (text === "system" || themeById(text)) ? (text as ThemeChoice) : "system";
}

export interface AppliedTheme {
  readonly choice: ThemeChoice;
  readonly theme: Theme;
  readonly reading: ReadingSettings;
}

let applied: AppliedTheme | undefined;
const subscribers = new Set<() => void>();

/** Adds a listener of applied themes; answers its removal. */
export function subscribeTheme(listener: () => void): () => void {
  subscribers.add(listener);
  return () => subscribers.delete(listener);
}

/** What was applied last (before anything was, the stored choice's resolution). */
export function appliedTheme(): AppliedTheme {
  applied ??= { choice: storedChoice(), theme: resolveChoice(storedChoice()), reading: readReading() };
  return applied;
}

/** Sets the chosen theme's properties and then the reading settings' on the root element, and stores the choice. */
export function applyTheme(choice: ThemeChoice, root: HTMLElement = document.documentElement): AppliedTheme {
  const theme = resolveChoice(choice);
  const reading = readReading();
  // The theme's own properties first: they also undo what an earlier override set.
  for (const [name, value] of themeProperties(theme)) root.style.setProperty(name, value);
  for (const [name, value] of readingProperties(theme, reading)) root.style.setProperty(name, value);
  root.dataset.theme = theme.id;
  root.dataset.pattern = reading.colours[theme.id]?.pattern ?? "none";
  root.style.colorScheme = theme.dark ? "dark" : "light";
  unsavedChoice = writeText(STORAGE_KEYS.theme, choice) ? undefined : choice;
  applied = { choice, theme, reading };
  for (const listener of [...subscribers]) listener();
  return applied;
}

let following = false;

/** Applies the stored choice, then applies "system" again whenever the system's scheme changes while the choice is "system". */
export function startTheming(): void {
  applyTheme(storedChoice());
  if (following || typeof matchMedia !== "function") return;
  following = true;
  try {
    matchMedia(DARK_QUERY).addEventListener("change", () => {
      if (storedChoice() === "system") applyTheme("system");
    });
  } catch {
    // A webview without the media query keeps the theme it started with.
  }
}

/** The theme on the page: the one named by the root's data-theme, else the stored choice's. */
export function currentTheme(root: HTMLElement = document.documentElement): Theme {
  return themeById(root.dataset.theme ?? "") ?? resolveChoice(storedChoice());
}
