// The page's calls to the core's draft commands that the sidebar uses. Each
// call that changes the drafts tells the page afterwards, so every list of
// drafts is read again.

import { command } from "../shell";
import { draftsChanged } from "../shell/page-events";

/** A draft as the drafts list gives it. */
export interface DraftSummary {
  readonly id: string;
  readonly title: string;
  readonly modified: number;
  /** "assistant" for a draft the assistant wrote, else "reader". */
  readonly author: string;
}

/** The drafts, newest first; an empty list when the core cannot give them. */
export async function listDrafts(): Promise<DraftSummary[]> {
  try {
    const list = await command("drafts_list");
    return Array.isArray(list) ? (list as DraftSummary[]) : [];
  } catch {
    return [];
  }
}

/** Who wrote a draft, as the core keeps it. */
export interface DraftAuthor {
  readonly kind: string;
  readonly model?: string;
  readonly question?: string;
}

/** Saves a draft (a new one without an id); answers its id. */
export async function saveDraft(
  source: string,
  author: DraftAuthor | null,
  transcript: unknown,
  id: string | null,
  editedBy: string | null,
): Promise<string> {
  const saved = await command("draft_save", {
    id,
    source,
    author,
    transcript: transcript === null || transcript === undefined ? null : JSON.stringify(transcript, null, 2),
    editedBy,
  });
  draftsChanged();
  return saved;
}

/** Imports a draft the reader picks; answers its id, or nothing when the reader cancelled. */
export async function importDraft(): Promise<string | null> {
  const id = await command("draft_import");
  if (id !== null) draftsChanged();
  return id;
}
