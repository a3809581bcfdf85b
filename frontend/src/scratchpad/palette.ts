import { searchTemplates } from "./search";
import type { TexTemplate } from "./templates";

export const PALETTE_LIMIT = 48;

/**
 * The palette's tiles for a search: the first 48 results, each template once
 * (the first entry that has it, but an entry of another group over one of
 * the Lean group, which only spells the same TeX differently).
 */
export function paletteTiles(query: string): TexTemplate[] {
  const tiles: TexTemplate[] = [];
  const at = new Map<string, number>();
  for (const entry of searchTemplates(query, PALETTE_LIMIT)) {
    const seen = at.get(entry.template);
    if (seen === undefined) {
      at.set(entry.template, tiles.length);
      tiles.push(entry);
    } else if (tiles[seen]!.group === "Lean" && entry.group !== "Lean") {
      tiles[seen] = entry;
    }
  }
  return tiles;
}
