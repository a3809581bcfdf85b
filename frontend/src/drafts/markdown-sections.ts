// The source editor's Markdown parsed in sections. After a change the
// Markdown parser takes the unchanged parts of its last tree again, but one
// top-level block at a time, and builds the whole tree anew: in a draft of
// two megabytes, some twelve thousand blocks, that was twenty to seventy
// milliseconds at every key once the editor had parsed down to the end of
// the text. Here the text is cut into sections where Markdown starts afresh
// (a heading at the start of a line after a blank line, outside fenced code
// and HTML blocks: after a blank line a heading ends any other block), each
// section is parsed on its own, and a change parses again only the section
// it falls in: the others are taken whole from the last tree. Sections are
// nodes without a name, which the editor's highlighting and every walk over
// the tree pass through, so the tree reads as one parse of the whole text.
// In the editor, sections well above what it shows are left unparsed until
// they are scrolled near: after a jump to the end of a long draft, the text
// shown is parsed at once, not after the megabytes above it, which the
// editor's parse of every key had gone on with meanwhile.

import { markdown } from "@codemirror/lang-markdown";
import { Language, LanguageSupport, ParseContext } from "@codemirror/language";
import { type Input, NodeType, Parser, type PartialParse, Tree, type TreeFragment } from "@lezer/common";
import type { MarkdownParser } from "@lezer/markdown";

/**
 * A section is cut at the first heading this far past its start. A change
 * parses its section again, and so does the change after it when a parse
 * stopped inside a section: short sections keep both short.
 */
export const SECTION = 8 * 1024;

/**
 * How far above the first line the editor shows a section must end to be
 * left unparsed. What is shown is already some way past the screen.
 */
const SKIP_ABOVE = 32 * 1024;

/** Sections left unparsed: empty nodes of their length, never taken again where they are to be parsed. */
const unparsed = new WeakSet<Tree>();

/** Whether the editor parsing now leaves a section ending at `to` unparsed: it ends well above what is shown. */
function leftUnparsed(to: number): boolean {
  const editor = ParseContext.get();
  return editor !== null && to < editor.viewport.from - SKIP_ABOVE;
}

/** How much text is read at a time while looking for the next cut. */
const WINDOW = 16 * 1024;

const HEADING = /^#{1,6}(?:[ \t]|$)/;
const FENCE = /^ {0,3}(`{3,}(?=[^`]*$)|~{3,})/;
const HTML_BLOCKS: readonly [RegExp, RegExp][] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

/** Where Markdown's reading of lines stands: at the top, in a fence (its marker), or in an HTML block (its end). */
type Within = { readonly fence: string } | { readonly end: RegExp } | null;

/** Where the reading stands after `line`, read from `within`. */
function after(line: string, within: Within): Within {
  if (within !== null && "fence" in within) {
    const close = FENCE.exec(line);
    const closes = close !== null && close[1]![0] === within.fence[0] && close[1]!.length >= within.fence.length && line.slice(close[0].length).trim() === "";
    return closes ? null : within;
  }
  if (within !== null) return within.end.test(line) ? null : within;
  const fence = FENCE.exec(line);
  if (fence) return { fence: fence[1]! };
  for (const [start, end] of HTML_BLOCKS) {
    const found = start.exec(line);
    if (found) return end.test(line.slice(found[0].length)) ? null : { end };
  }
  return null;
}

/**
 * The end of the section starting at `from`, at the top of Markdown's
 * reading: the start of the first heading line after a blank line, at the
 * top, at least
 * `SECTION` past it, or of one that starts a section of the last tree
 * (`known`), else `to`.
 */
function sectionEnd(input: Input, from: number, to: number, known: (pos: number) => boolean): number {
  let within: Within = null;
  let blank = false;
  let pos = from;
  let size = WINDOW;
  while (pos < to) {
    const text = input.read(pos, Math.min(to, pos + size));
    let start = 0;
    for (;;) {
      const newline = text.indexOf("\n", start);
      // A line running past what was read is read again from its start, unless the text ends there.
      if (newline < 0 && pos + text.length < to) break;
      const line = newline < 0 ? text.slice(start) : text.slice(start, newline);
      const at = pos + start;
      if (at > from && within === null && blank && HEADING.test(line) && (at - from >= SECTION || known(at))) return at;
      within = after(line, within);
      blank = within === null && line.trim() === "";
      if (newline < 0) {
        start = text.length;
        break;
      }
      start = newline + 1;
    }
    // A line longer than what was read is read whole.
    size = start === 0 ? size * 2 : WINDOW;
    pos += start;
  }
  return to;
}

interface Sections {
  readonly children: readonly Tree[];
  readonly positions: readonly number[];
}

const sectionsOfTrees = new WeakMap<Tree, Sections | null>();

/** The sections of trees this parser made, each a child of the top node, with where it starts. */
function sectionsOf(tree: Tree, top: NodeType): Sections | null {
  let sections = sectionsOfTrees.get(tree);
  if (sections === undefined) {
    const made = tree.type === top && tree.children.every((child) => child instanceof Tree && child.type === NodeType.none);
    sections = made ? { children: tree.children as Tree[], positions: tree.positions } : null;
    sectionsOfTrees.set(tree, sections);
  }
  return sections;
}

/** The sections of a tree parsed in sections, each with where it starts; null for another tree. */
export function sectionsOfTree(tree: Tree): Sections | null {
  return tree.type.isTop ? sectionsOf(tree, tree.type) : null;
}

class SectionedParse implements PartialParse {
  parsedPos: number;
  stoppedAt: number | null = null;
  private readonly children: Tree[] = [];
  private readonly positions: number[] = [];
  private current: { readonly parse: PartialParse; readonly from: number; readonly to: number } | null = null;
  /** Sections just left unparsed, not told to the editor yet. */
  private skipped: { readonly from: number; readonly to: number } | null = null;

  constructor(
    private readonly inner: Parser,
    private readonly top: NodeType,
    private readonly input: Input,
    private readonly fragments: readonly TreeFragment[],
    private readonly from: number,
    private readonly to: number,
  ) {
    this.parsedPos = from;
  }

  /**
   * The section of an earlier tree that starts at `from` of this text, in
   * text unchanged since: cut where Markdown started afresh then, it still
   * ends where it did.
   */
  private kept(from: number): Tree | null {
    for (const fragment of this.fragments) {
      if (fragment.from > from || fragment.to <= from) continue;
      const sections = sectionsOf(fragment.tree, this.top);
      if (sections === null) continue;
      const { children, positions } = sections;
      const at = binarySearch(positions, from + fragment.offset);
      if (at < 0 || from + children[at]!.length > fragment.to) continue;
      // The last section of a whole text ended with it, not at a cut: it is taken only where it still does.
      const last = at === children.length - 1;
      if (!last || (from + children[at]!.length === this.to && !fragment.openEnd && positions[at]! + children[at]!.length === fragment.tree.length)) return children[at]!;
    }
    return null;
  }

  /** Whether a section of an earlier tree starts at `pos` of this text, in text unchanged since. */
  private knownStart(pos: number): boolean {
    for (const fragment of this.fragments) {
      if (fragment.from > pos || fragment.to <= pos) continue;
      const sections = sectionsOf(fragment.tree, this.top);
      if (sections !== null && binarySearch(sections.positions, pos + fragment.offset) >= 0) return true;
    }
    return false;
  }

  /** Tells the editor what this parse left unparsed in one piece, for it to parse again once it is scrolled near. */
  private leaveSkipped() {
    if (this.skipped === null) return;
    ParseContext.get()?.skipUntilInView(this.skipped.from, this.skipped.to);
    this.skipped = null;
  }

  private add(tree: Tree, from: number) {
    this.children.push(tree.type === NodeType.none ? tree : new Tree(NodeType.none, tree.children, tree.positions, tree.length));
    this.positions.push(from - this.from);
    this.parsedPos = from + tree.length;
  }

  advance(): Tree | null {
    const end = this.stoppedAt ?? this.to;
    if (this.current !== null) {
      const done = this.current.parse.advance();
      if (done === null) {
        this.parsedPos = Math.max(this.parsedPos, this.current.parse.parsedPos);
        return null;
      }
      this.add(done, this.current.from);
      this.current = null;
      return null;
    }
    // A parse stopped inside a block goes on to the block's end.
    if (this.parsedPos >= end) {
      this.leaveSkipped();
      return new Tree(this.top, this.children, this.positions, Math.max(end, this.parsedPos) - this.from);
    }
    const from = this.parsedPos;
    const kept = this.kept(from);
    if (kept !== null && from + kept.length <= end && (!unparsed.has(kept) || leftUnparsed(from + kept.length))) {
      this.add(kept, from);
      return null;
    }
    const to = sectionEnd(this.input, from, this.to, (pos) => this.knownStart(pos));
    if (to <= end && leftUnparsed(to)) {
      const skipped = new Tree(NodeType.none, [], [], to - from);
      unparsed.add(skipped);
      this.skipped = { from: this.skipped?.from ?? from, to };
      this.add(skipped, from);
      return null;
    }
    this.leaveSkipped();
    const parse = this.inner.startParse(this.input, this.fragments, [{ from, to }]);
    if (this.stoppedAt !== null && this.stoppedAt < to) parse.stopAt(this.stoppedAt);
    this.current = { parse, from, to };
    return null;
  }

  stopAt(pos: number) {
    this.stoppedAt = pos;
    if (this.current !== null && pos < this.current.to) this.current.parse.stopAt(pos);
  }
}

/** Where `value` is in `sorted`, or -1. */
function binarySearch(sorted: readonly number[], value: number): number {
  const at = lastAtOrBefore(sorted, value);
  return sorted[at] === value ? at : -1;
}

/** The last place in `sorted` holding at most `value`, or -1. */
export function lastAtOrBefore(sorted: readonly number[], value: number): number {
  let low = 0;
  let high = sorted.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (sorted[middle]! <= value) low = middle + 1;
    else high = middle - 1;
  }
  return high;
}

/** `inner`, a Markdown parser, parsing a text in sections; a part of a text is left to it whole. */
export function parseInSections(inner: MarkdownParser): Parser {
  const top = inner.nodeSet.types.find((type) => type.isTop);
  if (top === undefined) return inner;
  return new (class extends Parser {
    createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
      if (ranges.length !== 1 || ranges[0]!.from !== 0) return inner.startParse(input, fragments, ranges);
      return new SectionedParse(inner, top!, input, fragments, ranges[0]!.from, ranges[0]!.to);
    }
  })();
}

/** Markdown as the source editor's own, its text parsed in sections. */
export function markdownInSections(): LanguageSupport {
  const { language, support } = markdown();
  return new LanguageSupport(new Language(language.data, parseInSections(language.parser as MarkdownParser), [], language.name), support);
}
