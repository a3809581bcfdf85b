// The text of a region as find searches it: its visible text nodes in order,
// normalised, with a break no query matches across between text of different
// blocks.

import { hiddenByRules, mayHideItself } from "./hiding";
import { normaliseText } from "./normalise";

export interface TextIndex {
  readonly text: string;
  /**
   * What holds each piece of `text`, in order: a text node, or an element
   * whose text is all drawn and in one block, read as a whole.
   */
  readonly pieces: readonly (Text | Element)[];
  /** Each piece's offset in `text`. */
  readonly starts: readonly number[];
  /** The text nodes of element pieces, found when a match in them is first drawn. */
  readonly inside: Map<number, TextRun>;
}

/** Text nodes in order and each one's offset in the text they make. */
interface TextRun {
  readonly nodes: Text[];
  readonly starts: number[];
}

const BLOCKS = new Set(
  "ADDRESS ARTICLE ASIDE BLOCKQUOTE BR DD DETAILS DIV DL DT FIELDSET FIGCAPTION FIGURE FOOTER FORM H1 H2 H3 H4 H5 H6 HEADER HR LI MAIN NAV OL P PRE SECTION SUMMARY TABLE TBODY TD TH THEAD TR UL".split(
    " ",
  ),
);

/**
 * What stands between the text of two blocks: a unit that normalising
 * leaves as it is and that no query's blank matches, so words on either
 * side never match together. A line break would be made a blank, and
 * putting the breaks back copies the whole text again.
 */
const BLOCK_BREAK = "\u0000";

/** `Node.TEXT_NODE` and `Node.ELEMENT_NODE`, which the DOM fixes. */
const TEXT_NODE = 3;
const ELEMENT_NODE = 1;

const SKIPPED_TAGS = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE", "TEXTAREA", "INPUT", "SELECT", "svg", "SVG", "MJX-CONTAINER"]);

/** Tags that start a block or a skipped subtree. */
const SPECIAL_TAGS = new Set([...BLOCKS, ...SKIPPED_TAGS]);

/**
 * Whether find leaves this element's subtree out: scripts and styles, form
 * fields, pictures, typeset formulas, code editors, hover cards, and what is
 * hidden or marked `data-find-skip`.
 */
function skipped(element: Element, tag: string, attributes: boolean): boolean {
  if (SKIPPED_TAGS.has(tag)) return true;
  if (!attributes) return false;
  if (element.hasAttribute("hidden") || element.hasAttribute("data-find-skip")) return true;
  if (element.getAttribute("aria-hidden") === "true") return true;
  const classes = element.classList;
  return classes.length > 0 && (classes.contains("cm-editor") || classes.contains("hovercard"));
}

/**
 * Whether an element is drawn. checkVisibility answers from styles alone
 * (no display: none on the way up), far cheaper than asking for boxes.
 */
function hasBoxes(element: Element): boolean {
  if (typeof element.checkVisibility === "function") return element.checkVisibility();
  return element.getClientRects().length > 0;
}

/**
 * The elements below `scope` that hold one which starts a block, is left
 * out, or may hide its text. Any other element's text is all drawn, in the
 * block around it, and is read whole: one call for a paragraph of styled
 * words instead of one or two for each of its nodes.
 */
function holdingSpecial(scope: Element, hiding: Set<Element>): Set<Element> {
  const holding = new Set<Element>();
  const hold = (element: Element) => {
    for (let up = element.parentElement; up !== null && up !== scope && !holding.has(up); up = up.parentElement) holding.add(up);
  };
  for (const element of hiding) hold(element);
  // The browser lists the elements in one go, far quicker than stepping
  // from node to node; text nodes, half of a page's nodes, are not visited.
  const all = scope.getElementsByTagName("*");
  for (let i = 0, count = all.length; i < count; i++) {
    const element = all[i]!;
    const tag = element.tagName;
    const attributes = element.hasAttributes();
    if (SPECIAL_TAGS.has(tag) || mayHideItself(element, tag, attributes) || (attributes && skipped(element, tag, attributes))) hold(element);
  }
  return holding;
}

export function buildIndex(scope: Element): TextIndex {
  const pieces: (Text | Element)[] = [];
  const starts: number[] = [];
  const texts: string[] = [];
  let length = 0;
  let lastBlock: Element | null = null;
  const add = (piece: Text | Element, data: string, block: Element) => {
    if (lastBlock !== null && block !== lastBlock) {
      texts.push(BLOCK_BREAK);
      length += 1;
    }
    lastBlock = block;
    pieces.push(piece);
    starts.push(length);
    texts.push(data);
    length += data.length;
  };
  // Under a drawn scope, only text below an element that may hide it needs
  // its parent asked; without that list, every parent is asked.
  const hiding = hiddenByRules(scope);

  // Node by node, asking whether text is drawn where `ask` holds. Depth
  // first, by hand: a TreeWalker's filter would call back into script for every node.
  const walk = (element: Element, block: Element, inClosedFold: boolean, ask: boolean) => {
    let drawn: boolean | undefined;
    for (let child = element.firstChild; child !== null; child = child.nextSibling) {
      // Read once, against constants: each read is a call into the browser,
      // and `Node.TEXT_NODE` a lookup on the window, for each of the region's nodes.
      const type = child.nodeType;
      if (type === TEXT_NODE) {
        const text = child as Text;
        const data = text.data;
        if (data.length === 0) continue;
        drawn ??= inClosedFold || !ask || hasBoxes(element);
        if (drawn) add(text, data, block);
      } else if (type === ELEMENT_NODE) {
        const el = child as Element;
        const tag = el.tagName;
        // Asked once for both checks below: each ask is a call into the browser.
        const attributes = el.hasAttributes();
        if (skipped(el, tag, attributes)) continue;
        walk(
          el,
          BLOCKS.has(tag) ? el : block,
          inClosedFold || (tag === "DETAILS" && !(el as HTMLDetailsElement).open),
          ask || hiding === null || hiding.has(el) || mayHideItself(el, tag, attributes),
        );
      }
    }
  };

  // The same walk where no text is hidden, going down only into elements
  // that hold a special one and reading the others whole.
  const quick = (element: Element, block: Element, inClosedFold: boolean, hiding: Set<Element>, holding: Set<Element>) => {
    for (let child = element.firstChild; child !== null; child = child.nextSibling) {
      const type = child.nodeType;
      if (type === TEXT_NODE) {
        const data = (child as Text).data;
        if (data.length > 0) add(child as Text, data, block);
      } else if (type === ELEMENT_NODE) {
        const el = child as Element;
        const tag = el.tagName;
        const attributes = el.hasAttributes();
        if (skipped(el, tag, attributes)) continue;
        const inner = BLOCKS.has(tag) ? el : block;
        const folded = inClosedFold || (tag === "DETAILS" && !(el as HTMLDetailsElement).open);
        // The size first: a set's first question about an element costs it a hash.
        if ((hiding.size > 0 && hiding.has(el)) || mayHideItself(el, tag, attributes)) walk(el, inner, folded, true);
        else if (holding.has(el)) quick(el, inner, folded, hiding, holding);
        else {
          const data = el.textContent ?? "";
          if (data.length > 0) add(el, data, inner);
        }
      }
    }
  };

  const inClosedFold = insideClosedDetails(scope);
  if (hiding === null || !hasBoxes(scope)) walk(scope, scope, inClosedFold, true);
  else quick(scope, scope, inClosedFold, hiding, holdingSpecial(scope, hiding));
  // Normalised whole: one pass over the text instead of one per block.
  return { text: normaliseText(texts.join("")), pieces, starts, inside: new Map() };
}

function insideClosedDetails(element: Element): boolean {
  for (let at: Element | null = element; at; at = at.parentElement) {
    if (at.tagName === "DETAILS" && !(at as HTMLDetailsElement).open) return true;
  }
  return false;
}

/** The last of `starts` at or before `at` (the first when none is). */
function lastAtOrBefore(starts: readonly number[], at: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (starts[mid]! <= at) low = mid;
    else high = mid - 1;
  }
  return low;
}

/** The text nodes of an element piece, in order, with their offsets in its text. */
function runOf(index: TextIndex, piece: number, element: Element): TextRun {
  let run = index.inside.get(piece);
  if (run === undefined) {
    const nodes: Text[] = [];
    const starts: number[] = [];
    let length = 0;
    const walker = element.ownerDocument.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      const text = node as Text;
      if (text.length === 0) continue;
      nodes.push(text);
      starts.push(length);
      length += text.length;
    }
    run = { nodes, starts };
    index.inside.set(piece, run);
  }
  return run;
}

/**
 * The text node holding the index's character at `at`, and the offset in
 * it of `at + after` (the end of a match is the node of its last character,
 * after it); null when the page no longer has that character there.
 */
function pointAt(index: TextIndex, at: number, after: number): [Text, number] | null {
  const piece = lastAtOrBefore(index.starts, at);
  const holder = index.pieces[piece]!;
  let offset = at - index.starts[piece]!;
  let node: Text;
  if (holder.nodeType === TEXT_NODE) node = holder as Text;
  else {
    const run = runOf(index, piece, holder as Element);
    if (run.nodes.length === 0) return null;
    const inner = lastAtOrBefore(run.starts, offset);
    node = run.nodes[inner]!;
    offset -= run.starts[inner]!;
  }
  return [node, Math.min(offset + after, node.length)];
}
/** At most this many matches are made into ranges. */
export const MATCH_LIMIT = 2000;

/** A pattern's matches in an index's text, in order: where each starts and ends. */
export interface Matches {
  readonly starts: readonly number[];
  readonly ends: readonly number[];
}

/** The first 2,000 matches of a pattern in the index's text. */
export function findMatches(index: TextIndex, pattern: RegExp): Matches {
  const starts: number[] = [];
  const ends: number[] = [];
  if (index.pieces.length === 0) return { starts, ends };
  pattern.lastIndex = 0;
  for (let m = pattern.exec(index.text); m && starts.length < MATCH_LIMIT; m = pattern.exec(index.text)) {
    starts.push(m.index);
    ends.push(m.index + m[0].length);
  }
  return { starts, ends };
}

/**
 * The page's text from `start` to `end` of the index's text as a range;
 * null when its nodes have changed since the index was built so that it no
 * longer fits (the next search has it right).
 */
export function rangeOf(index: TextIndex, start: number, end: number): Range | null {
  if (index.pieces.length === 0) return null;
  const from = pointAt(index, start, 0);
  const to = pointAt(index, end - 1, 1);
  if (from === null || to === null) return null;
  const range = document.createRange();
  try {
    range.setStart(from[0], from[1]);
    range.setEnd(to[0], to[1]);
  } catch {
    return null;
  }
  return range;
}
