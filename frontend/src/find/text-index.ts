// The text of a region as find searches it: its visible text nodes in order,
// normalised, with a line break between text of different blocks.

import { normaliseText } from "./normalise";

export interface TextIndex {
  readonly text: string;
  readonly nodes: readonly Text[];
  /** Each node's offset in `text`. */
  readonly starts: readonly number[];
}

/** Subtrees that find never looks into. */
export const SKIPPED =
  'script, style, noscript, template, textarea, input, select, svg, mjx-container, .cm-editor, .hovercard, [hidden], [aria-hidden="true"], [data-find-skip]';

const BLOCKS = new Set(
  "ADDRESS ARTICLE ASIDE BLOCKQUOTE BR DD DETAILS DIV DL DT FIELDSET FIGCAPTION FIGURE FOOTER FORM H1 H2 H3 H4 H5 H6 HEADER HR LI MAIN NAV OL P PRE SECTION SUMMARY TABLE TBODY TD TH THEAD TR UL".split(
    " ",
  ),
);

function blockOf(node: Node, scope: Element): Element {
  for (let el = node.parentElement; el && el !== scope; el = el.parentElement) if (BLOCKS.has(el.tagName)) return el;
  return scope;
}

function insideClosedDetails(el: Element, scope: Element): boolean {
  for (let at: Element | null = el; at && at !== scope; at = at.parentElement) {
    if (at.tagName === "DETAILS" && !(at as HTMLDetailsElement).open) return true;
  }
  return false;
}

export function buildIndex(scope: Element): TextIndex {
  const nodes: Text[] = [];
  const starts: number[] = [];
  const parts: string[] = [];
  let length = 0;
  let lastBlock: Element | null = null;
  // Whether an element draws anything, asked once per parent.
  const drawn = new Map<Element, boolean>();
  const walker = document.createTreeWalker(scope, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) =>
      node.nodeType === Node.ELEMENT_NODE && (node as Element).matches(SKIPPED) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT,
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType !== Node.TEXT_NODE) continue;
    const text = node as Text;
    if (text.data.length === 0) continue;
    const parent = text.parentElement;
    if (!parent) continue;
    let visible = drawn.get(parent);
    if (visible === undefined) {
      visible = parent.getClientRects().length > 0 || insideClosedDetails(parent, scope);
      drawn.set(parent, visible);
    }
    if (!visible) continue;
    const block = blockOf(text, scope);
    if (lastBlock !== null && block !== lastBlock) {
      parts.push("\n");
      length += 1;
    }
    lastBlock = block;
    nodes.push(text);
    starts.push(length);
    parts.push(normaliseText(text.data));
    length += text.data.length;
  }
  return { text: parts.join(""), nodes, starts };
}

/** The node holding offset `at` of the index's text: the last whose start is at or before it. */
export function nodeAt(index: TextIndex, at: number): number {
  let low = 0;
  let high = index.starts.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (index.starts[mid]! <= at) low = mid;
    else high = mid - 1;
  }
  return low;
}

/** At most this many matches are made into ranges. */
export const MATCH_LIMIT = 2000;

/** The matches of a pattern as ranges over the page's text, at most 2,000, with their offsets in the index. */
export function findRanges(index: TextIndex, pattern: RegExp): { ranges: Range[]; offsets: number[] } {
  const ranges: Range[] = [];
  const offsets: number[] = [];
  if (index.nodes.length === 0) return { ranges, offsets };
  pattern.lastIndex = 0;
  for (let m = pattern.exec(index.text); m && ranges.length < MATCH_LIMIT; m = pattern.exec(index.text)) {
    const start = m.index;
    const end = start + m[0].length;
    const first = nodeAt(index, start);
    const last = nodeAt(index, end - 1);
    const startNode = index.nodes[first]!;
    const endNode = index.nodes[last]!;
    const range = document.createRange();
    try {
      range.setStart(startNode, Math.min(start - index.starts[first]!, startNode.length));
      range.setEnd(endNode, Math.min(end - index.starts[last]!, endNode.length));
    } catch {
      // A node changed since the index was built; the next search has it right.
      continue;
    }
    ranges.push(range);
    offsets.push(start);
  }
  return { ranges, offsets };
}
