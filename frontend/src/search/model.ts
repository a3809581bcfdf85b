// What the search page decides without drawing: sources and kind groups,
// the filters and browse mode, the counts of the facets, the pills and
// titles of hits, the pieces of text with formulas, and the reading of the
// library's answer.

import { KIND_GROUPS, type KindGroup, kindGroup, type SearchEntry } from "../lesson-check";

export const SOURCES = [
  { id: "lesson", label: "Lessons" },
  { id: "lean", label: "Lean in the packs" },
  { id: "library", label: "Mathlib" },
] as const;
export type Source = (typeof SOURCES)[number]["id"];

export { KIND_GROUPS, type KindGroup };

/** One declaration of the library's index, as `lean_search` answers it. */
export interface LibraryHit {
  readonly name: string;
  readonly kind: string;
  readonly module: string;
  readonly doc: string;
}

export interface LibraryResult {
  readonly ready: boolean;
  readonly stale: boolean;
  readonly total: number;
  readonly entries: readonly LibraryHit[];
}

type Loose = Record<string, unknown>;
const isRecord = (value: unknown): value is Loose => typeof value === "object" && value !== null && !Array.isArray(value);
const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The `lean_search` answer, leniently: entries without a name are dropped. */
export function readLibraryResult(value: unknown): LibraryResult {
  const answer = isRecord(value) ? value : {};
  const entries = Array.isArray(answer.entries) ? answer.entries.filter(isRecord) : [];
  return {
    ready: answer.ready === true,
    stale: answer.stale === true,
    total: typeof answer.total === "number" && Number.isFinite(answer.total) && answer.total > 0 ? answer.total : 0,
    entries: entries.flatMap((entry) =>
      text(entry.n) ? [{ name: text(entry.n), kind: text(entry.k), module: text(entry.m), doc: text(entry.d) }] : [],
    ),
  };
}

export interface Filters {
  readonly groups: ReadonlySet<KindGroup>;
  readonly sources: ReadonlySet<Source>;
}

export const anyFilter = (filters: Filters) => filters.groups.size > 0 || filters.sources.size > 0;
export const isBlank = (query: string) => query.trim() === "";
export const browsing = (query: string, filters: Filters) => isBlank(query) && anyFilter(filters);

const sourceOf = (entry: SearchEntry): Source => (entry.tier === "lean" ? "lean" : entry.tier === "library" ? "library" : "lesson");

export const passesKind = (kind: string, filters: Filters) => filters.groups.size === 0 || filters.groups.has(kindGroup(kind));
export const passesSource = (source: Source, filters: Filters) => filters.sources.size === 0 || filters.sources.has(source);

/** Whether the Mathlib group is searched and shown: a query, and no source filter or Mathlib chosen. */
export const libraryShown = (query: string, filters: Filters) => !isBlank(query) && passesSource("library", filters);

export interface Counts {
  readonly groups: Readonly<Record<KindGroup, number>>;
  readonly sources: Readonly<Record<Source, number>>;
}

/**
 * Each kind group counts the matched entries of that group, the library's
 * too when it is searched; each source counts its hits that pass the kind
 * filter.
 */
export function facetCounts(matched: readonly SearchEntry[], library: readonly LibraryHit[], query: string, filters: Filters): Counts {
  const groups = Object.fromEntries(KIND_GROUPS.map((g) => [g.id, 0])) as Record<KindGroup, number>;
  const sources: Record<Source, number> = { lesson: 0, lean: 0, library: 0 };
  for (const entry of matched) {
    groups[kindGroup(entry.kind)]++;
    if (passesKind(entry.kind, filters)) sources[sourceOf(entry)]++;
  }
  const withLibrary = libraryShown(query, filters);
  for (const hit of isBlank(query) ? [] : library) {
    if (withLibrary) groups[kindGroup(hit.kind)]++;
    if (passesKind(hit.kind, filters)) sources.library++;
  }
  return { groups, sources };
}

/** The entries a group shows: those of its source that pass both filters. */
export function shownOf(matched: readonly SearchEntry[], source: Source, filters: Filters): SearchEntry[] {
  if (!passesSource(source, filters)) return [];
  return matched.filter((entry) => sourceOf(entry) === source && passesKind(entry.kind, filters));
}

export function nothingMatchesText(filters: Filters): string {
  return `Nothing matches${anyFilter(filters) ? " with these filters" : ""}.`;
}

// Pills and titles ------------------------------------------------------------

const capital = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

/** A lesson hit's pill and title, from the entry's title. */
export function lessonPill(entry: Pick<SearchEntry, "kind" | "title" | "text">): { pill: string; title: string } {
  if (entry.kind === "proof") return { pill: "Proof", title: entry.title.replace(/^Proof of /, "of ") };
  // "Equation (1)" is a word and a number with no name: the bare form first.
  if (/^\p{L}+(?: [\d.()]+)?$/u.test(entry.title)) {
    return ["equation", "figure", "section"].includes(entry.kind)
      ? { pill: capital(entry.kind), title: entry.title }
      : { pill: entry.title, title: entry.text };
  }
  const named = /^(\p{L}+(?: [\d.()]+)?) \((.+)\)$/u.exec(entry.title);
  if (named) return { pill: named[1]!, title: named[2]! };
  return { pill: capital(entry.kind), title: entry.title };
}

/** The pill of a Lean kind. */
export function leanKindPill(kind: string): string {
  if (kind === "def" || kind === "abbrev" || kind === "opaque") return "Definition";
  if (kind === "inductive") return "Type";
  if (kind === "constructor") return "Constructor";
  return capital(kind);
}

/** The last dotted part of a declaration's name. */
export const shortName = (name: string) => name.slice(name.lastIndexOf(".") + 1);

// Text with formulas ----------------------------------------------------------

export type TextPiece =
  | { readonly text: string }
  | { readonly tex: string; readonly display: boolean }
  | { readonly code: string }
  | { readonly bold: string };

/**
 * A title or excerpt as text and formulas: directive lines go, "$$…$$" is a
 * display formula (its \label dropped), "$…$" within a line an inline one,
 * and emphasis marks are dropped from the rest.
 */
export function formulaPieces(source: string): TextPiece[] {
  const cleaned = source
    .replace(/^[ \t]*:::[^\n]*$/gm, "")
    .replace(/:::/g, "")
    .trim();
  const pieces: TextPiece[] = [];
  const plain = (text: string) => {
    const stripped = text.replace(/\*\*?/g, "");
    if (stripped) pieces.push({ text: stripped });
  };
  const pattern = /\$\$([\s\S]+?)\$\$|\$([^$\n]+?)\$/g;
  let at = 0;
  for (const match of cleaned.matchAll(pattern)) {
    plain(cleaned.slice(at, match.index));
    if (match[1] !== undefined) pieces.push({ tex: match[1].replace(/\\label\{[^{}]*\}/g, "").trim(), display: true });
    else pieces.push({ tex: match[2]!, display: false });
    at = match.index! + match[0].length;
  }
  plain(cleaned.slice(at));
  return pieces;
}

/** A library docstring: "**bold**", `code` and "$formula$" marked, the rest as text. */
export function docPieces(doc: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  const pattern = /\*\*([^*]+)\*\*|`([^`]+)`|\$([^$]+)\$/g;
  let at = 0;
  for (const match of doc.matchAll(pattern)) {
    if (match.index! > at) pieces.push({ text: doc.slice(at, match.index) });
    if (match[1] !== undefined) pieces.push({ bold: match[1] });
    else if (match[2] !== undefined) pieces.push({ code: match[2] });
    else pieces.push({ tex: match[3]!, display: false });
    at = match.index! + match[0].length;
  }
  if (at < doc.length) pieces.push({ text: doc.slice(at) });
  return pieces;
}

const THOUSANDS = new Intl.NumberFormat("en-US");
export const thousands = (n: number) => THOUSANDS.format(n);
