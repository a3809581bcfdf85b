// An answer still being streamed, split where it can be drawn in pieces:
// blocks that ended at a blank line outside any fence, display formula or
// directive, which no later chunk can change, and the growing rest. Each
// finished block is drawn once while the answer grows; the whole answer is
// drawn as one lesson when it ends.

export interface StreamBlocks {
  /** Finished blocks, each ending where its blank line began. */
  readonly blocks: readonly string[];
  /** Where each finished block ends in the text. */
  readonly ends: readonly number[];
  /** What follows the last finished block. */
  readonly rest: string;
  /**
   * The rest up to a display formula still open: a formula's TeX is not
   * typeset again at every chunk while it is being written.
   */
  readonly drawable: string;
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const DIRECTIVE_OPEN = /^ {0,3}(:{3,})[A-Za-z]/;
const DIRECTIVE_CLOSE = /^ {0,3}(:{3,})\s*$/;
const MATH = /^ {0,3}\$\$/;

/** Splits `text` into finished blocks and the rest. */
export function streamBlocks(text: string): StreamBlocks {
  const blocks: string[] = [];
  const ends: number[] = [];
  let fence: string | null = null;
  let math = false;
  let mathStart = 0;
  let directives = 0;
  let start = 0;
  let at = 0;
  let blankAfterContent = false;
  while (at < text.length) {
    const end = text.indexOf("\n", at);
    if (end < 0) break; // the last line may still grow
    const line = text.slice(at, end);
    if (fence !== null) {
      const close = FENCE.exec(line);
      if (close && close[1]![0] === fence[0] && close[1]!.length >= fence.length && line.trim() === close[1]) fence = null;
    } else if (math) {
      if (line.includes("$$")) math = false;
    } else {
      const open = FENCE.exec(line);
      if (open) fence = open[1]!;
      else if (MATH.test(line)) {
        // "$$" alone opens a display formula; "$$ … $$" on one line is whole.
        const t = line.trim();
        math = t === "$$" || !(t.length > 4 && t.endsWith("$$"));
        mathStart = at;
      }
      else if (DIRECTIVE_OPEN.test(line)) directives += 1;
      else if (DIRECTIVE_CLOSE.test(line) && directives > 0) directives -= 1;
      else if (line.trim() === "" && directives === 0) {
        if (blankAfterContent) {
          blocks.push(text.slice(start, at));
          ends.push(at);
          start = end + 1;
        } else {
          start = end + 1;
        }
        blankAfterContent = false;
        at = end + 1;
        continue;
      }
    }
    if (line.trim() !== "") blankAfterContent = true;
    at = end + 1;
  }
  const rest = text.slice(start);
  // A last line still being written that opens a display formula counts as open too.
  const last = text.slice(at);
  const opening = math ? mathStart : fence === null && MATH.test(last) && !last.trim().slice(2).includes("$$") ? at : -1;
  return { blocks, ends, rest, drawable: opening >= start ? text.slice(start, opening) : rest };
}
