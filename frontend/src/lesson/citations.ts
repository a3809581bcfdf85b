/**
 * The program's one citation style: authors, then container, volume, year,
 * issue and pages (or edition, publisher and year for books); the short
 * form of tooltips; reading a bibliography. Records come from files and
 * catalogues, so every field is read defensively: a field of the wrong type
 * prints nothing, and nothing here throws.
 */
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
  return Object.hasOwn(sourceNames, source) ? sourceNames[source]! : String(source);
}

/** The resolver link of a DOI. */
export function doiLink(doi: string, hosts: IdentifierHosts = defaultIdentifierHosts): string {
  return `https://${hosts.doiHost}/${doi}`;
}

/** A field as text: strings as they are, finite numbers written out, anything else empty. */
export function fieldText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

/** The persons of a name list; a lone name or a plain text counts as a list of one. */
export function namesOf(value: unknown): CslName[] {
  const list = Array.isArray(value) ? value : value === undefined || value === null ? [] : [value];
  const names: CslName[] = [];
  for (const item of list) {
    if (typeof item === "string") {
      if (item.trim()) names.push({ literal: item });
    } else if (item && typeof item === "object") {
      names.push(item as CslName);
    }
  }
  return names;
}

/** The persons a record is cited by: its authors, else its editors. */
export function creatorsOf(record: CslRecord): CslName[] {
  const authors = namesOf(record.author);
  return authors.length > 0 ? authors : namesOf(record.editor);
}

/** One person as printed: initials of the given names, then the family name. */
export function personName(name: CslName): string {
  if (!name || typeof name !== "object") return "";
  const literal = fieldText(name.literal);
  if (literal) return literal;
  const initials = fieldText(name.given)
    .split(/[\s-]+/)
    .filter((piece) => piece !== "")
    .map((piece) => `${String.fromCodePoint(piece.codePointAt(0)!)}.`)
    .join(" ");
  return [initials, fieldText(name.family)].filter((part) => part !== "").join(" ");
}

function joinNames(names: string[]): string {
  if (names.length <= 2) return names.join(" and ");
  return `${names.slice(0, -1).join(", ")}, and ${names[names.length - 1]}`;
}

/** The year of `issued`: the first number of its first date; a date written as text gives its four-digit year. */
export function yearOf(record: CslRecord): string {
  const issued: unknown = record.issued;
  if (issued && typeof issued === "object") {
    const parts: unknown = (issued as Record<string, unknown>)["date-parts"];
    if (Array.isArray(parts) && parts.length > 0) {
      const first: unknown = parts[0];
      const year = fieldText(Array.isArray(first) ? first[0] : first);
      if (year) return year;
    }
    const written = fieldText((issued as Record<string, unknown>).raw) || fieldText((issued as Record<string, unknown>).literal);
    return /\b\d{4}\b/.exec(written)?.[0] ?? "";
  }
  return /\b\d{4}\b/.exec(fieldText(issued))?.[0] ?? "";
}

function ordinal(edition: string): string {
  if (!/^\d+$/.test(edition)) return edition;
  const n = Number(edition) % 100;
  const last = n % 10;
  if (last === 1 && n !== 11) return `${edition}st`;
  if (last === 2 && n !== 12) return `${edition}nd`;
  if (last === 3 && n !== 13) return `${edition}rd`;
  return `${edition}th`;
}

const nonEmpty = (items: string[]) => items.filter((item) => item !== "");

/** A record in the program's one citation style. */
export function citationText(record: CslRecord): CitationText {
  const r: CslRecord = record && typeof record === "object" ? record : { id: "" };
  const authors = joinNames(nonEmpty(creatorsOf(r).map(personName)));
  const year = yearOf(r);
  let rest: string;
  if (r.type === "book") {
    const edition = fieldText(r.edition).trim();
    rest = nonEmpty([edition ? `${ordinal(edition)} ed.` : "", fieldText(r.publisher), year]).join(", ");
  } else {
    const issue = fieldText(r.issue);
    rest = nonEmpty([
      nonEmpty([fieldText(r["container-title"]), fieldText(r.volume), year ? `(${year})` : ""]).join(" "),
      issue ? `no. ${issue}` : "",
      fieldText(r.page).replace("-", "–"),
    ]).join(", ");
  }
  return {
    text: nonEmpty([authors, rest]).join(", "),
    authors,
    rest,
    title: fieldText(r.title),
    doi: fieldText(r.DOI),
    url: fieldText(r.URL),
  };
}

/**
 * The short form of tooltips: first family name, "et al." beyond two
 * authors, the year. Without a record, or when the record has none of
 * these, the key.
 */
export function shortCite(record: CslRecord | undefined, key: string): string {
  if (!record || typeof record !== "object") return key;
  const names = creatorsOf(record);
  const first = names[0] ? fieldText(names[0].family) || fieldText(names[0].literal) : "";
  const short = nonEmpty([first, names.length > 2 ? "et al." : "", yearOf(record)]).join(" ");
  return short || key;
}

/**
 * Key-to-record map from a JSON array, given as text or as a value. A later
 * record with the same id replaces an earlier one; items without an id, and
 * anything that is not an array, are left out.
 */
export function readBibliography(json: unknown): Bibliography {
  const map: Bibliography = new Map();
  let value = json;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return map;
    }
  }
  if (!Array.isArray(value)) return map;
  for (const item of value) {
    if (!item || typeof item !== "object" || Array.isArray(item)) continue;
    const id = fieldText((item as CslRecord).id);
    if (id) map.set(id, { ...(item as CslRecord), id });
  }
  return map;
}
