// Lesson packs: the lessons built into the page, grouped by pack. The packs'
// files are not built into the page yet, so there are none and the page
// starts on the search page.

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
  readonly bibliography: Readonly<Record<string, unknown>>;
  readonly files: Readonly<Record<string, string>>;
}

/** The packs built into the page. */
export function loadPacks(): Pack[] {
  return [];
}
