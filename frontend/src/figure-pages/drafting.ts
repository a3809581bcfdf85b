/**
 * Putting a figure into a draft: a new draft holding only the figure, or
 * the figure after the text of one of the reader's drafts; then the draft
 * opens. A failure is told in a message box.
 */
import { saveDraft } from "../pages/drafts";
import { command } from "../shell";
import { navigate, tellBox } from "../shell/frame";

/** The draft to add to: null for a new one. */
export type DraftTarget = string | null;

export interface DraftCalls {
  readonly save: typeof saveDraft;
  readonly read: (id: string) => Promise<string>;
  readonly open: (route: string) => Promise<void>;
  readonly tell: (message: string) => Promise<void>;
}

async function readDraftSource(id: string): Promise<string> {
  const answer = (await command("draft_read", { id })) as { source?: unknown } | null;
  if (answer === null || typeof answer !== "object" || typeof answer.source !== "string") throw new Error("the draft could not be read");
  return answer.source;
}

const CALLS: DraftCalls = { save: saveDraft, read: readDraftSource, open: navigate, tell: tellBox };

/** Adds the fence to a draft and opens it; answers the draft's id, or null when it failed (the reader was told). */
export async function addToDraft(title: string, fence: string, target: DraftTarget, calls: DraftCalls = CALLS): Promise<string | null> {
  try {
    let id: string;
    if (target === null) {
      id = await calls.save(`# ${title.trim() || "A figure"}\n\n${fence}\n`, { kind: "reader" }, null, null, null);
    } else {
      const source = await calls.read(target);
      id = await calls.save(`${source.trimEnd()}\n\n${fence}\n`, null, null, target, "reader");
    }
    await calls.open(`draft/${id}`);
    return id;
  } catch (err) {
    await calls.tell(`The figure could not be added to the draft: ${err instanceof Error ? err.message : String(err)}`);
    return null;
  }
}
