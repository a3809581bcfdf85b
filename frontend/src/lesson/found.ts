import type { AddedReference, CslRecord, FoundRecord, IdentifierHosts } from "./types";
import { defaultIdentifierHosts } from "./citations";

/** The identifier a found record is known by. */
export function foundIdentifier(found: FoundRecord): string {
  return found.id;
}

/** A free bibliography key for a found record. */
export function makeCiteKey(found: FoundRecord, existingKeys: Iterable<string>): string {
  void found; void existingKeys;
  return "ref";
}

/** The found record as a bibliography entry with the given key. */
export function recordFromFound(found: FoundRecord, key: string): CslRecord {
  return { ...found.csl, id: key };
}

/** The key of an entry matching the found record, else the list with it added. */
export function addOrFindReference(references: CslRecord[], found: FoundRecord): AddedReference {
  const key = makeCiteKey(found, references.map((r) => r.id));
  return { references: [...references, recordFromFound(found, key)], key, added: true };
}

/** One line describing a found record in a result list. */
export function foundLine(found: FoundRecord): string {
  return found.id;
}

/** Whether a query is an identifier (DOI, arXiv, Mathlib, OpenAlex, Wikidata) rather than words. */
export function looksLikeIdentifier(text: string, hosts: IdentifierHosts = defaultIdentifierHosts): boolean {
  void text; void hosts;
  return false;
}
