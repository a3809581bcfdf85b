// Finding a template by what the reader calls it: its label, its glyph or
// its words. Pure.

import { GROUPS, TEMPLATES, type TexTemplate } from "./templates";

const wordsOf = new Map<TexTemplate, readonly string[]>();

function words(entry: TexTemplate): readonly string[] {
  let list = wordsOf.get(entry);
  if (!list) {
    list = `${entry.words} ${entry.also}`.toLowerCase().split(/[^a-z0-9]+/).filter(Boolean);
    wordsOf.set(entry, list);
  }
  return list;
}

/** How well an entry answers a query (its leading "\" already removed); 0 for not at all. */
export function templateScore(entry: TexTemplate, q: string): number {
  const label = entry.label.replace(/^\\/, "");
  const longer = Math.min(label.length - q.length, 30);
  if (label === q) return 100;
  if (entry.glyph !== undefined && entry.glyph === q) return 90;
  if (label.startsWith(q)) return 80 - 0.3 * longer;
  const lowQ = q.toLowerCase();
  const lowLabel = label.toLowerCase();
  if (lowLabel.startsWith(lowQ)) return 60 - 0.3 * longer;
  if (q.length < 2) return 0;
  const list = words(entry);
  if (list.includes(lowQ)) return 45;
  if (list.some((word) => word.startsWith(lowQ))) return 40;
  if (lowLabel.includes(lowQ)) return 20;
  return 0;
}

/** The entries answering a query, best first; ties go by group, then by table order. An empty query gives the table's first entries. */
export function searchTemplates(query: string, limit = Infinity): TexTemplate[] {
  const q = query.replace(/^\\/, "");
  if (q === "") return TEMPLATES.slice(0, limit);
  const scored: { entry: TexTemplate; score: number; group: number; order: number }[] = [];
  TEMPLATES.forEach((entry, order) => {
    const score = templateScore(entry, q);
    if (score > 0) scored.push({ entry, score, group: GROUPS.indexOf(entry.group), order });
  });
  scored.sort((a, b) => b.score - a.score || a.group - b.group || a.order - b.order);
  return scored.slice(0, limit).map(({ entry }) => entry);
}
