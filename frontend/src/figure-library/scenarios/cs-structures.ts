/**
 * Data structures step by step: hash tables, binary heaps, binary search
 * trees and union–find forests, each as its array and as a drawing.
 */
import type { Dataset, NamedArgs } from "../../figure-language";
import { expectedProbes } from "../../figure-language";
import { c5, decimal, numberList } from "../build-kit";
import { choice, integer, list, num, pace, ScenarioError, text, yes, yesNo, type Scenario, type ScenarioValues } from "../scenario";
import {
  csList, csLists, csRowView, lcg, nodeComponent, paceSeconds, plainNote, plainText, produce, producerCall, shuffle,
  toneNumber, traceBottom, traceExtent,
} from "./cs-kit";

const frameCount = (ds: Dataset) => (ds.type === "trace" ? ds.frames.length : 1);

// ---------------------------------------------------------------- hash table

const SCHEMES = ["chaining", "linear", "quadratic", "double"] as const;

function hashKeys(v: ScenarioValues): number[] {
  const keys = numberList("keys", text(v, "keys"), { max: 20, example: "10 22 31 4" });
  if (keys.some((k) => !Number.isInteger(k) || k < 0 || k > 999)) throw new ScenarioError('keys must be whole numbers from 0 to 999, as in "10 22 31 4"');
  return keys;
}

/** Inserts the keys: probes of each placed key, collisions, and the keys that found no slot. */
export function hashRun(scheme: string, m: number, keys: readonly number[]): { probes: number[]; collisions: number; unplaced: number[]; placed: number } {
  const probes: number[] = [];
  const unplaced: number[] = [];
  let collisions = 0;
  if (scheme === "chaining") {
    const lengths = new Array<number>(m).fill(0);
    for (const k of keys) {
      if (lengths[k % m]! > 0) collisions++;
      lengths[k % m]!++;
      probes.push(lengths[k % m]!);
    }
    return { probes, collisions, unplaced, placed: keys.length };
  }
  const T: (number | null)[] = new Array<number | null>(m).fill(null);
  const h2 = (k: number) => 1 + (k % (m - 1));
  const probe = (k: number, i: number) =>
    scheme === "linear" ? ((k % m) + i) % m : scheme === "quadratic" ? ((k % m) + i * i) % m : ((k % m) + i * h2(k)) % m;
  for (const k of keys) {
    let done = false;
    for (let i = 0; i < m; i++) {
      const s = probe(k, i);
      if (T[s] === null) {
        T[s] = k;
        probes.push(i + 1);
        done = true;
        break;
      }
      collisions++;
    }
    if (!done) unplaced.push(k);
  }
  return { probes, collisions, unplaced, placed: keys.length - unplaced.length };
}

const hashTable: Scenario = {
  id: "hash_table",
  title: "Hash tables: chaining and open addressing",
  topic: "data structures",
  level: "undergraduate",
  description:
    "Keys inserted one by one into m slots with h(k) = k mod m, by separate chaining, or by open addressing with linear or quadratic probing or double hashing (h₂(k) = 1 + k mod (m − 1)); every probe and collision is a step, and the end gives the load factor, the collisions and the average probes beside what theory expects for random keys.",
  params: [
    choice("scheme", SCHEMES, "linear", "separate chaining, or open addressing with linear probing, quadratic probing or double hashing"),
    integer("m", 11, "the number of slots (a prime spreads keys best)", 2, 16),
    list("keys", "10 22 31 4 15 28 17 88 59", "the keys, inserted in this order (whole numbers to 999, at most 20)"),
    pace(0.6),
  ],
  build(v) {
    const args = [text(v, "scheme"), num(v, "m"), ...hashKeys(v)];
    const ds = produce("hashtable", args);
    const { cells } = traceExtent(ds);
    const view = csRowView([-1.4, cells + 1.6], [traceBottom(ds), 1.2]);
    return [view.line, producerCall("T", "hashtable", args), `s = step(T) animate ${paceSeconds(frameCount(ds), num(v, "pace"))}s`, "array(T, s, 0, 0)"].join("\n");
  },
  facts(v) {
    const scheme = text(v, "scheme");
    const m = num(v, "m");
    const keys = hashKeys(v);
    const run = hashRun(scheme, m, keys);
    const alpha = run.placed / m;
    const mean = run.probes.length ? run.probes.reduce((a, b) => a + b, 0) / run.probes.length : 0;
    const expected = expectedProbes(scheme, alpha);
    return [
      `Load factor α = ${alpha.toFixed(3)}.`,
      `A successful search takes ${mean.toFixed(3)} probes on average; random keys would give ${expected === null ? "no expectation at this load" : expected.toFixed(3)}.`,
      `${run.collisions} collisions.`,
      `Keys that found no slot: ${run.unplaced.length ? run.unplaced.join(", ") : "none"}.`,
    ].join("\n");
  },
};

// --------------------------------------------------------------- binary heap

function heapCall(v: ScenarioValues) {
  const values = numberList("values", text(v, "values"), { max: 15, example: "5 3 8 1" });
  const extracts = Math.min(num(v, "extracts"), values.length);
  const named: NamedArgs = { kind: text(v, "kind"), build: text(v, "build"), extracts };
  const ds = produce("heapops", values, named) as Dataset & { heaps: { values: number[]; tones: (string | null)[] }[] };
  return { values, extracts, named, ds };
}

const binaryHeap: Scenario = {
  id: "binary_heap",
  title: "A binary heap: insert and extract, as a tree and as an array",
  topic: "data structures",
  level: "undergraduate",
  description:
    "A min- or max-heap shown as a tree and as the array that stores it (the children of position i at 2i + 1 and 2i + 2), built by inserting the values one by one with sift-up or by Floyd's heapify from the last parent down, then its root extracted again and again with sift-down; every comparison and swap is a step.",
  params: [
    choice("kind", ["min", "max"], "min", "a min-heap (smallest at the root) or a max-heap"),
    choice("build", ["insert", "heapify"], "insert", "insert the values one by one, or heapify them all at once (Floyd's method)"),
    list("values", "5 3 8 1 9 2 7 6 4", "the values (at most 15)"),
    integer("extracts", 3, "how many times to extract the root afterwards", 0, 15),
    pace(0.7),
  ],
  build(v) {
    const { values, extracts, named, ds } = heapCall(v);
    const n = values.length;
    const D = Math.floor(Math.log2(n));
    const w = Math.max(n, 7);
    const nx: number[] = [];
    const ny: number[] = [];
    for (let e = 0; e < n; e++) {
      const t = Math.floor(Math.log2(e + 1));
      nx.push(((e - (2 ** t - 1) + 0.5) * w) / 2 ** t);
      ny.push(1.3 + 1.25 * (D - t));
    }
    const view = csRowView([-1.4, w + 0.6], [extracts > 0 ? -4.3 : -1.7, 1.3 + 1.25 * D + 1.3], 560);
    const whole = values.every(Number.isInteger);
    return [
      view.line,
      producerCall("T", "heapops", values, named),
      `s = step(T) animate ${paceSeconds(ds.heaps.length, num(v, "pace"))}s`,
      "f = floor(s)",
      `nx = ${csList(nx)}`,
      `ny = ${csList(ny)}`,
      `hv = ${csLists(ds.heaps.map((h) => h.values))}`,
      `ht = ${csLists(ds.heaps.map((h) => h.tones.map(toneNumber)))}`,
      ...nodeComponent(0.36),
      "array(T, s, 0, 0)",
      "for i in range(1, len(hv[f])):",
      "  segment(point(nx[i], ny[i]), point(nx[floor((i - 1) / 2)], ny[floor((i - 1) / 2)])) muted",
      "for i in range(0, len(hv[f])):",
      "  node(point(nx[i], ny[i]), ht[f][i])",
      `  label(point(nx[i], ny[i]), "#{hv[f][i]:${whole ? 0 : 2}}") at=center`,
    ].join("\n");
  },
  facts(v) {
    const { ds } = heapCall(v);
    const last = ds.heaps[ds.heaps.length - 1]!.values;
    const extracted = ds.type === "trace" && ds.frames[ds.frames.length - 1]!.rows[1]?.cells.map(String);
    const note = ds.type === "trace" ? (ds.frames[ds.frames.length - 1]!.note ?? "") : "";
    const counts = /(\d+) swaps, (\d+) comparisons/.exec(note);
    return `Final heap array [${last.map(decimal).join(", ")}]; extracted ${extracted && extracted.length ? extracted.join(", ") : "nothing"}; ${counts?.[1] ?? 0} swaps, ${counts?.[2] ?? 0} comparisons.`;
  },
};

// -------------------------------------------------------- binary search tree

const ORDERS = ["custom", "random", "sorted", "reverse", "balanced", "zigzag"] as const;

/** Medians first: the middle key, then the middles of the two halves, breadth first. */
function mediansFirst(n: number): number[] {
  const out: number[] = [];
  const queue: [number, number][] = [[1, n]];
  while (queue.length) {
    const [lo, hi] = queue.shift()!;
    if (lo > hi) continue;
    const mid = Math.floor((lo + hi) / 2);
    out.push(mid);
    queue.push([lo, mid - 1], [mid + 1, hi]);
  }
  return out;
}

export function bstKeys(order: string, n: number, seed: number, custom: string): number[] {
  const keys = Array.from({ length: n }, (_, i) => i + 1);
  switch (order) {
    case "random":
      return shuffle(keys, seed);
    case "sorted":
      return keys;
    case "reverse":
      return keys.reverse();
    case "balanced":
      return mediansFirst(n);
    case "zigzag":
      return keys.map((_, i) => (i % 2 === 0 ? 1 + i / 2 : n - (i - 1) / 2));
    default:
      return numberList("keys", custom, { max: 15, example: "8 3 10 1" });
  }
}

interface BstVersion {
  key: number;
  left: BstVersion | null;
  right: BstVersion | null;
}

function bstCall(v: ScenarioValues) {
  const keys = bstKeys(text(v, "order"), num(v, "n"), num(v, "seed"), text(v, "keys"));
  const del = plainText(text(v, "delete"));
  const named: NamedArgs = del === "" ? {} : { delete: del };
  const ds = produce("bst", keys, named) as Dataset & { versions: (BstVersion | null)[]; current: (number | null)[]; paths: number[][] };
  return { keys, named, ds };
}

const binarySearchTree: Scenario = {
  id: "binary_search_tree",
  title: "A binary search tree: insertion order decides its height",
  topic: "data structures",
  level: "undergraduate",
  description:
    "Keys inserted into a binary search tree one at a time, each walking down from the root to its leaf, then some deleted (a key with two children gives its place to its in-order successor). Sorted keys make a path, medians first the shortest tree; the height and the average cost of a successful search are set against ⌈log₂(n + 1)⌉ − 1.",
  params: [
    choice("order", ORDERS, "custom", "the keys given below, or 1 to n shuffled, sorted, reversed, medians first, or alternating ends"),
    list("keys", "8 3 10 1 6 14 4 7 13", "custom: the keys in insertion order (different numbers, at most 15)"),
    integer("n", 12, "for the other orders: insert the keys 1 to n", 2, 15),
    integer("seed", 1, "random: which shuffle", 1, 99),
    list("delete", "", "keys to delete afterwards, in order (blank for none)"),
    pace(0.6),
  ],
  build(v) {
    const { keys, named, ds } = bstCall(v);
    const n = keys.length;
    const index = new Map(keys.map((k, i) => [k, i]));
    const X: number[][] = [];
    const Y: number[][] = [];
    const P: number[][] = [];
    const S: number[][] = [];
    let depthMax = 0;
    ds.versions.forEach((root, f) => {
      const x = new Array<number>(n).fill(0);
      const y = new Array<number>(n).fill(0);
      const p = new Array<number>(n).fill(-2);
      const t = new Array<number>(n).fill(0);
      let rank = 0;
      const walk = (node: BstVersion | null, depth: number, parent: number) => {
        if (!node) return;
        walk(node.left, depth + 1, index.get(node.key)!);
        const i = index.get(node.key)!;
        x[i] = rank++;
        y[i] = depth;
        p[i] = parent;
        depthMax = Math.max(depthMax, depth);
        walk(node.right, depth + 1, i);
      };
      walk(root, 0, -1);
      for (const k of ds.paths[f] ?? []) if (index.has(k)) t[index.get(k)!] = 3;
      const cur = ds.current[f];
      if (cur !== null && cur !== undefined && index.has(cur)) t[index.get(cur)!] = 1;
      X.push(x);
      Y.push(y);
      P.push(p);
      S.push(t);
    });
    const { slots } = traceExtent(ds);
    const width = Math.max(n, 7) * 1.05;
    const top = 1.6 + 1.2 * depthMax + 1.3;
    const view = csRowView([-1.4, Math.max(width, n) + 1.6], [-2.9 * slots - 2.6, top]);
    // Node k of a frame sits at its in-order rank across and its depth down, above the arrays.
    return [
      view.line,
      producerCall("T", "bst", keys, named),
      `s = step(T) animate ${paceSeconds(frameCount(ds), num(v, "pace"))}s`,
      "f = floor(s)",
      `K = ${csList(keys)}`,
      `BX = ${csLists(X)}`,
      `BY = ${csLists(Y)}`,
      `BP = ${csLists(P)}`,
      `BT = ${csLists(S)}`,
      `u = ${c5(width / Math.max(n, 1))}`,
      `top = ${c5(top - 1.1)}`,
      ...nodeComponent(0.36),
      "array(T, s, 0, 0)",
      `for i in range(0, ${n}):`,
      "  segment(point(u * (BX[f][i] + 0.5), top - 1.2 * BY[f][i]), point(u * (BX[f][max(BP[f][i], 0)] + 0.5), top - 1.2 * BY[f][max(BP[f][i], 0)])) muted when BP[f][i] >= 0",
      `for i in range(0, ${n}):`,
      "  node(point(u * (BX[f][i] + 0.5), top - 1.2 * BY[f][i]), BT[f][i]) when BP[f][i] > -2",
      `  label(point(u * (BX[f][i] + 0.5), top - 1.2 * BY[f][i]), "#{K[i]:${keys.every(Number.isInteger) ? 0 : 2}}") at=center when BP[f][i] > -2`,
    ].join("\n");
  },
  facts(v) {
    const { keys, ds } = bstCall(v);
    const root = ds.versions[ds.versions.length - 1] ?? null;
    let height = -1;
    let total = 0;
    let count = 0;
    const walk = (node: BstVersion | null, depth: number) => {
      if (!node) return;
      height = Math.max(height, depth);
      total += depth + 1;
      count++;
      walk(node.left, depth + 1);
      walk(node.right, depth + 1);
    };
    walk(root, 0);
    return [
      `Keys in insertion order: ${keys.map(decimal).join(", ")}.`,
      count === 0 ? "The tree is empty." : `Final height ${height}; a successful search makes ${(total / count).toFixed(3)} comparisons on average.`,
    ].join("\n");
  },
};

// ---------------------------------------------------------------- union–find

/** The operations of a preset: pairs then pairs of pairs, a chain, or random unions from the seed. */
export function unionOperations(kind: string, n: number, seed: number, custom: string): string {
  if (kind === "custom") return plainText(custom);
  const ops: string[] = [];
  if (kind === "pairs") {
    for (let step = 1; step < n; step *= 2) for (let a = 0; a + step < n; a += 2 * step) ops.push(`${a}-${a + step}`);
    ops.push(`?${n - 1}`);
  } else if (kind === "chain") {
    for (let a = 0; a + 1 < n; a++) ops.push(`${a}-${a + 1}`);
    ops.push("?0");
  } else {
    const g = lcg(seed);
    const count = Math.min(24, n + 2);
    for (let k = 0; k < count; k++) {
      const a = Math.floor(g.next() * n);
      if (k % 4 === 3) ops.push(`?${a}`);
      else ops.push(`${a}-${Math.floor(g.next() * n)}`);
    }
  }
  return ops.slice(0, 24).join(", ");
}

function unionCall(v: ScenarioValues) {
  const n = num(v, "n");
  const ops = unionOperations(text(v, "operations"), n, num(v, "seed"), text(v, "custom"));
  const named: NamedArgs = { rank: yes(v, "rank") ? 1 : 0, compression: text(v, "compression") };
  const ds = produce("unionfind", [n, ops], named) as Dataset & { forests: { x: number[]; depth: number[] }[] };
  return { n, ops, named, ds };
}

const unionFind: Scenario = {
  id: "union_find",
  title: "Union–find: union by rank and path compression",
  topic: "data structures",
  level: "undergraduate",
  description:
    "A disjoint-set forest and its parent array step by step: a find climbs from an element to its root, a union links two roots (the lower rank under the higher, or plainly the first under the second), and a find compresses the path it climbed or halves it; the links climbed are counted. The operations come in pairs then pairs of pairs, as a chain, at random from a seed, or as your own list.",
  params: [
    integer("n", 8, "the number of elements", 2, 12),
    choice("operations", ["pairs", "chain", "random", "custom"], "pairs", "unions in pairs then pairs of pairs, a chain 0-1, 1-2, …, random unions, or your own"),
    list("custom", "0-1, 2-3, 1-3, 4-5, 3-5, ?0", "custom: unions like 0-1 and finds like ?3, in order (at most 24)"),
    yesNo("rank", "yes", "union by rank (off: the first root goes under the second)"),
    choice("compression", ["full", "halving", "none"], "full", "what a find does to the path it climbs"),
    integer("seed", 1, "random: which unions", 1, 99),
    pace(0.8),
  ],
  build(v) {
    const { n, ops, named, ds } = unionCall(v);
    const parents = ds.type === "trace" ? ds.frames.map((fr) => fr.rows[0]!.cells.map(Number)) : [];
    const tonesOf = ds.type === "trace" ? ds.frames.map((fr) => fr.rows[0]!.tones.map(toneNumber)) : [];
    const depth = Math.max(1, ...ds.forests.flatMap((fo) => fo.depth));
    const { slots } = traceExtent(ds);
    const top = 1.6 + 1.25 * depth + 1.3;
    const view = csRowView([-1.4, Math.max(n, 8) + 1.6], [-2.9 * slots - 2.6, top]);
    const u = Math.max(n, 8) / Math.max(n, 1);
    return [
      view.line,
      producerCall("T", "unionfind", [n, ops], named),
      `s = step(T) animate ${paceSeconds(frameCount(ds), num(v, "pace"))}s`,
      "f = floor(s)",
      `FX = ${csLists(ds.forests.map((fo) => fo.x))}`,
      `FD = ${csLists(ds.forests.map((fo) => fo.depth))}`,
      `FP = ${csLists(parents)}`,
      `FT = ${csLists(tonesOf)}`,
      `u = ${c5(u)}`,
      `top = ${c5(top - 1.1)}`,
      ...nodeComponent(0.34),
      "array(T, s, 0, 0)",
      `for i in range(0, ${n}):`,
      "  vector(point(u * (FX[f][i] + 0.5), top - 1.25 * FD[f][i] + 0.36), point(u * (FX[f][FP[f][i]] + 0.5), top - 1.25 * FD[f][FP[f][i]] - 0.36)) muted when FP[f][i] != i",
      `for i in range(0, ${n}):`,
      "  node(point(u * (FX[f][i] + 0.5), top - 1.25 * FD[f][i]), FT[f][i])",
      '  label(point(u * (FX[f][i] + 0.5), top - 1.25 * FD[f][i]), "#{i:0}") at=center',
    ].join("\n");
  },
  facts(v) {
    const { ds } = unionCall(v);
    if (ds.type !== "trace") return "";
    const last = ds.frames[ds.frames.length - 1]!;
    return `Final parent array [${last.rows[0]!.cells.join(", ")}].\n${plainNote(last.note ?? "")}`;
  },
};

export const CS_STRUCTURE_SCENARIOS: readonly Scenario[] = [hashTable, binaryHeap, binarySearchTree, unionFind];
