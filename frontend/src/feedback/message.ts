// The feedback message: what the dialog adds to the reader's text, and how it
// leaves the program (always through the reader's own mail program).

import { command, inDesktopShell } from "../shell";
import { FEEDBACK_ADDRESS } from "../lesson/view/links";

/** The page's own version, used when the core cannot say. */
export const PAGE_VERSION = "0.1.0";

/** Where the feedback goes and what it says about this copy and this computer. */
export interface FeedbackInfo {
  readonly to: string;
  readonly version: string;
  readonly system: string;
  readonly chip: string;
}

/** What a feedback is about, when a part of the page knows. */
export interface FeedbackAboutRecord {
  readonly what: string;
}

/** The page's own values, outside the desktop program or when the core does not answer. */
export const FALLBACK_INFO: FeedbackInfo = { to: FEEDBACK_ADDRESS, version: PAGE_VERSION, system: "a browser", chip: "" };

function text(value: unknown, otherwise: string): string {
  return typeof value === "string" ? value : otherwise;
}

/** The core's feedback info, or the page's own values. */
export async function readFeedbackInfo(): Promise<FeedbackInfo> {
  if (!inDesktopShell()) return FALLBACK_INFO;
  try {
    const answer = (await command("feedback_info")) as Record<string, unknown> | null;
    if (typeof answer !== "object" || answer === null) return FALLBACK_INFO;
    return {
      to: text(answer.to, FALLBACK_INFO.to) || FALLBACK_INFO.to,
      version: text(answer.version, FALLBACK_INFO.version) || FALLBACK_INFO.version,
      system: text(answer.system, ""),
      chip: text(answer.chip, ""),
    };
  } catch {
    return FALLBACK_INFO;
  }
}

/** The lines sent with the message: version, system and chip, the page, and what it is about (empty ones left out). */
export function feedbackDetails(info: FeedbackInfo, page: string | null, about: FeedbackAboutRecord | null): string[] {
  const machine = [info.system, info.chip].filter((part) => part !== "").join(", ");
  return [
    `Quorvane ${info.version}`,
    machine,
    page ? `Page: ${page}` : "",
    about?.what ? `About: ${about.what}` : "",
  ].filter((line) => line !== "");
}

export function feedbackSubject(info: FeedbackInfo, about: FeedbackAboutRecord | null): string {
  return about?.what ? `Quorvane ${info.version}: ${about.what}` : `Quorvane ${info.version} feedback`;
}

/** The reader's text, then a rule, then the details: even an empty message carries them. */
export function feedbackBody(message: string, details: readonly string[]): string {
  return `${message.trim()}\n\n---\n${details.join("\n")}`;
}

/** What "Copy" puts on the clipboard. */
export function clipboardText(to: string, subject: string, body: string): string {
  return `To: ${to}\nSubject: ${subject}\n\n${body}`;
}

/** The mail address that opens the message in the reader's mail program from a plain browser. */
export function mailtoAddress(to: string, subject: string, body: string): string {
  return `mailto:${to}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

/**
 * Hands the message to the reader's mail program: through the core inside the
 * desktop program, through a mail address outside it. Answers whether it went.
 */
export async function sendFeedback(
  to: string,
  subject: string,
  body: string,
  openAddress: (url: string) => void = (url) => window.location.assign(url),
): Promise<boolean> {
  if (inDesktopShell()) {
    try {
      await command("feedback_mail", { subject, body });
      return true;
    } catch {
      return false;
    }
  }
  try {
    openAddress(mailtoAddress(to, subject, body));
    return true;
  } catch {
    return false;
  }
}
