/**
 * Small graph algorithms for figures, on graphs given as {n, edges} with
 * vertices 0 ... n - 1: colourings, spanning forests, Euler trails,
 * Hamiltonian cycles and paths, Prüfer trees and a layered tree drawing.
 */
import { FigureError } from "./errors";

export interface SimpleGraph {
  readonly n: number;
  readonly edges: readonly (readonly [number, number])[];
}

function neighbours(g: SimpleGraph): number[][] {
  const adj: number[][] = Array.from({ length: g.n }, () => []);
  for (const [u, v] of g.edges) {
    adj[u].push(v);
    if (u !== v) adj[v].push(u);
  }
  return adj;
}

/** Each vertex in `order` takes the least colour no coloured neighbour has. */
export function greedyColouring(g: SimpleGraph, order: readonly number[] = Array.from({ length: g.n }, (_, i) => i)): number[] {
  const adj = neighbours(g);
  const colour = new Array<number>(g.n).fill(-1);
  for (const v of order) {
    const used = new Set(adj[v].map((u) => colour[u]));
    let c = 0;
    while (used.has(c)) c++;
    colour[v] = c;
  }
  return colour;
}

export const CHROMATIC_VERTICES = 20;
export const CHROMATIC_STEPS = 2_000_000;

/**
 * The least number of colours below `bound`, or `bound` when none works; null
 * when the graph has more than 20 vertices or the search passes 2,000,000 steps.
 */
export function chromaticNumber(g: SimpleGraph, bound: number): number | null {
  if (g.n > CHROMATIC_VERTICES) return null;
  if (g.n === 0) return 0;
  const adj = neighbours(g);
  if (adj.some((a, v) => a.includes(v))) return null;
  if (g.edges.length === 0) return 1;
  const order = Array.from({ length: g.n }, (_, i) => i).sort((a, b) => adj[b].length - adj[a].length || a - b);
  let steps = 0;
  const colour = new Array<number>(g.n).fill(-1);
  const tryK = (k: number): boolean | null => {
    colour.fill(-1);
    const place = (i: number, used: number): boolean | null => {
      if (i === order.length) return true;
      if (++steps > CHROMATIC_STEPS) return null;
      const v = order[i];
      // At most one new colour per vertex: the colours are interchangeable.
      for (let c = 0; c < Math.min(k, used + 1); c++) {
        if (adj[v].some((u) => colour[u] === c)) continue;
        colour[v] = c;
        const r = place(i + 1, Math.max(used, c + 1));
        if (r !== false) return r;
        colour[v] = -1;
      }
      return false;
    };
    return place(0, 0);
  };
  for (let k = 1; k < bound; k++) {
    const r = tryK(k);
    if (r === null) return null;
    if (r) return k;
  }
  return bound;
}

/** A breadth-first spanning forest: its edges, in the order found. */
export function spanningForest(g: SimpleGraph): [number, number][] {
  const adj = neighbours(g);
  const seen = new Array<boolean>(g.n).fill(false);
  const out: [number, number][] = [];
  for (let s = 0; s < g.n; s++) {
    if (seen[s]) continue;
    seen[s] = true;
    const queue = [s];
    for (let k = 0; k < queue.length; k++) {
      const u = queue[k];
      for (const v of adj[u]) {
        if (seen[v]) continue;
        seen[v] = true;
        out.push([u, v]);
        queue.push(v);
      }
    }
  }
  return out;
}

export const isConnected = (g: SimpleGraph): boolean => g.n === 0 || spanningForest(g).length === g.n - 1;

/**
 * An Euler trail by Hierholzer's method, as its vertices; closed when it ends
 * where it began. None (null) unless the edges all lie in one component and 0
 * or 2 vertices have odd degree.
 */
export function eulerTrail(g: SimpleGraph): { trail: number[]; closed: boolean } | null {
  if (g.edges.length === 0) return null;
  const degree = new Array<number>(g.n).fill(0);
  const incident: number[][] = Array.from({ length: g.n }, () => []);
  g.edges.forEach(([u, v], e) => {
    degree[u]++;
    degree[v]++;
    incident[u].push(e);
    if (u !== v) incident[v].push(e);
  });
  const odd = degree.flatMap((d, v) => (d % 2 ? [v] : []));
  if (odd.length !== 0 && odd.length !== 2) return null;
  const start = odd.length ? odd[0] : g.edges[0][0];
  const used = new Array<boolean>(g.edges.length).fill(false);
  const next = new Array<number>(g.n).fill(0);
  const stack = [start];
  const trail: number[] = [];
  while (stack.length) {
    const u = stack[stack.length - 1];
    while (next[u] < incident[u].length && used[incident[u][next[u]]]) next[u]++;
    if (next[u] === incident[u].length) {
      trail.push(stack.pop()!);
      continue;
    }
    const e = incident[u][next[u]];
    used[e] = true;
    const [a, b] = g.edges[e];
    stack.push(a === u ? b : a);
  }
  // Edges left unused lie in another component: then there is no trail at all.
  if (used.some((x) => !x)) return null;
  trail.reverse();
  return { trail, closed: odd.length === 0 };
}

export const HAMILTON_VERTICES = 24;
export const HAMILTON_STEPS = 3_000_000;

export type HamiltonAnswer =
  | { readonly kind: "cycle" | "path"; readonly order: number[] }
  | { readonly kind: "none" | "undecided" };

/** A Hamiltonian cycle, else a path, by depth-first search; undecided past 24 vertices or 3,000,000 steps. */
export function hamilton(g: SimpleGraph): HamiltonAnswer {
  if (g.n > HAMILTON_VERTICES) return { kind: "undecided" };
  if (g.n === 0) return { kind: "none" };
  const adj = neighbours(g).map((a) => [...new Set(a)].sort((x, y) => x - y));
  let steps = 0;
  const onPath = new Array<boolean>(g.n).fill(false);
  const path: number[] = [];
  const search = (closed: boolean, from: number): boolean | null => {
    const u = path[path.length - 1];
    if (path.length === g.n) return !closed || adj[u].includes(path[0]) || (g.n === 1);
    for (const v of adj[u]) {
      if (onPath[v]) continue;
      if (++steps > HAMILTON_STEPS) return null;
      onPath[v] = true;
      path.push(v);
      const r = search(closed, from);
      if (r !== false) return r;
      path.pop();
      onPath[v] = false;
    }
    return false;
  };
  for (const closed of [true, false]) {
    const starts = closed ? [0] : Array.from({ length: g.n }, (_, i) => i);
    for (const s of starts) {
      onPath.fill(false);
      path.length = 0;
      onPath[s] = true;
      path.push(s);
      const r = search(closed, s);
      if (r === null) return { kind: "undecided" };
      if (r) return { kind: closed ? "cycle" : "path", order: [...path] };
    }
  }
  return { kind: "none" };
}

/** The tree of a Prüfer sequence of labels 1 ... n (n = its length + 2), as edges of labels. */
export function pruferTree(sequence: readonly number[]): [number, number][] {
  const n = sequence.length + 2;
  if (sequence.some((x) => !Number.isInteger(x) || x < 1 || x > n)) {
    throw new FigureError(`a Prüfer sequence of length ${sequence.length} takes labels from 1 to ${n}`);
  }
  const degree = new Array<number>(n + 1).fill(1);
  for (const x of sequence) degree[x]++;
  const edges: [number, number][] = [];
  for (const x of sequence) {
    let leaf = 1;
    while (degree[leaf] !== 1) leaf++;
    edges.push([leaf, x]);
    degree[leaf]--;
    degree[x]--;
  }
  const last = [];
  for (let v = 1; v <= n; v++) if (degree[v] === 1) last.push(v);
  edges.push([last[0], last[1]]);
  return edges;
}

/**
 * A layered drawing of a tree given as children lists: leaves at 0, 1, 2, ...
 * from left to right, a parent at the mean of its first and last child, and
 * depth downwards.
 */
export function treeLayout(children: readonly (readonly number[])[], root = 0): { x: number[]; depth: number[] } {
  const x = new Array<number>(children.length).fill(NaN);
  const depth = new Array<number>(children.length).fill(NaN);
  let leaves = 0;
  // Children are placed before their parent: an explicit stack keeps long paths from overflowing.
  const stack: [number, number, boolean][] = [[root, 0, false]];
  while (stack.length) {
    const [v, d, expanded] = stack.pop()!;
    if (!Number.isNaN(depth[v]) && !expanded) continue;
    depth[v] = d;
    const kids = children[v];
    if (kids.length === 0) {
      x[v] = leaves++;
    } else if (expanded) {
      x[v] = (x[kids[0]] + x[kids[kids.length - 1]]) / 2;
    } else {
      stack.push([v, d, true]);
      for (let k = kids.length - 1; k >= 0; k--) stack.push([kids[k], d + 1, false]);
    }
  }
  return { x, depth };
}
