import type { Bibliography, CitationText, CslName, CslRecord, IdentifierHosts } from "./types";

export const defaultIdentifierHosts: IdentifierHosts = {
  doiHost: "doi.org",
  doiOlderHost: "dx.doi.org",
  arxivHost: "arxiv.org",
};

/** Display names of the catalogues. */
export const sourceNames: Readonly<Record<string, string>> = {
  crossref: "Crossref",
  arxiv: "arXiv",
  dblp: "dblp",
  openalex: "OpenAlex",
  wikidata: "Wikidata",
  mathlib: "Mathlib's bibliography",
};

/** A catalogue's display name; an unknown source shows as itself. */
export function sourceName(source: string): string {
  return Object.hasOwn(sourceNames, source) ? sourceNames[source]! : source;
}

/** The resolver link of a DOI. */
export function doiLink(doi: string, hosts: IdentifierHosts = defaultIdentifierHosts): string {
  return `https://${hosts.doiHost}/${doi}`;
}

/** One person as printed: initials, then the family name. */
export function personName(name: CslName): string {
  void name;
  return "";
}

/** A record in the program's one citation style. */
export function citationText(record: CslRecord): CitationText {
  void record;
  return { text: "", authors: "", rest: "", title: "", doi: "", url: "" };
}

/** The short form (family name and year), or the key without a record. */
export function shortCite(record: CslRecord | undefined, key: string): string {
  void record;
  return key;
}

/** Key-to-record map from a JSON array (text or value); anything else is empty. */
export function readBibliography(json: unknown): Bibliography {
  void json;
  return new Map();
}
