import { FigureError } from "./errors";
import { apostrophesError, MAX_NESTING } from "./nesting";

export type TokenKind = "num" | "id" | "op" | "end";

export interface Token {
  readonly kind: TokenKind;
  readonly text: string;
  /** 0-based character position in the text. */
  readonly at: number;
}

const TWO_CHAR_OPS = new Set(["<=", ">=", "==", "!=", "&&", "||"]);
const ONE_CHAR_OPS = new Set([..."-+*/^(),.<>[]"]);

const isDigit = (c: string | undefined): boolean => c !== undefined && c >= "0" && c <= "9";
const isLetter = (c: string | undefined): boolean =>
  c !== undefined && ((c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || c === "_");

export function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === " " || c === "\t" || c === "\n" || c === "\r") {
      i++;
      continue;
    }
    const start = i;
    if (isDigit(c) || (c === "." && isDigit(text[i + 1]))) {
      while (isDigit(text[i])) i++;
      if (text[i] === ".") {
        i++;
        while (isDigit(text[i])) i++;
      }
      // An exponent needs digits; "2e" is 2 followed by the name e.
      if (text[i] === "e" || text[i] === "E") {
        let j = i + 1;
        if (text[j] === "+" || text[j] === "-") j++;
        if (isDigit(text[j])) {
          while (isDigit(text[j])) j++;
          i = j;
        }
      }
      tokens.push({ kind: "num", text: text.slice(start, i), at: start });
      continue;
    }
    if (isLetter(c)) {
      while (isLetter(text[i]) || isDigit(text[i])) i++;
      const name = i;
      while (text[i] === "'") i++;
      if (i - name > MAX_NESTING) throw apostrophesError(text.slice(start, name), i - name, start + 1);
      tokens.push({ kind: "id", text: text.slice(start, i), at: start });
      continue;
    }
    const two = text.slice(i, i + 2);
    if (TWO_CHAR_OPS.has(two)) {
      tokens.push({ kind: "op", text: two, at: start });
      i += 2;
      continue;
    }
    if (ONE_CHAR_OPS.has(c)) {
      tokens.push({ kind: "op", text: c, at: start });
      i++;
      continue;
    }
    throw new FigureError(`Unexpected "${String.fromCodePoint(text.codePointAt(i) ?? 0)}" at ${i + 1}`);
  }
  tokens.push({ kind: "end", text: "", at: text.length });
  return tokens;
}
