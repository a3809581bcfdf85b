// The text of a region as find searches it: its visible text nodes in order,
// normalised, with a line break between text of different blocks.

import { hiddenByRules, mayHideItself } from "./hiding";
import { normaliseText } from "./normalise";

export interface TextIndex {
  readonly text: string;
  readonly nodes: readonly Text[];
  /** Each node's offset in `text`. */
  readonly starts: readonly number[];
}

const BLOCKS = new Set(
  "ADDRESS ARTICLE ASIDE BLOCKQUOTE BR DD DETAILS DIV DL DT FIELDSET FIGCAPTION FIGURE FOOTER FORM H1 H2 H3 H4 H5 H6 HEADER HR LI MAIN NAV OL P PRE SECTION SUMMARY TABLE TBODY TD TH THEAD TR UL".split(
    " ",
  ),
);

/** `Node.TEXT_NODE` and `Node.ELEMENT_NODE`, which the DOM fixes. */
const TEXT_NODE = 3;
const ELEMENT_NODE = 1;

const SKIPPED_TAGS = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE", "TEXTAREA", "INPUT", "SELECT", "svg", "SVG", "MJX-CONTAINER"]);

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

export function buildIndex(scope: Element): TextIndex {
  const nodes: Text[] = [];
  const starts: number[] = [];
  // The text of each block is normalised as one: one call per block, not per node.
  const parts: string[] = [];
  let run: string[] = [];
  let length = 0;
  let lastBlock: Element | null = null;
  // Under a drawn scope, only text below an element that may hide it needs
  // its parent asked; without that list, every parent is asked.
  const hiding = hiddenByRules(scope);

  // Depth first, by hand: a TreeWalker's filter would call back into script for every node.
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
        if (!drawn) continue;
        if (lastBlock !== null && block !== lastBlock) {
          parts.push(normaliseText(run.join("")), "\n");
          run = [];
          length += 1;
        }
        lastBlock = block;
        nodes.push(text);
        starts.push(length);
        run.push(data);
        length += data.length;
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
  walk(scope, scope, insideClosedDetails(scope), hiding === null || !hasBoxes(scope));
  parts.push(normaliseText(run.join("")));
  return { text: parts.join(""), nodes, starts };
}

function insideClosedDetails(element: Element): boolean {
  for (let at: Element | null = element; at; at = at.parentElement) {
    if (at.tagName === "DETAILS" && !(at as HTMLDetailsElement).open) return true;
  }
  return false;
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

/** A pattern's matches in an index's text, in order: where each starts and ends. */
export interface Matches {
  readonly starts: readonly number[];
  readonly ends: readonly number[];
}

/** The first 2,000 matches of a pattern in the index's text. */
export function findMatches(index: TextIndex, pattern: RegExp): Matches {
  const starts: number[] = [];
  const ends: number[] = [];
  if (index.nodes.length === 0) return { starts, ends };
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
  const first = nodeAt(index, start);
  const last = nodeAt(index, end - 1);
  const startNode = index.nodes[first]!;
  const endNode = index.nodes[last]!;
  const range = document.createRange();
  try {
    range.setStart(startNode, Math.min(start - index.starts[first]!, startNode.length));
    range.setEnd(endNode, Math.min(end - index.starts[last]!, endNode.length));
  } catch {
    return null;
  }
  return range;
}
