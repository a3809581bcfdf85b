import { FigureError } from "./errors";
import { apostrophesError, MAX_NESTING } from "./nesting";

export type TokenKind = "num" | "id" | "op" | "end";

export interface Token {
  readonly kind: TokenKind;
  readonly text: string;
  /** 0-based character position in the text. */
  readonly at: number;
}

/** Operators of two characters, by the codes of their first and second characters. */
const TWO_CHAR_OPS: ReadonlyMap<number, number> = new Map([..."<>=!&|"].map((c) => [c.charCodeAt(0), c === "&" ? 38 : c === "|" ? 124 : 61]));
const ONE_CHAR_OPS: ReadonlySet<number> = new Set([..."-+*/^(),.<>[]"].map((c) => c.charCodeAt(0)));

/** Codes (NaN past the end) read as digits and name characters. */
const isDigit = (c: number): boolean => c >= 48 && c <= 57;
const isLetter = (c: number): boolean => (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || c === 95;

export function tokenize(text: string): Token[] {
  // Read by character codes: scenario texts run to tens of thousands of characters, read on every keystroke.
  const tokens: Token[] = [];
  const code = (k: number) => text.charCodeAt(k);
  let i = 0;
  while (i < text.length) {
    const c = code(i);
    if (c === 32 || c === 9 || c === 10 || c === 13) {
      i++;
      continue;
    }
    const start = i;
    if (isDigit(c) || (c === 46 && isDigit(code(i + 1)))) {
      while (isDigit(code(i))) i++;
      if (code(i) === 46) {
        i++;
        while (isDigit(code(i))) i++;
      }
      // An exponent needs digits; "2e" is 2 followed by the name e.
      if (code(i) === 101 || code(i) === 69) {
        let j = i + 1;
        if (code(j) === 43 || code(j) === 45) j++;
        if (isDigit(code(j))) {
          while (isDigit(code(j))) j++;
          i = j;
        }
      }
      tokens.push({ kind: "num", text: text.slice(start, i), at: start });
      continue;
    }
    if (isLetter(c)) {
      while (isLetter(code(i)) || isDigit(code(i))) i++;
      const name = i;
      while (code(i) === 39) i++;
      if (i - name > MAX_NESTING) throw apostrophesError(text.slice(start, name), i - name, start + 1);
      tokens.push({ kind: "id", text: text.slice(start, i), at: start });
      continue;
    }
    if (TWO_CHAR_OPS.get(c) === code(i + 1)) {
      tokens.push({ kind: "op", text: text.slice(i, i + 2), at: start });
      i += 2;
      continue;
    }
    if (ONE_CHAR_OPS.has(c)) {
      tokens.push({ kind: "op", text: text[i], at: start });
      i++;
      continue;
    }
    throw new FigureError(`Unexpected "${String.fromCodePoint(text.codePointAt(i) ?? 0)}" at ${i + 1}`);
  }
  tokens.push({ kind: "end", text: "", at: text.length });
  return tokens;
}
