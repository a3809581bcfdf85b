/**
 * How deep expressions may nest. Parsing, compiling, differentiating and
 * evaluating each walk a tree by recursion, so a tree nested deeply enough
 * would end the script's stack with a message that names nothing in the
 * figure. Every limit here stays far below where that happens in the
 * browser engines the program runs in.
 */
import { FigureError } from "./errors";
import type { Node } from "./tree";

/**
 * Brackets, calls and operators inside each other in one expression, and the
 * apostrophes on one name. Written formulas stay below a few dozen levels.
 */
export const MAX_NESTING = 200;

/**
 * Exact derivatives nest deeper than the text they come from, a few levels
 * per order; a deeper one is left to the numeric fall-back.
 */
export const MAX_DERIVATIVE_DEPTH = 500;

/**
 * Levels of expression under evaluation at once, across the figure's
 * functions calling each other: each call adds the depth of the body it runs.
 */
export const MAX_EVALUATION_LEVELS = 2_500;

export function nestingError(column?: number, limit = MAX_NESTING): FigureError {
  const where = column === undefined ? "" : ` at ${column}`;
  return new FigureError(
    `Brackets, calls and operators nest more than ${limit} deep${where}; define parts of the expression separately`,
  );
}

export function apostrophesError(name: string, count: number, column: number): FigureError {
  return new FigureError(
    `${name} with ${count} apostrophes at ${column}: derivatives go up to order ${MAX_NESTING}`,
  );
}

/** Depths of whole trees (function bodies, derivatives), which are asked for again on every call. */
const depths = new WeakMap<Node, number>();

function children(n: Node): readonly Node[] {
  switch (n.t) {
    case "num": case "id": return [];
    case "member": return [n.obj];
    case "list": return n.items;
    case "comp": return [n.body, n.of];
    case "index": return [n.obj, n.index];
    case "neg": return [n.e];
    case "bin": return [n.a, n.b];
    case "call": return n.args;
  }
}

/**
 * The number of levels of a tree or of a graph with shared nodes (a leaf is
 * 1), found without recursion and remembered per tree.
 */
export function treeDepth(tree: Node): number {
  const known = depths.get(tree);
  if (known !== undefined) return known;
  // Per node only during the walk: a weak entry for every node of every tree slows the collector.
  const depthOf = new Map<Node, number>();
  // Each node is pushed once to open it and looked at again once its children are known.
  const stack: Node[] = [tree];
  while (stack.length > 0) {
    const n = stack[stack.length - 1];
    if (depthOf.has(n)) {
      stack.pop();
      continue;
    }
    const kids = children(n);
    let deepest = 0;
    let ready = true;
    for (const k of kids) {
      const d = depthOf.get(k);
      if (d === undefined) {
        ready = false;
        stack.push(k);
      } else if (d > deepest) {
        deepest = d;
      }
    }
    if (ready) {
      depthOf.set(n, deepest + 1);
      stack.pop();
    }
  }
  const d = depthOf.get(tree) as number;
  depths.set(tree, d);
  return d;
}
