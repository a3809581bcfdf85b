/**
 * What the edit panels read from an element's source and write back in its
 * place: formulas, references, links and fenced code. Each writer answers
 * the element's own text unchanged when the value is unchanged. And the one
 * range being edited, followed through every later change of the source.
 */
import { type EditorState, StateEffect, StateField } from "@codemirror/state";

// --- Formulas --------------------------------------------------------------

const FORMULA = /^(\$\$?)([\s\S]*?)(\$\$?)$/;

/** A formula's TeX, without its dollar signs and the line breaks around it. */
export function readFormula(slice: string): string {
  const m = FORMULA.exec(slice.trim());
  const inner = m ? m[2]! : slice;
  return inner.replace(/^[ \t]*\r?\n/, "").replace(/\r?\n[ \t]*$/, "");
}

/** The formula with new TeX in place of the old, inside the same delimiters. */
export function writeFormula(slice: string, tex: string): string {
  const old = readFormula(slice);
  if (old === tex) return slice;
  const at = old === "" ? -1 : slice.indexOf(old);
  if (at >= 0) return slice.slice(0, at) + tex + slice.slice(at + old.length);
  return slice.trimStart().startsWith("$$") ? `$$\n${tex}\n$$` : `$${tex}$`;
}

// --- References ------------------------------------------------------------

/** The label a reference names: `@thm:x` or `\eqref{eq:x}`. */
export function readReference(slice: string): string {
  const eqref = /^\\eqref\{([^{}]*)\}$/.exec(slice);
  return eqref ? eqref[1]! : slice.replace(/^@/, "");
}

/** A reference to another label, written the way the old one was. */
export function writeReference(slice: string, id: string): string {
  if (readReference(slice) === id) return slice;
  return slice.startsWith("\\eqref{") ? `\\eqref{${id}}` : `@${id}`;
}

// --- Links -----------------------------------------------------------------

export interface LinkValue {
  readonly text: string;
  readonly address: string;
}

const LINK = /^\[((?:\\[\s\S]|[^\\\]])*)\]\(\s*(<[^<>\n]*>|[^\s()]*(?:\([^\s()]*\)[^\s()]*)*)(?:\s+(?:"[^"]*"|'[^']*'))?\s*\)$/;

// What an address can hold that would end it or break it in the source.
const ADDRESS_ENCODED: Readonly<Record<string, string>> = { "(": "%28", ")": "%29", " ": "%20", "\t": "%09", "\n": "%0A", "\r": "%0D" };
const DECODED: Readonly<Record<string, string>> = Object.fromEntries(Object.entries(ADDRESS_ENCODED).map(([c, e]) => [e, c]));

/** A link's text with "\", "[" and "]" escaped, so that it reads back as typed. */
export function escapeLinkText(text: string): string {
  return text.replace(/[\\[\]]/g, "\\$&").replace(/\r?\n/g, " ");
}

/**
 * An address with parentheses and white space percent-encoded, and a "%"
 * that starts no escape written "%25"; escapes already there stay.
 */
export function encodeAddress(address: string): string {
  return address.replace(/%(?![0-9A-Fa-f]{2})|[()\s]/g, (c) => (c === "%" ? "%25" : (ADDRESS_ENCODED[c] ?? encodeURIComponent(c))));
}

/** The address as the panel shows it: what the writer encoded, decoded. */
export function decodeAddress(written: string): string {
  return written.replace(/%(?:28|29|20|09|0A|0D)|%25(?![0-9A-Fa-f]{2})/gi, (e) => {
    const upper = e.toUpperCase();
    return upper === "%25" ? "%" : DECODED[upper]!;
  });
}

/** A link's text and address as read from its source; anything else in the slice reads as text. */
export function readLink(slice: string, fallback?: LinkValue): LinkValue {
  const m = LINK.exec(slice);
  if (!m) return fallback ?? { text: slice, address: "" };
  const rawAddress = m[2]!.startsWith("<") ? m[2]!.slice(1, -1) : m[2]!;
  return { text: m[1]!.replace(/\\([\\[\]])/g, "$1"), address: decodeAddress(rawAddress) };
}

/** A link written as `[text](address)`. */
export function writeLink(value: LinkValue): string {
  return `[${escapeLinkText(value.text)}](${encodeAddress(value.address)})`;
}

// --- Fenced code -----------------------------------------------------------

export interface FenceParts {
  readonly opening: string;
  readonly lang: string;
  readonly code: string;
  readonly closing: string;
}

/** A complete fence's parts: an opening line, the code, and a closing line of three or more backticks or tildes. */
export function readFence(slice: string): FenceParts | null {
  const m = /^([ \t]*(`{3,}|~{3,})[ \t]*([^\s{`]*)[^\n]*)\n([\s\S]*?)\n?([ \t]*(`{3,}|~{3,})[ \t]*)$/.exec(slice);
  if (!m || m[6]![0] !== m[2]![0] || m[6]!.length < m[2]!.length) return null;
  return { opening: m[1]!, lang: m[3]!, code: m[4]!, closing: m[5]! };
}

/** The fence with new code between its own lines. */
export function writeFence(slice: string, code: string): string {
  const parts = readFence(slice);
  if (!parts || parts.code === code) return slice;
  return `${parts.opening}\n${code}${code === "" || code.endsWith("\n") ? "" : "\n"}${parts.closing}`;
}

/** The code panel's title for a fence's language. */
export function codeTitle(lang: string): string {
  switch (lang) {
    case "python":
      return "Python, kept as written";
    case "lean":
      return "Lean, checked only in the sandbox, on request";
    case "pseudocode":
      return "Pseudocode";
    case "":
      return "Code";
    default:
      return `${lang} code`;
  }
}

// --- The range being edited --------------------------------------------------

export interface EditedRange {
  readonly from: number;
  readonly to: number;
  /** False once a change touched the range itself. */
  readonly intact: boolean;
}

/** Starts following a range (or stops, with nothing). */
export const followRange = StateEffect.define<{ from: number; to: number } | null>();

/**
 * The range an open edit panel will replace: mapped through every change
 * made after it opened, and no longer intact when a change falls inside it.
 */
export const editedRange = StateField.define<EditedRange | null>({
  create: () => null,
  update(range, tr) {
    let next = range;
    if (next && tr.docChanged) {
      let touched = false;
      const { from: start, to: end } = next;
      // Only a change inside the range spoils it; one right before or after moves it.
      tr.changes.iterChangedRanges((fromA, toA) => {
        if (fromA < end && toA > start) touched = true;
      });
      const from = tr.changes.mapPos(next.from, 1);
      const to = Math.max(from, tr.changes.mapPos(next.to, -1));
      next = { from, to, intact: next.intact && !touched };
    }
    for (const effect of tr.effects) if (effect.is(followRange)) next = effect.value ? { ...effect.value, intact: true } : null;
    return next;
  },
});

export const SOURCE_CHANGED = "The source changed: click Edit again.";

/** The transaction that puts a panel's text in place of the range it opened on, or why it cannot. */
export function applyToRange(state: EditorState, text: string): { changes: { from: number; to: number; insert: string } } | { error: string } {
  const range = state.field(editedRange, false);
  if (!range || !range.intact) return { error: SOURCE_CHANGED };
  return { changes: { from: range.from, to: range.to, insert: text } };
}
