// Sentences as lists of parts: text, formulas, code, hypothesis names and lemma names.

export type Part =
  | { readonly text: string }
  | { readonly tex: string }
  | { readonly code: string }
  | { readonly name: string }
  | { readonly lemma: string };

export const CODE_LIMIT = 64;

export const text = (t: string): Part => ({ text: t });
export const tex = (t: string): Part => ({ tex: t });
export const name = (n: string): Part => ({ name: n });
export const lemma = (n: string): Part => ({ lemma: n });
/** Code longer than 64 characters is cut to 63 and "…". */
export function code(c: string): Part {
  const chars = Array.from(c);
  return { code: chars.length > CODE_LIMIT ? chars.slice(0, CODE_LIMIT - 1).join("") + "…" : c };
}

/** Joins lists of parts with ", " and " and " before the last. */
export function joinParts(items: readonly (readonly Part[])[]): Part[] {
  const out: Part[] = [];
  items.forEach((item, i) => {
    if (i > 0) out.push(text(i === items.length - 1 ? " and " : ", "));
    out.push(...item);
  });
  return out;
}

/** Joins words with ", " and " and " before the last. */
export function joinWords(words: readonly string[]): string {
  if (words.length <= 1) return words.join("");
  return `${words.slice(0, -1).join(", ")} and ${words.at(-1)}`;
}

/** The plain text of a sentence, for tests and tooltips. */
export function partsText(parts: readonly Part[]): string {
  return parts
    .map((p) => ("text" in p ? p.text : "tex" in p ? `{${p.tex}}` : "code" in p ? `\`${p.code}\`` : "name" in p ? `(${p.name})` : `[${p.lemma}]`))
    .join("");
}

/** The sentence with its first letter in lower case (to follow "; in each, "). */
export function lowerFirst(parts: readonly Part[]): Part[] {
  const [first, ...rest] = parts;
  if (first && "text" in first && first.text.length > 0) return [text(first.text[0]!.toLowerCase() + first.text.slice(1)), ...rest];
  return [...parts];
}
