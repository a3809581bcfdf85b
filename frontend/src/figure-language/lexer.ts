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

/** The whole text as tokens, the last one `end`. */
export function tokenize(text: string): Token[] {
  const scanner = new Scanner(text);
  const tokens: Token[] = [];
  for (;;) {
    const tok = scanner.next();
    tokens.push(tok);
    if (tok.kind === "end") return tokens;
  }
}

/**
 * Reads the text one token at a time, as the parser asks for them, so that a
 * text that nests too deep is refused where it does without the rest of it
 * being read. Read by character codes: scenario texts run to tens of
 * thousands of characters, read on every keystroke.
 */
export class Scanner {
  private i = 0;

  constructor(private readonly text: string) {}

  /** The next token; `end` at the end of the text, and again on every call after. */
  next(): Token {
    const text = this.text;
    let i = this.i;
    let c = text.charCodeAt(i);
    while (c === 32 || c === 9 || c === 10 || c === 13) c = text.charCodeAt(++i);
    const start = i;
    if (i >= text.length) {
      this.i = i;
      return { kind: "end", text: "", at: text.length };
    }
    let kind: TokenKind;
    if (isDigit(c) || (c === 46 && isDigit(text.charCodeAt(i + 1)))) {
      kind = "num";
      while (isDigit(text.charCodeAt(i))) i++;
      if (text.charCodeAt(i) === 46) {
        i++;
        while (isDigit(text.charCodeAt(i))) i++;
      }
      // An exponent needs digits; "2e" is 2 followed by the name e.
      const e = text.charCodeAt(i);
      if (e === 101 || e === 69) {
        let j = i + 1;
        const sign = text.charCodeAt(j);
        if (sign === 43 || sign === 45) j++;
        if (isDigit(text.charCodeAt(j))) {
          while (isDigit(text.charCodeAt(j))) j++;
          i = j;
        }
      }
    } else if (isLetter(c)) {
      kind = "id";
      while (isLetter(text.charCodeAt(i)) || isDigit(text.charCodeAt(i))) i++;
      const name = i;
      while (text.charCodeAt(i) === 39) i++;
      if (i - name > MAX_NESTING) throw apostrophesError(text.slice(start, name), i - name, start + 1);
    } else if (TWO_CHAR_OPS.get(c) === text.charCodeAt(i + 1)) {
      kind = "op";
      i += 2;
    } else if (ONE_CHAR_OPS.has(c)) {
      kind = "op";
      i++;
    } else {
      throw new FigureError(`Unexpected "${String.fromCodePoint(text.codePointAt(i) ?? 0)}" at ${i + 1}`);
    }
    this.i = i;
    return { kind, text: text.slice(start, i), at: start };
  }
}
