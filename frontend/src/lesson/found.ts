/**
 * Records found in the catalogues: the identifier they are known by, the
 * key a new bibliography entry gets, the entry itself, and whether a query
 * names a work by identifier rather than by words.
 */
import type { AddedReference, CslRecord, FoundRecord, IdentifierHosts } from "./types";
import { citationText, creatorsOf, defaultIdentifierHosts, fieldText, sourceName, yearOf } from "./citations";

/** The identifier a found record is known by. */
export function foundIdentifier(found: FoundRecord): string {
  const doi = fieldText(found.csl?.DOI);
  if (doi && found.source !== "arxiv") return doi;
  switch (found.source) {
    case "arxiv":
      return `arXiv:${found.id}`;
    case "mathlib":
      return `mathlib:${found.id}`;
    case "openalex":
    case "wikidata":
    case "crossref":
      return found.id;
    default:
      return doi || found.id;
  }
}

function baseWord(record: CslRecord): string {
  const first = creatorsOf(record)[0];
  const word = (first && (fieldText(first.family) || fieldText(first.literal))) || fieldText(record.title) || "ref";
  const letters = word.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().replace(/[^a-z]/g, "").slice(0, 20);
  return letters || "ref";
}

/**
 * A free bibliography key: family name and year ("sample2020"), then with
 * "a" to "z" after it, then with "-" and a number, counting on from the
 * number of existing keys until a free one is found.
 */
export function makeCiteKey(found: FoundRecord, existingKeys: Iterable<string>): string {
  const taken = new Set(existingKeys);
  const key = baseWord(found.csl ?? { id: "" }) + yearOf(found.csl ?? { id: "" });
  if (!taken.has(key)) return key;
  for (let c = 0; c < 26; c++) {
    const candidate = key + String.fromCharCode(97 + c);
    if (!taken.has(candidate)) return candidate;
  }
  for (let n = taken.size; ; n++) {
    const candidate = `${key}-${n}`;
    if (!taken.has(candidate)) return candidate;
  }
}

/** The found record as a bibliography entry: its CSL fields, the key as id, and where it was found. */
export function recordFromFound(found: FoundRecord, key: string): CslRecord {
  const { source, id, url, fetched } = found;
  return { ...found.csl, id: key, custom: { found: { source, id, url, fetched } } };
}

function sameWork(entry: CslRecord, found: FoundRecord): boolean {
  const mark = entry.custom?.found;
  if (mark && mark.source === found.source && mark.id === found.id) return true;
  const a = fieldText(entry.DOI);
  const b = fieldText(found.csl?.DOI);
  return a !== "" && b !== "" && a.toLowerCase() === b.toLowerCase();
}

/**
 * The key of the entry that already holds the found work (same catalogue
 * record, or the same DOI in any case); otherwise the list with a new entry
 * under a fresh key.
 */
export function addOrFindReference(references: CslRecord[], found: FoundRecord): AddedReference {
  const match = references.find((entry) => entry && sameWork(entry, found));
  if (match) return { references, key: match.id, added: false };
  const key = makeCiteKey(found, references.map((entry) => entry.id));
  return { references: [...references, recordFromFound(found, key)], key, added: true };
}

/** One line describing a found record in a result list. */
export function foundLine(found: FoundRecord): string {
  const cite = citationText({ ...(found.csl ?? {}), id: "" });
  const parts = [cite.authors || "(no author)", cite.title || "(no title)", cite.rest].filter((p) => p !== "");
  return `${parts.join(", ")} [${sourceName(found.source)}: ${foundIdentifier(found)}]`;
}

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** Whether a query names a work by identifier (DOI, arXiv, Mathlib, OpenAlex, Wikidata) rather than by words. */
export function looksLikeIdentifier(text: string, hosts: IdentifierHosts = defaultIdentifierHosts): boolean {
  const t = text.trim().toLowerCase();
  const doiHosts = [hosts.doiHost, hosts.doiOlderHost].filter((h) => h).map((h) => escapeRegExp(h.toLowerCase()));
  const doiLink = new RegExp(`^https?://(?:${doiHosts.join("|")})/`);
  const arxivLink = new RegExp(`^https?://(?:www\\.)?${escapeRegExp(hosts.arxivHost.toLowerCase())}/abs/`);
  if (doiLink.test(t) || arxivLink.test(t)) return true;
  if (t.startsWith("doi:") || t.startsWith("arxiv:") || t.startsWith("mathlib:")) return true;
  return (
    /^10\.\d{4,9}\/\S+$/.test(t) ||
    /^\d{4}\.\d{4,5}(?:v\d+)?$/.test(t) ||
    /^w\d+$/.test(t) ||
    /^q\d+$/.test(t)
  );
}
