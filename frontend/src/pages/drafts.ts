// The page's calls to the core's draft commands. Each call that changes the
// drafts tells the page afterwards, so every list of drafts is read again.

import { useEffect, useState } from "react";
import { command, inDesktopShell } from "../shell";
import type { CslRecord } from "../lesson";
import { DRAFTS_CHANGED, draftsChanged } from "../shell/page-events";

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
  draftsChanged(saved);
  return saved;
}

/** Imports a draft the reader picks; answers its id, or nothing when the reader cancelled. */
export async function importDraft(): Promise<string | null> {
  const id = await command("draft_import");
  if (id !== null) draftsChanged(id);
  return id;
}

/** The stored facts of a draft: who wrote it, and whether the reader edited it. */
export interface DraftMeta {
  readonly author?: DraftAuthor;
  readonly edited?: boolean;
  readonly [field: string]: unknown;
}

/** A draft as read: its lesson text, its facts and its references. */
export interface DraftContent {
  readonly id: string;
  readonly source: string;
  readonly meta: DraftMeta;
  readonly references: CslRecord[];
}

/** A kept version of a draft. */
export interface DraftVersion {
  /** "original" for the assistant's first text, else a saved version. */
  readonly name: string;
  /** Seconds since 1970. */
  readonly saved: number;
  readonly source: string;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

/** Reads a draft; its references are an empty list when it has none. */
export async function readDraft(id: string): Promise<DraftContent> {
  const answer = await command("draft_read", { id });
  if (!isObject(answer) || typeof answer.source !== "string") throw new Error("The draft came back unreadable.");
  return {
    id: typeof answer.id === "string" ? answer.id : id,
    source: answer.source,
    meta: isObject(answer.meta) ? (answer.meta as DraftMeta) : {},
    references: Array.isArray(answer.references) ? (answer.references.filter(isObject) as CslRecord[]) : [],
  };
}

/** Replaces a draft's references. */
export async function saveDraftReferences(id: string, references: readonly CslRecord[]): Promise<void> {
  await command("draft_references_save", { id, references });
  draftsChanged(id);
}

/** A draft's kept versions, as the core lists them. */
export async function draftVersions(id: string): Promise<DraftVersion[]> {
  const list = await command("draft_versions", { id });
  return Array.isArray(list)
    ? (list.filter((v) => isObject(v) && typeof v.source === "string" && typeof v.name === "string") as unknown as DraftVersion[])
    : [];
}

/** Exports a draft as a lesson bundle or Markdown; answers the path written, or nothing when the reader cancelled. */
export async function exportDraft(id: string, format: "kvd" | "md"): Promise<string | null> {
  return command("draft_export", { id, format });
}

/** Deletes a draft. */
export async function deleteDraft(id: string): Promise<void> {
  await command("draft_delete", { id });
  draftsChanged(id);
}

/** The drafts inside the program, read when first used and again whenever they change; empty outside it or on failure. */
export function useDrafts(): readonly DraftSummary[] {
  const [drafts, setDrafts] = useState<readonly DraftSummary[]>([]);
  useEffect(() => {
    if (!inDesktopShell()) return;
    let live = true;
    const read = () => void listDrafts().then((list) => live && setDrafts(list));
    read();
    window.addEventListener(DRAFTS_CHANGED, read);
    return () => {
      live = false;
      window.removeEventListener(DRAFTS_CHANGED, read);
    };
  }, []);
  return drafts;
}
