// Text as find compares it: case and accents ignored, white space as blanks.
// One UTF-16 code unit in, one code unit out, so that offsets in the
// normalised text are offsets in the page's text nodes (a DOM Range counts
// code units: 𝔽 is two of them).

const WHITE = /\s/;
const MARKS = /\p{M}/gu;

const cache = new Map<number, string>();

/** One code unit as find compares it. */
export function normaliseUnit(unit: string): string {
  const code = unit.charCodeAt(0);
  // ASCII first: most of any page, and its answer is plain.
  if (code < 0x80) {
    if (code >= 0x41 && code <= 0x5a) return String.fromCharCode(code + 32);
    return WHITE.test(unit) ? " " : unit;
  }
  const known = cache.get(code);
  if (known !== undefined) return known;
  let out: string;
  if (code >= 0xd800 && code <= 0xdfff) out = unit;
  else if (WHITE.test(unit)) out = " ";
  else {
    const low = unit.toLowerCase();
    const lower = low.length === 1 ? low : unit;
    const bare = lower.normalize("NFD").replace(MARKS, "");
    out = bare.length === 1 ? bare : lower;
  }
  cache.set(code, out);
  return out;
}

/** What normalising can change: capitals, white space other than the blank, and everything past ASCII. */
const CHANGED = /[A-Z\t\n\v\f\r\u0080-\uffff]/g;

/** A text as find compares it; the same length as the text. */
export function normaliseText(text: string): string {
  return text.replace(CHANGED, normaliseUnit);
}

const SPECIAL = /[.*+?^${}()|[\]\\/-]/g;

/** The pattern of a query: its normalised words, escaped, with one or more blanks between them; null for a blank query. */
export function findPattern(query: string): RegExp | null {
  const words = normaliseText(query).trim().split(" ").filter(Boolean);
  if (words.length === 0) return null;
  return new RegExp(words.map((word) => word.replace(SPECIAL, "\\$&")).join(" +"), "g");
}
