// A block drawn for one reading of a text serves the next reading when it
// would draw the same. An edit in a long draft reads the text again, and
// every block of the new reading is a new tree whose offsets have moved;
// drawing them all again cost the preview seconds after every pause in
// typing. A block is drawn again only when its own text, the line it starts
// on, the numbers the reading gave it, or what the whole reading lends it
// (labels, citation numbers, notes, the view's settings) changed. A block
// that reads elsewhere in the reading is drawn again when what it reads
// there changed: a proof, the claim before it; a block linked to Lean, the
// label of the Lean fence holding its module.

import type { Nodes } from "mdast";
import type { LabelRecord } from "..";
import { leanFenceLabel } from "../../lean";
import { nextTask } from "../steps";
import type { ViewContext } from "./context";

/**
 * `leanFenceLabel`, looked up once per reading and module: every linked
 * block of a long lesson walked the whole tree for it, each time it was drawn.
 */
const fencesOfModules = new WeakMap<object, Map<string, string | undefined>>();
export function fenceOfModule(root: object, module: string): string | undefined {
  let known = fencesOfModules.get(root);
  if (known === undefined) fencesOfModules.set(root, (known = new Map()));
  if (!known.has(module)) known.set(module, leanFenceLabel(root, module));
  return known.get(module);
}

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

type Labels = ReadonlyMap<string, LabelRecord>;

/**
 * Label maps found to name the same things, `b` to `a`, while the reading
 * that made `b` was ready to be drawn: a long text's thousands of labels
 * compared while drawing held the page.
 */
const foundSame = new WeakMap<Labels, Labels>();

const sameLabel = (one: LabelRecord, other: LabelRecord | undefined) =>
  other !== undefined && other.kind === one.kind && other.text === one.text && other.env === one.env && other.title === one.title;

/** Labels that name the same things with the same words; the nodes they point at may be other copies. */
function sameLabels(a: Labels, b: Labels): boolean {
  if (a === b || foundSame.get(b) === a) return true;
  if (a.size !== b.size) return false;
  for (const [id, one] of a) if (!sameLabel(one, b.get(id))) return false;
  return true;
}

/** Labels compared at a time between the steps of `compareLabelsInSteps`. */
const LABELS_A_STEP = 512;

/**
 * Compares the labels of a reading, `a`, and of the next, `b`, giving the
 * page back between steps, so that drawing `b` after `a` finds it done.
 * Answers whether they name the same things, or nothing once `stop` says so.
 */
export async function compareLabelsInSteps(a: Labels, b: Labels, stop: () => boolean): Promise<boolean | undefined> {
  if (a.size !== b.size) return false;
  let count = 0;
  for (const [id, one] of a) {
    if (++count % LABELS_A_STEP === 0) {
      await nextTask();
      if (stop()) return undefined;
    }
    if (!sameLabel(one, b.get(id))) return false;
  }
  foundSame.set(b, a);
  return true;
}

/** What a top-level block is drawn from. */
export interface BlockDrawing {
  readonly ctx: ViewContext;
  readonly node: Nodes;
  /** The block's place among the reading's top-level blocks. */
  readonly index?: number;
  /** The text read, for the block's own source. */
  readonly source?: string;
  readonly shown?: number;
}

interface LinkFacts {
  readonly kind?: string;
  readonly lean?: string;
  readonly module?: string;
}

const factsOf = (node: Nodes | undefined): LinkFacts | undefined => (node?.data as { kvd?: LinkFacts } | undefined)?.kvd;

/** Whether a block drawn from `before` draws the same from `after`. */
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
  const modules = sameFacts(before.node, after.node);
  if (modules === null) return false;
  // A linked block shows where in the text its module's Lean is.
  for (const module of modules) {
    if (fenceOfModule(before.ctx.doc.root, module) !== fenceOfModule(after.ctx.doc.root, module)) return false;
  }
  // A proof folds under the Lean proof of the claim before it. A proof
  // inside a block follows a claim inside the same block, compared above.
  if (factsOf(before.node)?.kind === "proof") {
    if (before.index === undefined || after.index === undefined) return false;
    const one = factsOf(before.ctx.doc.root.children[before.index - 1]);
    const other = factsOf(after.ctx.doc.root.children[after.index - 1]);
    if (one?.kind !== other?.kind || one?.lean !== other?.lean || one?.module !== other?.module) return false;
  }
  return true;
}

/**
 * The same numbers and names given to both trees, node by node: the Lean
 * modules the trees link to, or null where they differ.
 */
function sameFacts(a: Nodes, b: Nodes): Set<string> | null {
  const modules = new Set<string>();
  const stack: Array<[Nodes, Nodes]> = [[a, b]];
  while (stack.length > 0) {
    const [one, other] = stack.pop()!;
    if (one.type !== other.type) return null;
    if ((one.data === undefined) !== (other.data === undefined)) return null;
    if (one.data !== undefined && JSON.stringify(one.data) !== JSON.stringify(other.data)) return null;
    const facts = factsOf(one);
    if (facts?.lean !== undefined && facts.module) modules.add(facts.module);
    const left = "children" in one ? (one.children as Nodes[]) : [];
    const right = "children" in other ? (other.children as Nodes[]) : [];
    if (left.length !== right.length) return null;
    for (let i = 0; i < left.length; i++) stack.push([left[i]!, right[i]!]);
  }
  return modules;
}
