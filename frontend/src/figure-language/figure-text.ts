/**
 * The text layer of the figure parser: lines with their indents and without
 * comments, bracketed argument lists, and words split outside brackets and
 * quotes.
 */
import { FigureError } from "./errors";

export interface SourceLine {
  /** Counted from 1. */
  readonly number: number;
  /** Leading white-space characters, a tab counting two. */
  readonly indent: number;
  readonly text: string;
}

/**
 * Where a comment starts: a "#" outside double quotes, at the line's start or
 * after white space, and not followed by "{" (that is a caption, #{expr}).
 */
function commentStart(line: string): number {
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '"') quoted = !quoted;
    else if (c === "#" && !quoted && line[i + 1] !== "{" && (i === 0 || /\s/u.test(line[i - 1]))) return i;
  }
  return -1;
}

/** The line a raw line holds, numbered `i + 1`, or nothing. */
function sourceLine(raw: string, i: number): SourceLine | undefined {
  let line = raw.replace(/\t/g, "  ");
  const hash = commentStart(line);
  if (hash >= 0) line = line.slice(0, hash);
  const trimmed = line.trim();
  if (trimmed === "") return undefined;
  return { number: i + 1, indent: line.length - line.trimStart().length, text: trimmed };
}

/** A text's raw lines, what each holds, and the lines that hold something. */
export interface TextLines {
  readonly raws: readonly string[];
  readonly held: readonly (SourceLine | undefined)[];
  readonly lines: readonly SourceLine[];
}

/**
 * The lines that hold something, numbered as in the text. A raw line that
 * `earlier` has at the same place is not read again: its line is taken over.
 */
export function readLines(text: string, earlier?: TextLines): TextLines {
  const raws = text.split("\n");
  const held = raws.map((raw, i) => (earlier !== undefined && earlier.raws[i] === raw ? earlier.held[i] : sourceLine(raw, i)));
  return { raws, held, lines: held.filter((line) => line !== undefined) };
}

/** The index of the ")" that closes the "(" at `open`, or -1; brackets inside quotes do not count. */
export function closingBracket(text: string, open: number): number {
  let depth = 0;
  let quoted = false;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === '"') quoted = !quoted;
    if (quoted) continue;
    if (c === "(") depth++;
    else if (c === ")" && --depth === 0) return i;
  }
  return -1;
}

export interface ArgumentList {
  /** The arguments' texts, trimmed. */
  readonly args: string[];
  /** What follows the closing bracket, trimmed. */
  readonly rest: string;
}

/**
 * The arguments of the bracket at `open`: split at commas outside double
 * quotes, outside square brackets and at bracket depth one.
 */
export function argumentList(text: string, open: number): ArgumentList {
  const close = closingBracket(text, open);
  if (close < 0) throw new FigureError(`Missing ")" in ${text}`);
  const inner = text.slice(open + 1, close);
  const args: string[] = [];
  let depth = 0;
  let square = 0;
  let quoted = false;
  let start = 0;
  for (let i = 0; i < inner.length; i++) {
    const c = inner[i];
    if (c === '"') quoted = !quoted;
    if (quoted) continue;
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "[") square++;
    else if (c === "]") square--;
    else if (c === "," && depth === 0 && square === 0) {
      args.push(inner.slice(start, i).trim());
      start = i + 1;
    }
  }
  const last = inner.slice(start).trim();
  if (last !== "" || args.length > 0) args.push(last);
  return { args, rest: text.slice(close + 1).trim() };
}

/** Words separated by white space outside brackets and double quotes. */
export function styleWords(text: string): string[] {
  const words: string[] = [];
  let depth = 0;
  let quoted = false;
  let word = "";
  for (const c of text) {
    if (c === '"') quoted = !quoted;
    else if (!quoted && (c === "(" || c === "[")) depth++;
    else if (!quoted && (c === ")" || c === "]")) depth--;
    if (depth < 0) break;
    if (!quoted && depth === 0 && /\s/u.test(c)) {
      if (word !== "") words.push(word);
      word = "";
    } else word += c;
  }
  if (depth !== 0 || quoted) throw new FigureError(`Unbalanced brackets or quotes in "${text}"`);
  if (word !== "") words.push(word);
  return words;
}

/**
 * Where a top-level word `word` starts in the text (outside brackets and
 * quotes, after white space or at the start, followed by white space), or -1.
 */
export function topLevelWord(text: string, word: string): number {
  let depth = 0;
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') quoted = !quoted;
    if (quoted) continue;
    if (c === "(" || c === "[") depth++;
    else if (c === ")" || c === "]") depth--;
    else if (
      depth === 0 &&
      text.startsWith(word, i) &&
      (i === 0 || /\s/u.test(text[i - 1])) &&
      /\s/u.test(text[i + word.length] ?? "")
    ) {
      return i;
    }
  }
  return -1;
}
