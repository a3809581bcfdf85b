// An answer still being streamed, split where it can be drawn in pieces:
// blocks that ended at a blank line outside any fence, display formula or
// directive, which no later chunk can change, and the growing rest. A long
// paragraph of plain text is cut too, at a line's end or a sentence's end
// outside any formula, code span or link text, so that the part already drawn
// is kept and only its growing end is drawn again. Each finished block or
// piece is drawn once while the answer grows; the whole answer is drawn as
// one lesson when it ends.

export interface StreamBlocks {
  /** Finished blocks and pieces of paragraphs, each ending where its blank line, or the next piece, began. */
  readonly blocks: readonly string[];
  /** Where each finished block ends in the text. */
  readonly ends: readonly number[];
  /** Whether each finished block is a piece of a paragraph that goes on in the next one. */
  readonly joined: readonly boolean[];
  /** What follows the last finished block. */
  readonly rest: string;
  /**
   * The rest up to a display formula still open: a formula's TeX is not
   * typeset again at every chunk while it is being written.
   */
  readonly drawable: string;
  /** Where the reading stopped, for going on from there when the text has grown. */
  readonly scan: Scan;
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const DIRECTIVE_OPEN = /^ {0,3}(:{3,})[A-Za-z]/;
const DIRECTIVE_CLOSE = /^ {0,3}(:{3,})\s*$/;
const MATH = /^ {0,3}\$\$/;
const HEADING = /^ {0,3}#{1,6}(\s|$)/;

/**
 * A line that can only be more text of a paragraph: no list item, heading,
 * quote, table, fence, display formula, directive, definition, raw HTML,
 * indented code or underline can begin with these.
 */
const PLAIN_LINE = /^ {0,3}(?:[\p{L}(\\"'’“]|\$(?!\$)|\p{N}(?!\p{N}*[.)](?:\s|$)))/u;
/** Enough of a line to tell whether it is plain. */
const PLAIN_LOOK = 12;

/** A paragraph is cut only once the piece being drawn again holds this many characters. */
export const PIECE_CHARS = 1200;

/** The reading of a text so far; its arrays grow as the text does. */
export interface Scan {
  text: string;
  /** Where the first line not read yet begins. */
  at: number;
  fence: string | null;
  math: boolean;
  mathStart: number;
  directives: number;
  /** Where the block or piece being read began. */
  start: number;
  blankAfterContent: boolean;
  /** Whether the block being read is a paragraph of plain lines, so far. */
  plain: boolean;
  /** Whether the next line may begin a paragraph: after a blank line or a heading. */
  fresh: boolean;
  /** How far the piece being read has been looked through for open formulas, code spans and link texts. */
  seen: number;
  dollars: number;
  ticks: number;
  brackets: number;
  readonly blocks: string[];
  readonly ends: number[];
  readonly joined: boolean[];
}

function freshScan(text: string): Scan {
  return { text, at: 0, fence: null, math: false, mathStart: 0, directives: 0, start: 0, blankAfterContent: false, plain: false, fresh: true, seen: 0, dollars: 0, ticks: 0, brackets: 0, blocks: [], ends: [], joined: [] };
}

const isPlain = (text: string, from: number) => PLAIN_LINE.test(text.slice(from, from + PLAIN_LOOK));

/** Starts a new piece at `at`: nothing in it is open yet. */
function beginPiece(scan: Scan, at: number): void {
  scan.start = at;
  scan.seen = at;
  scan.dollars = 0;
  scan.ticks = 0;
  scan.brackets = 0;
}

/** Ends the block being read at `at`: `joined` when it is a piece of a paragraph that goes on in the next. */
function endBlock(scan: Scan, at: number, joined: boolean): void {
  scan.blocks.push(scan.text.slice(scan.start, at));
  scan.ends.push(at);
  scan.joined.push(joined);
}

function cutPiece(scan: Scan, at: number): void {
  endBlock(scan, at, true);
  beginPiece(scan, at);
}

/** Whether a piece ending here would close everything it opened. */
const closed = (scan: Scan) => scan.dollars % 2 === 0 && scan.ticks % 2 === 0 && scan.brackets === 0;

/**
 * Looks through the plain paragraph text up to `to`, cutting a piece at a
 * line's end or a sentence's end (after ". ", "? " or "! ") before more plain
 * text, once the piece is long enough and nothing in it is open. A place to
 * cut is decided only once enough of what follows it is here, so that the
 * pieces are the same however the text came in chunks.
 */
function readPlain(scan: Scan, to: number): void {
  const text = scan.text;
  for (let i = scan.seen; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 92 /* \ */) {
      i += 1; // an escaped character opens nothing
      continue;
    }
    const lineEnd = c === 10;
    if (c === 96 /* ` */) scan.ticks += 1;
    else if (scan.ticks % 2 === 1 && !lineEnd) continue; // inside a code span
    else if (c === 36 /* $ */) scan.dollars += 1;
    else if (scan.dollars % 2 === 1 && !lineEnd) continue; // inside a formula
    else if (c === 91 /* [ */) scan.brackets += 1;
    else if (c === 93 /* ] */) scan.brackets = Math.max(0, scan.brackets - 1);
    else if ((lineEnd || (c === 32 && /[.?!]/.test(text[i - 1] ?? ""))) && i + 1 - scan.start >= PIECE_CHARS && closed(scan)) {
      const next = text.slice(i + 1, i + 1 + PLAIN_LOOK);
      // Whether the next line, or word, is plain is settled once it is all here.
      const settled = next.length === PLAIN_LOOK || (lineEnd ? next.includes("\n") : /\s/.test(next));
      if (!settled) {
        scan.seen = i;
        return;
      }
      if (next[0] !== " " && isPlain(text, i + 1)) cutPiece(scan, i + 1);
    }
  }
  scan.seen = Math.max(scan.seen, to);
}

function read(scan: Scan): void {
  const text = scan.text;
  while (scan.at < text.length) {
    const at = scan.at;
    const end = text.indexOf("\n", at);
    if (end < 0) break; // the last line may still grow
    const line = text.slice(at, end);
    if (scan.fence !== null) {
      const close = FENCE.exec(line);
      if (close && close[1]![0] === scan.fence[0] && close[1]!.length >= scan.fence.length && line.trim() === close[1]) scan.fence = null;
    } else if (scan.math) {
      if (line.includes("$$")) scan.math = false;
    } else {
      const open = FENCE.exec(line);
      if (open) scan.fence = open[1]!;
      else if (MATH.test(line)) {
        // "$$" alone opens a display formula; "$$ … $$" on one line is whole.
        const t = line.trim();
        scan.math = t === "$$" || !(t.length > 4 && t.endsWith("$$"));
        scan.mathStart = at;
      } else if (DIRECTIVE_OPEN.test(line)) scan.directives += 1;
      else if (DIRECTIVE_CLOSE.test(line) && scan.directives > 0) scan.directives -= 1;
      else if (line.trim() === "" && scan.directives === 0) {
        if (scan.blankAfterContent) endBlock(scan, at, false);
        beginPiece(scan, end + 1);
        scan.blankAfterContent = false;
        scan.plain = false;
        scan.fresh = true;
        scan.at = end + 1;
        continue;
      }
    }
    const content = line.trim() !== "";
    if (content) {
      const plainLine = scan.fence === null && !scan.math && scan.directives === 0 && isPlain(text, at);
      // A block is a plain paragraph while every line of it is plain text.
      scan.plain = plainLine && (scan.plain || scan.fresh);
      scan.fresh = HEADING.test(line);
      if (scan.plain) readPlain(scan, end + 1);
      scan.blankAfterContent = true;
    }
    scan.at = end + 1;
  }
  // The line still being written is looked through too when it can only be
  // more of a plain paragraph, so that one long line is cut as it grows.
  const at = scan.at;
  if (at < text.length && scan.fence === null && !scan.math && scan.directives === 0 && text.length - at >= PLAIN_LOOK && isPlain(text, at)) {
    if (scan.plain || scan.fresh) readPlain(scan, text.length);
  }
}

/**
 * Splits `text` into finished blocks and the rest. Given the splitting of a
 * text it begins with, `text` is read on from where that one stopped.
 */
export function streamBlocks(text: string, before?: StreamBlocks): StreamBlocks {
  let scan: Scan;
  if (before && text.length >= before.scan.text.length && text.startsWith(before.scan.text)) {
    const was = before.scan;
    scan = { ...was, text, blocks: was.blocks.slice(), ends: was.ends.slice(), joined: was.joined.slice() };
  } else {
    scan = freshScan(text);
  }
  read(scan);
  const { start, at } = scan;
  const rest = text.slice(start);
  // A last line still being written that opens a display formula counts as open too.
  const last = text.slice(at);
  const opening = scan.math ? scan.mathStart : scan.fence === null && MATH.test(last) && !last.trim().slice(2).includes("$$") ? at : -1;
  return { blocks: scan.blocks, ends: scan.ends, joined: scan.joined, rest, drawable: opening >= start ? text.slice(start, opening) : rest, scan };
}
