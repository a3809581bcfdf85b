// Lesson packs: the lessons built into the page, grouped by pack, with each
// pack's title, bibliography and other files (the Lean project's sources).
// The files under resources/packs/ are compiled into the page as text.

import { readBibliography } from "./citations";
import { nodeText, parseLesson } from "./parse";
import type { CslRecord } from "./types";

/** A lesson of a pack: its id is "{pack id}/{file}". */
export interface PackLesson {
  readonly id: string;
  readonly title: string;
  readonly source: string;
}

/** A lesson pack with its bibliography, Lean project and other files. */
export interface Pack {
  readonly id: string;
  readonly title: string;
  /** "packs/{id}": the project of every Lean command for this pack. */
  readonly project: string;
  readonly lessons: readonly PackLesson[];
  /** Key to CSL record. */
  readonly bibliography: Readonly<Record<string, CslRecord>>;
  /** Path inside the pack ("CollegeDemos/MeanValue.lean") to the file's text. */
  readonly files: Readonly<Record<string, string>>;
}

/** Pack files by their path "/packs/{pack id}/{path}", in the four groups the loader reads. */
export interface PackFiles {
  readonly lessons: Readonly<Record<string, string>>;
  readonly bibliographies: Readonly<Record<string, string>>;
  readonly titles: Readonly<Record<string, string>>;
  readonly others: Readonly<Record<string, string>>;
}

const ROOT = "../../../resources/packs/";

/** The pack files compiled into the page. */
function compiledFiles(): PackFiles {
  return {
    lessons: import.meta.glob<string>("../../../resources/packs/*/*.md", { query: "?raw", import: "default", eager: true }),
    bibliographies: import.meta.glob<string>("../../../resources/packs/*/references.json", { query: "?raw", import: "default", eager: true }),
    titles: import.meta.glob<string>("../../../resources/packs/*/pack.json", { query: "?raw", import: "default", eager: true }),
    others: import.meta.glob<string>(
      [
        "../../../resources/packs/*/**/*",
        "!../../../resources/packs/*/*.md",
        "!../../../resources/packs/*/references.json",
        "!../../../resources/packs/*/pack.json",
      ],
      { query: "?raw", import: "default", eager: true },
    ),
  };
}

/** "/packs/{id}/{path}" from the path a glob gives, relative to this file. */
function packPath(globbed: string): string {
  return globbed.startsWith(ROOT) ? `/packs/${globbed.slice(ROOT.length)}` : globbed;
}

function byPackPath(files: Readonly<Record<string, string>>): [string, string][] {
  return Object.entries(files).map(([path, text]) => [packPath(path), text]);
}

/** Documents of a pack, not lessons: "PROVENANCE.md", "README.md". */
const DOCUMENT_NAME = /^[A-Z][A-Z_-]*\.md$/;

/** A lesson's title: the text of its first level-1 heading, else its file name without ".md". */
export function lessonTitle(source: string, file: string): string {
  const heading = parseLesson(source).root.children.find((node) => node.type === "heading" && node.depth === 1);
  const title = heading ? nodeText(heading).trim() : "";
  return title || file.replace(/\.md$/, "");
}

interface PackDraft {
  id: string;
  title: string;
  lessons: PackLesson[];
  bibliography: Record<string, CslRecord>;
  files: Record<string, string>;
}

/** Builds the pack records from pack files; see `loadPacks`. */
export function buildPacks(files: PackFiles): Pack[] {
  const packs = new Map<string, PackDraft>();
  const place = (path: string): { pack: PackDraft; file: string } | null => {
    const parts = path.split("/");
    if (parts.length < 4 || parts[0] !== "" || parts[1] !== "packs" || !parts[2]) return null;
    const id = parts[2];
    let pack = packs.get(id);
    if (!pack) {
      pack = { id, title: id.replaceAll("-", " "), lessons: [], bibliography: {}, files: {} };
      packs.set(id, pack);
    }
    return { pack, file: parts.slice(3).join("/") };
  };

  for (const [path, source] of byPackPath(files.lessons)) {
    const at = place(path);
    if (!at) continue;
    const name = at.file.slice(at.file.lastIndexOf("/") + 1);
    if (DOCUMENT_NAME.test(name)) continue;
    at.pack.lessons.push({ id: `${at.pack.id}/${at.file}`, title: lessonTitle(source, at.file), source });
  }
  for (const [path, text] of byPackPath(files.bibliographies)) {
    const at = place(path);
    if (!at) continue;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      continue; // A bibliography that does not parse is ignored.
    }
    if (!Array.isArray(parsed)) continue;
    for (const [key, record] of readBibliography(parsed)) at.pack.bibliography[key] = record;
  }
  for (const [path, text] of byPackPath(files.titles)) {
    const at = place(path);
    if (!at) continue;
    try {
      const title: unknown = (JSON.parse(text) as { title?: unknown } | null)?.title;
      if (typeof title === "string" && title.trim()) at.pack.title = title.trim();
    } catch {
      // A title file that does not parse leaves the pack's default title.
    }
  }
  for (const [path, text] of byPackPath(files.others)) {
    const at = place(path);
    if (at) at.pack.files[at.file] = text;
  }

  return [...packs.values()].map((pack) => ({
    ...pack,
    project: `packs/${pack.id}`,
    lessons: pack.lessons.sort((a, b) => a.id.localeCompare(b.id)),
  }));
}

/**
 * The packs built into the page: lessons first (so packs come in the order
 * their lessons were met), then bibliographies, titles and other files.
 */
export function loadPacks(): Pack[] {
  return buildPacks(compiledFiles());
}
