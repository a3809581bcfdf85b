// A help page's source made ready to draw: its placeholders filled in and its
// markers replaced by the generated parts.

import { shortcutText } from "../shell/keys";
import { mapOutsideFences } from "../lesson";
import { GENERATED_PARTS, type PartSettings } from "./generated";

export interface PageSettings extends PartSettings {
  readonly version: string;
  readonly feedback: string;
  /** Whether shortcuts are written with ⌘ (macOS) or Ctrl. */
  readonly mac: boolean;
}

const MARKER = /^<!-- kvd:(.*) -->$/;

/**
 * The page's source with "{{version}}", "{{feedback}}" and "{{key:X}}" (the
 * command key and X, as this system writes it) filled in, "{{mac:…}}" kept on
 * macOS only, and every marker line outside fenced code replaced by its
 * generated part. A marker with no such part is a fault of the help's own
 * sources: it throws.
 */
export function preparePage(id: string, source: string, settings: PageSettings): string {
  const filled = source
    .replaceAll("{{version}}", settings.version)
    .replaceAll("{{feedback}}", settings.feedback)
    .replace(/\{\{key:([^}]+)\}\}/g, (_, key: string) => shortcutText(key, {}, settings.mac))
    .replace(/\{\{mac:([^}]*)\}\}/g, (_, text: string) => (settings.mac ? text : ""));
  return mapOutsideFences(filled, (line) => {
    const marker = MARKER.exec(line);
    if (!marker) return line;
    const name = marker[1];
    const part = Object.hasOwn(GENERATED_PARTS, name) ? GENERATED_PARTS[name] : undefined;
    if (!part) throw new Error(`help page ${id}: no generated part "${name}"`);
    return part(settings).trim();
  });
}
