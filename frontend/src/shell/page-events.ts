// Page-wide window events: any part of the page can open the feedback
// dialog or the set-up sheet, or say that the drafts changed.

/** What a feedback is about, when a part of the page opens the dialog for something. */
export interface FeedbackAbout {
  readonly what: string;
}

export const OPEN_FEEDBACK = "kvd-open-feedback";
export const OPEN_SETUP = "kvd-open-setup";
export const DRAFTS_CHANGED = "kvd-drafts-changed";

/** Opens the feedback dialog, about something or about nothing in particular. */
export function openFeedback(about?: FeedbackAbout | null): void {
  window.dispatchEvent(new CustomEvent(OPEN_FEEDBACK, { detail: about ?? null }));
}

/** Opens the set-up sheet. */
export function openSetup(): void {
  window.dispatchEvent(new CustomEvent(OPEN_SETUP));
}

/** What a drafts-changed event carries: the draft written, when one draft was. */
export interface DraftsChangedDetail {
  readonly id: string | null;
}

/** Tells every reader of the drafts list to read it again, and an open editor which draft was written. */
export function draftsChanged(id: string | null = null): void {
  window.dispatchEvent(new CustomEvent<DraftsChangedDetail>(DRAFTS_CHANGED, { detail: { id } }));
}
