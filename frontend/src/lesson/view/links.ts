// Addresses in a lesson: which are drawn live, and what a click on one does.
// Only web and mail addresses, in-page anchors and the page's own routes are
// ever live; anything else (javascript:, data:, file:, relative paths) is
// drawn without an address.

import { normalizeUri } from "micromark-util-sanitize-uri";

/** Where the program's feedback goes; a mail link to it opens the feedback dialog. */
export const FEEDBACK_ADDRESS = "feedback@quorvane.org";

const LINK_PROTOCOLS = /^(https?|mailto)$/i;
const IMAGE_PROTOCOLS = /^(https?|data)$/i;

/**
 * The address percent-encoded as Markdown renderers draw it, or nothing when
 * it names a protocol outside the allowed ones. An address whose first ":"
 * comes after a "/", "?" or "#" is relative and has no protocol.
 */
function allowed(url: string, protocols: RegExp): string | undefined {
  const value = normalizeUri(url);
  const colon = value.indexOf(":");
  if (colon < 0) return value;
  const before = value.slice(0, colon);
  if (/[/?#]/.test(before)) return value;
  return protocols.test(before) ? value : undefined;
}

/** A link's address as drawn, or nothing when it may not be live. */
export function linkAddress(url: string): string | undefined {
  return allowed(url, LINK_PROTOCOLS);
}

/** An image's address as drawn; the page's policy loads only its own and data images. */
export function imageAddress(url: string): string | undefined {
  const safe = allowed(url, IMAGE_PROTOCOLS);
  if (safe === undefined) return undefined;
  // A data address is an image only when it says so: no data:text/html and the like.
  if (/^data:/i.test(safe) && !/^data:image\//i.test(safe)) return undefined;
  return safe;
}

/** Whether an address is a mail link to the program's feedback address. */
export function isFeedbackMail(href: string): boolean {
  if (!/^mailto:/i.test(href)) return false;
  const to = href.slice("mailto:".length).split("?")[0] ?? "";
  let address = to;
  try {
    address = decodeURIComponent(to);
  } catch {
    // Keep the address as written.
  }
  return address.trim().toLowerCase() === FEEDBACK_ADDRESS;
}

/** What a click on a link of the lesson does. */
export type LinkAction =
  | { readonly kind: "anchor"; readonly id: string }
  | { readonly kind: "route" }
  | { readonly kind: "feedback" }
  | { readonly kind: "outside" }
  | { readonly kind: "nothing" };

/**
 * "#/…" is a route the shell follows as the browser changes the address;
 * "#…" an element of this page brought into view by the shell; web and mail
 * addresses go to the system's opener (the desktop shell hands every such
 * navigation to it); the feedback address opens the feedback dialog; nothing
 * else navigates.
 */
export function linkAction(href: string | null): LinkAction {
  if (href === null || href === "") return { kind: "nothing" };
  if (href.startsWith("#/")) return { kind: "route" };
  if (href.startsWith("#")) {
    let id = href.slice(1);
    try {
      id = decodeURIComponent(id);
    } catch {
      // Keep the id as written.
    }
    return id ? { kind: "anchor", id } : { kind: "nothing" };
  }
  if (isFeedbackMail(href)) return { kind: "feedback" };
  if (/^(https?|mailto):/i.test(href)) return { kind: "outside" };
  return { kind: "nothing" };
}
