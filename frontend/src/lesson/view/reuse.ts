// A block drawn for one reading of a text serves the next reading when it
// would draw the same. An edit in a long draft reads the text again, and
// every block of the new reading is a new tree whose offsets have moved;
// drawing them all again cost the preview seconds after every pause in
// typing. A block is drawn again only when its own text, the line it starts
// on, the numbers the reading gave it, or what the whole reading lends it
// (labels, citation numbers, notes, the view's settings) changed.

import type { Nodes } from "mdast";
import type { LabelRecord } from "..";
import type { ViewContext } from "./context";

/**
 * A token shared by contexts whose blocks draw the same: `next` is given
 * `before`'s token when nothing every block may read differs between them.
 */
export function drawingToken(before: ViewContext | null, next: Omit<ViewContext, "drawsLike">): object {
  if (before?.drawsLike !== undefined && lendsTheSame(before, next)) return before.drawsLike;
  return {};
}

function lendsTheSame(a: ViewContext, b: Omit<ViewContext, "drawsLike">): boolean {
  if (
    a.bibliography !== b.bibliography ||
    a.files !== b.files ||
    a.untrusted !== b.untrusted ||
    a.editable !== b.editable ||
    a.leanMark !== b.leanMark
  ) {
    return false;
  }
  // Notes are numbered by the nodes that cite them, and definitions are
  // nodes too: a text with either draws every block again.
  if (a.definitions.size > 0 || b.definitions.size > 0 || a.footnotes.order.length > 0 || b.footnotes.order.length > 0) return false;
  if (a.doc.citations.length !== b.doc.citations.length || a.doc.citations.some((key, i) => b.doc.citations[i] !== key)) return false;
  return sameLabels(a.doc.labels, b.doc.labels);
}

/** Labels that name the same things with the same words; the nodes they point at may be other copies. */
function sameLabels(a: ReadonlyMap<string, LabelRecord>, b: ReadonlyMap<string, LabelRecord>): boolean {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  for (const [id, one] of a) {
    const other = b.get(id);
    if (other === undefined || other.kind !== one.kind || other.text !== one.text || other.env !== one.env || other.title !== one.title) return false;
  }
  return true;
}

/** What a top-level block is drawn from. */
export interface BlockDrawing {
  readonly ctx: ViewContext;
  readonly node: Nodes;
  /** The text read, for the block's own source. */
  readonly source?: string;
  readonly shown?: number;
}

/**
 * Whether a block drawn from `before` draws the same from `after`. Blocks
 * that look elsewhere in the reading (a proof, which reads the claim before
 * it; a block linked to Lean, which finds its module's code) are drawn again.
 */
export function drawsTheSame(before: BlockDrawing, after: BlockDrawing): boolean {
  if (before.shown !== after.shown) return false;
  if (before.ctx === after.ctx && before.node === after.node) return true;
  if (before.ctx.drawsLike === undefined || before.ctx.drawsLike !== after.ctx.drawsLike) return false;
  if (before.source === undefined || after.source === undefined) return false;
  const a = before.node.position;
  const b = after.node.position;
  if (a?.start.offset === undefined || a.end.offset === undefined || b?.start.offset === undefined || b.end.offset === undefined) return false;
  // The line a block starts on names its anchor when it has no label.
  if (a.start.line !== b.start.line || a.start.column !== b.start.column) return false;
  const length = a.end.offset - a.start.offset;
  if (length !== b.end.offset - b.start.offset) return false;
  if (before.source.slice(a.start.offset, a.end.offset) !== after.source.slice(b.start.offset, b.end.offset)) return false;
  return sameFacts(before.node, after.node);
}

/** The same numbers and names given to both trees, node by node; not for blocks that read other blocks. */
function sameFacts(a: Nodes, b: Nodes): boolean {
  const stack: Array<[Nodes, Nodes]> = [[a, b]];
  while (stack.length > 0) {
    const [one, other] = stack.pop()!;
    if (one.type !== other.type) return false;
    const facts = one.data as { kvd?: { kind?: string; lean?: string } } | undefined;
    if (facts?.kvd?.kind === "proof" || facts?.kvd?.lean !== undefined) return false;
    if ((one.data === undefined) !== (other.data === undefined)) return false;
    if (one.data !== undefined && JSON.stringify(one.data) !== JSON.stringify(other.data)) return false;
    const left = "children" in one ? (one.children as Nodes[]) : [];
    const right = "children" in other ? (other.children as Nodes[]) : [];
    if (left.length !== right.length) return false;
    for (let i = 0; i < left.length; i++) stack.push([left[i]!, right[i]!]);
  }
  return true;
}
