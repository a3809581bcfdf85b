/**
 * Algorithms played step by step: sorts, binary search, merge sort's calls,
 * recursion trees, dynamic programs, string matching, recursive calls,
 * graph algorithms, and how fast functions grow.
 */
import type { Dataset, NamedArgs } from "../../figure-language";
import { c5, decimal, numberList, type Range } from "../build-kit";
import { threeDigits } from "../normalise";
import {
  choice, expr, integer, list, num, number, pace, ScenarioError, text, yes, yesNo,
  type Scenario, type ScenarioValues,
} from "../scenario";
import { realFormula } from "../../figure-language";
import {
  csList, csLists, csRowView, lastNote, nodeComponent, paceSeconds, plainNote, plainText, produce, producerCall,
  traceBottom, traceExtent,
} from "./cs-kit";

const steps = (ds: Dataset): number =>
  ds.type === "tree" ? ds.frames : ds.type === "trace" || ds.type === "grid" || ds.type === "points" ? ds.frames.length : 1;

/** A stepped trace drawn by the array mark: its view, its call, the step slider. */
function steppedTrace(call: string, ds: Dataset, seconds: string, extra: { width?: number; cap?: number } = {}): string[] {
  const { cells } = traceExtent(ds);
  const view = csRowView([-1.4, Math.max(cells, extra.width ?? 0) + 1.6], [traceBottom(ds), 1.2], extra.cap);
  return [view.line, call, `s = step(T) animate ${seconds}s`, "array(T, s, 0, 0)"];
}

// ------------------------------------------------------------------ sorting

const SORTS = [
  "mergesort", "insertionsort", "selectionsort", "bubblesort", "quicksort_lomuto", "quicksort_hoare", "heapsort",
  "shellsort", "countingsort",
] as const;

const SORT_BOTTOM: Record<string, number> = { mergesort: -5.3, insertionsort: -4.2, countingsort: -7.9 };

const sortingTrace: Scenario = {
  id: "sorting_trace",
  title: "A sorting algorithm, step by step",
  topic: "algorithms",
  level: "undergraduate",
  description:
    "One of nine sorts run on a list of numbers, every comparison, swap and move a step of its own, played by a step slider: merge sort, insertion, selection and bubble sort, quicksort with Lomuto's or Hoare's partition, heapsort, Shell's sort and counting sort; the last step counts the comparisons and swaps.",
  params: [
    choice("algorithm", SORTS, "mergesort", "which sort (counting sort takes whole numbers from 0 to 20)"),
    list("values", "5 2 4 7 1 3 2 6", "the numbers to sort (at most 16)"),
  ],
  build(v) {
    const algorithm = text(v, "algorithm");
    const values = numberList("values", text(v, "values"));
    produce(algorithm, values);
    const n = values.length;
    const cells = algorithm === "countingsort" ? Math.max(n, Math.max(...values) + 1) : n;
    const view = csRowView([-1.4, cells + 1.6], [SORT_BOTTOM[algorithm] ?? -2.6, 1.2]);
    return [
      view.line,
      `T = ${algorithm}(${values.map(c5).join(", ")})`,
      `s = step(T) animate ${Math.max(10, Math.round(5 * n))}s`,
      "array(T, s, 0, 0)",
    ].join("\n");
  },
};

const binarySearch: Scenario = {
  id: "binary_search",
  title: "Binary search",
  topic: "algorithms",
  level: "undergraduate",
  description:
    "Binary search for a target in a sorted list: the range left to search halves at each step as the middle element is compared with the target, until the target is found or the range is empty.",
  params: [
    list("values", "1 3 4 7 9 11 15 18 21 30", "the sorted numbers (at most 16)"),
    number("target", 18, "the number to look for"),
  ],
  build(v) {
    const values = numberList("values", text(v, "values"), { example: "1 3 4 7" });
    const args = [num(v, "target"), ...values];
    const ds = produce("binarysearch", args);
    return steppedTrace(`T = binarysearch(${args.map(c5).join(", ")})`, ds, decimal(Math.max(4, 1.2 * steps(ds)))).join("\n");
  },
};

// ---------------------------------------------------------------- trees

/** A tree mark's view: 680 pixels wide, as tall as its depth asks, no taller than 560. */
function treeView(leaves: number, depth: number, levels: boolean): { line: string } {
  const width = Math.max(6, leaves * (levels ? 1.6 : 1.1));
  const height = Math.min(width * 0.82, Math.max(3.5, 1.3 * (depth + 1.5)));
  return csRowView([0, width], [0, height], 560);
}

function treeShape(ds: Dataset): { leaves: number; depth: number } {
  if (ds.type !== "tree") return { leaves: 1, depth: 0 };
  let leaves = 0;
  let depth = 0;
  const walk = (node: { children: readonly unknown[] }, d: number) => {
    depth = Math.max(depth, d);
    if (node.children.length === 0) leaves++;
    for (const c of node.children) walk(c as { children: readonly unknown[] }, d + 1);
  };
  walk(ds.root, 0);
  return { leaves, depth };
}

const mergeSortCalls: Scenario = {
  id: "merge_sort_calls",
  title: "The calls of merge sort",
  topic: "algorithms",
  level: "undergraduate",
  description:
    "The tree of merge sort's recursive calls on a list: the list is split in halves top-down until single numbers remain, then the sorted runs come back up, merged pairwise, level by level.",
  params: [list("values", "5 2 4 7 1 3 2 6", "the numbers to sort (at most 16)")],
  build(v) {
    const values = numberList("values", text(v, "values"));
    const ds = produce("mergetree", values);
    const { leaves, depth } = treeShape(ds);
    return [
      treeView(leaves * 1.3, depth, false).line,
      `T = mergetree(${values.map(c5).join(", ")})`,
      `s = step(T) animate ${decimal(Math.max(6, 1.5 * steps(ds)))}s`,
      "tree(T, s)",
    ].join("\n");
  },
};

/** n rounded down to a power of b whose tree has at most 256 leaves. */
export function recursionSize(a: number, b: number, n: number): { n: number; levels: number } {
  let levels = 0;
  let size = 1;
  while (size * b <= n && a ** (levels + 1) <= 256) {
    size *= b;
    levels++;
  }
  return { n: size, levels };
}

const recursionTree: Scenario = {
  id: "recursion_tree",
  title: "Recursion tree of a divide-and-conquer recurrence",
  topic: "algorithms",
  level: "undergraduate",
  description:
    "The recursion tree of T(n) = a T(n/b) + n^c: each level's subproblems with their sizes and the work of the level written beside it, the total over all levels, and the case of the master theorem that applies (the leaves, every level alike, or the root dominating). The size is rounded down to a power of b and to at most 256 leaves.",
  params: [
    integer("a", 2, "number of subproblems", 1, 6),
    integer("b", 2, "each subproblem has size n/b", 2, 6),
    integer("n", 16, "the size at the root: rounded down to a power of b, and to at most 256 leaves", 1, 4096),
    number("c", 1, "the work outside the calls is n^c", 0, 3),
    choice("labels", ["numbers", "symbols"], "numbers", "sizes as numbers (16, 8, …) or symbols (n, n/2, …)"),
  ],
  build(v) {
    const a = num(v, "a");
    const b = num(v, "b");
    const { n, levels } = recursionSize(a, b, num(v, "n"));
    const c = num(v, "c");
    const named = { c, symbolic: text(v, "labels") === "symbols" ? 1 : 0 };
    const ds = produce("rectree", [a, b, n], named);
    const { leaves } = treeShape(ds);
    return [
      treeView(Math.max(leaves, 4) * 1.2, levels + 1, true).line,
      producerCall("T", "rectree", [a, b, n], named),
      `s = step(T) animate ${decimal(Math.max(5, 1.5 * steps(ds)))}s`,
      "tree(T, s)",
    ].join("\n");
  },
};

const FUNCTIONS = ["fibonacci", "binomial", "hanoi", "fast_power"] as const;

/** The argument a call tree can draw: Fibonacci to 7 (14 remembered), C(n, k) to 7, Hanoi to 5 discs, powers to 1000. */
export function callArguments(fn: string, n: number, k: number, memo: boolean): { n: number; k: number } {
  switch (fn) {
    case "fibonacci":
      return { n: Math.min(n, memo ? 14 : 7), k: 0 };
    case "binomial": {
      const m = Math.min(n, 7);
      return { n: m, k: Math.min(k, m) };
    }
    case "hanoi":
      return { n: Math.max(1, Math.min(n, 5)), k: 0 };
    default:
      return { n: Math.min(n, 1000), k: 0 };
  }
}

function callTreeCall(v: ScenarioValues) {
  const fn = text(v, "function");
  const memo = yes(v, "memo");
  const { n, k } = callArguments(fn, num(v, "n"), num(v, "k"), memo);
  const named = { k, memo: memo ? 1 : 0, counts: yes(v, "counts") ? 1 : 0 };
  return { fn, n, k, memo, named, ds: produce("calltree", [fn, n], named) };
}

const recursionCallTree: Scenario = {
  id: "recursion_call_tree",
  title: "The tree of recursive calls, with and without memoisation",
  topic: "algorithms",
  level: "undergraduate",
  description:
    "Every call of a recursive function as a tree, each call appearing when it is made and showing its value when it returns: Fibonacci numbers (exponentially many calls; with memoisation 2n − 1), the binomial coefficient by Pascal's rule, the towers of Hanoi and fast powering by halving, with the calls counted per depth and in all. n is limited to 7 for Fibonacci (14 with memoisation), 7 for the binomial coefficient, 5 discs for Hanoi and 1000 for powering.",
  params: [
    choice("function", FUNCTIONS, "fibonacci", "Fibonacci numbers, binomial coefficients C(n, k), the towers of Hanoi, or xⁿ by halving"),
    integer("n", 5, "the argument (Fibonacci up to 7, or 14 with memoisation; C(n, k) up to 7; Hanoi up to 5 discs; xⁿ up to 1000)", 0, 1000),
    integer("k", 2, "binomial: k in C(n, k)", 0, 7),
    yesNo("memo", "no", "memoisation: remember each value the first time it is computed"),
    yesNo("counts", "yes", "the number of calls at each depth, beside the tree"),
    pace(0.5),
  ],
  build(v) {
    const { fn, n, named, ds } = callTreeCall(v);
    const { leaves, depth } = treeShape(ds);
    return [
      treeView(Math.max(leaves, 3) * 1.5, depth, yes(v, "counts")).line,
      producerCall("T", "calltree", [fn, n], named),
      `s = step(T) animate ${paceSeconds(steps(ds), num(v, "pace"))}s`,
      "tree(T, s)",
    ].join("\n");
  },
  facts(v) {
    const { fn, n, k, memo, ds } = callTreeCall(v);
    const calls = ds.type === "tree" ? countCalls(ds.root) : 0;
    const call = fn === "binomial" ? `C(${n}, ${k})` : fn === "hanoi" ? `hanoi(${n})` : fn === "fast_power" ? `x^${n}` : `F(${n})`;
    const value = ds.type === "tree" ? plainNote(ds.root.note ?? "") : "";
    const closing = ds.type === "tree" && ds.levels?.length ? plainNote(ds.levels[ds.levels.length - 1]!.label) : "";
    return [
      `${call}${value ? ` = ${value}` : ""}.`,
      `${calls} calls in the tree; memoisation ${memo ? "on" : "off"}.`,
      ...(closing ? [closing] : []),
    ].join("\n");
  },
};

function countCalls(node: { children: readonly unknown[] }): number {
  let n = 1;
  for (const c of node.children) n += countCalls(c as { children: readonly unknown[] });
  return n;
}

// ------------------------------------------------------ dynamic programming

const PROBLEMS = ["lcs", "edit", "knapsack", "coins"] as const;

const WORD = /^[A-Za-z0-9]+$/;

function dpCall(v: ScenarioValues): { args: string[]; named: NamedArgs } {
  const problem = text(v, "problem");
  if (problem === "lcs" || problem === "edit") {
    const a = text(v, "a").replace(/\s+/g, "");
    const b = text(v, "b").replace(/\s+/g, "");
    for (const [name, w] of [["a", a], ["b", b]] as const) {
      if (!WORD.test(w)) throw new ScenarioError(`${name} must be letters and digits, as in "ABCBDAB"`);
      if (w.length > 10) throw new ScenarioError(`${name} takes at most 10 letters and digits`);
    }
    return { args: [problem, a, b], named: {} };
  }
  if (problem === "knapsack") {
    const weights = numberList("weights", text(v, "weights"), { max: 8, example: "1 3 4 5" });
    const values = numberList("values", text(v, "values"), { max: 8, example: "1 4 5 7" });
    return { args: [problem, weights.join(" "), values.join(" ")], named: { capacity: num(v, "capacity") } };
  }
  const coins = numberList("coins", text(v, "coins"), { max: 6, example: "1 3 4" });
  return { args: [problem, coins.join(" "), ""], named: { amount: num(v, "amount") } };
}

const dynamicProgramming: Scenario = {
  id: "dynamic_programming",
  title: "Dynamic programming: a table filled cell by cell",
  topic: "algorithms",
  level: "undergraduate",
  description:
    "The table of a dynamic program filled cell by cell, the cells it reads shaded with an arrow from the one chosen, and the answer traced back from the corner: the longest common subsequence of two strings, their edit distance, the 0/1 knapsack, or the fewest coins for an amount beside the greedy choice.",
  params: [
    choice("problem", PROBLEMS, "lcs", "longest common subsequence, edit distance, 0/1 knapsack, or fewest coins"),
    list("a", "ABCBDAB", "subsequence and edit distance: the first string (letters and digits, at most 10)"),
    list("b", "BDCABA", "subsequence and edit distance: the second string"),
    list("weights", "1 3 4 5", "knapsack: the items' weights (whole numbers from 1 to 15, at most 8 items)"),
    list("values", "1 4 5 7", "knapsack: the items' values, one for each weight"),
    integer("capacity", 7, "knapsack: the weight the sack can hold", 1, 15),
    list("coins", "1 3 4", "coins: the kinds of coin (whole numbers, at most 6 kinds)"),
    integer("amount", 6, "coins: the amount to make", 1, 20),
    yesNo("arrows", "yes", "an arrow from the cell each value came from"),
    pace(0.5),
  ],
  build(v) {
    const { args, named } = dpCall(v);
    const ds = produce("dptable", args, named);
    const lines = steppedTrace(producerCall("T", "dptable", args, named), ds, paceSeconds(steps(ds), num(v, "pace")));
    const arrows = (ds as Dataset & { arrows?: { from: readonly [number, number]; to: readonly [number, number] }[][] }).arrows;
    if (yes(v, "arrows") && arrows && ds.type === "trace") {
      const noted = ds.frames[0]!.rows.some((r) => r.label !== undefined && r.line !== 0);
      const top = (i: number) => (noted ? -2.9 * (i + 1) : -(i + 1));
      const centre = ([i, j]: readonly [number, number]) => [j + 1.5, top(i) - 0.5];
      const perFrame = arrows.map((frame) =>
        frame.map((a) => {
          const [x0, y0] = centre(a.from);
          const [x1, y1] = centre(a.to);
          const d = Math.hypot(x1 - x0, y1 - y0) || 1;
          const k = 0.3 / d;
          return [x0 + (x1 - x0) * k, y0 + (y1 - y0) * k, x1 - (x1 - x0) * k, y1 - (y1 - y0) * k];
        }),
      );
      lines.push(
        `AR = ${csLists(perFrame.map((f) => f.flat()))}`,
        "f = floor(s + 0.000000001)",
        "for k in range(0, len(AR[f]) / 4):",
        "  vector(point(AR[f][4 * k], AR[f][4 * k + 1]), point(AR[f][4 * k + 2], AR[f][4 * k + 3])) purple width=1.5",
      );
    }
    return lines.join("\n");
  },
  facts(v) {
    const { args, named } = dpCall(v);
    return plainNote(lastNote(produce("dptable", args, named)));
  },
};

// --------------------------------------------------------- string matching

function matchCall(v: ScenarioValues) {
  const t = text(v, "text").replace(/\s+/g, "");
  const p = text(v, "pattern").replace(/\s+/g, "");
  if (!WORD.test(t)) throw new ScenarioError('text must be letters and digits, as in "ABABDABACD"');
  if (t.length > 24) throw new ScenarioError("text takes at most 24 letters and digits");
  if (!WORD.test(p)) throw new ScenarioError('pattern must be letters and digits, as in "ABABC"');
  if (p.length > 10) throw new ScenarioError("pattern takes at most 10 letters and digits");
  const args = [text(v, "method"), t, p];
  const named = { q: num(v, "modulus") };
  return { args, named, text: t, pattern: p };
}

/** Every shift where the pattern occurs, and Knuth–Morris–Pratt's failure table π, worked out directly. */
export function matchFacts(t: string, p: string): { shifts: number[]; pi: number[] } {
  const pi = new Array<number>(p.length).fill(0);
  for (let i = 1, k = 0; i < p.length; i++) {
    while (k > 0 && p[i] !== p[k]) k = pi[k - 1]!;
    if (p[i] === p[k]) k++;
    pi[i] = k;
  }
  const shifts: number[] = [];
  for (let s = 0; s + p.length <= t.length; s++) if (t.startsWith(p, s)) shifts.push(s);
  return { shifts, pi };
}

const stringMatching: Scenario = {
  id: "string_matching",
  title: "String matching: naive, Knuth–Morris–Pratt, Rabin–Karp",
  topic: "algorithms",
  level: "undergraduate",
  description:
    "Every occurrence of a pattern in a text found comparison by comparison: the naive method tries every shift, Knuth–Morris–Pratt first builds its failure table and never moves back in the text, Rabin–Karp compares rolling hashes mod q and checks letters only where they agree (a small q gives spurious hits); the comparisons are counted.",
  params: [
    choice("method", ["naive", "kmp", "rabin_karp"], "kmp", "how to search"),
    list("text", "ABABDABACDABABCABAB", "the text (letters and digits, at most 24)"),
    list("pattern", "ABABCABAB", "the pattern to find (at most 10)"),
    integer("modulus", 13, "Rabin–Karp: the modulus q of the hash; a small q gives spurious hits", 2, 997),
    pace(0.5),
  ],
  build(v) {
    const { args, named } = matchCall(v);
    const ds = produce("strmatch", args, named);
    return steppedTrace(producerCall("T", "strmatch", args, named), ds, paceSeconds(steps(ds), num(v, "pace"))).join("\n");
  },
  facts(v) {
    const { args, named, text: t, pattern: p } = matchCall(v);
    const method = args[0] as string;
    // The shifts and π worked out here; the comparisons as the figure counts them, from its last step.
    const { shifts, pi } = matchFacts(t, p);
    const note = lastNote(produce("strmatch", args, named));
    const comparisons = /(\d+) letter comparisons?/.exec(note)?.[1] ?? "0";
    const spurious = /(\d+) spurious hits?/.exec(note)?.[1];
    const lines = [
      `Matches at shifts ${shifts.length ? shifts.join(", ") : "none"}.`,
      `${comparisons} letter comparisons${spurious === undefined ? "" : `, ${spurious} spurious hits`}.`,
    ];
    if (method === "kmp") lines.push(`Failure table π = [${pi.join(", ")}].`);
    return lines.join("\n");
  },
};

// -------------------------------------------------------- graph algorithms

const GRAPH_ALGORITHMS = ["bfs", "dfs", "dijkstra", "bellman_ford", "prim", "kruskal", "topological"] as const;
const GRAPHS = ["auto", "mst", "dijkstra", "bellman_ford", "negative_cycle", "grid", "dag", "cyclic", "custom"] as const;
const AUTO_GRAPH: Record<string, string> = {
  bfs: "grid", dfs: "dag", dijkstra: "dijkstra", bellman_ford: "bellman_ford", prim: "mst", kruskal: "mst", topological: "dag",
};
const DIRECTED_PRESETS = new Set(["dijkstra", "bellman_ford", "negative_cycle", "dag", "cyclic"]);

interface GraphRun {
  readonly type: "trace";
  readonly frames: readonly { rows: readonly { cells: readonly unknown[] }[] }[];
  readonly vertices: readonly { name: string; x: number; y: number }[];
  readonly edges: readonly { from: number; to: number; weight: number }[];
  readonly directed: boolean;
  readonly vertexStates: readonly (readonly string[])[];
  readonly edgeStates: readonly (readonly string[])[];
  readonly answer: string;
  readonly detail: string;
}

function graphCall(v: ScenarioValues) {
  const algorithm = text(v, "algorithm");
  const chosen = text(v, "graph");
  const name = chosen === "auto" ? AUTO_GRAPH[algorithm]! : chosen;
  let edges = name === "custom" ? plainText(text(v, "edges")) : name;
  const tree = algorithm === "prim" || algorithm === "kruskal";
  let ignored = false;
  let positions: GraphRun["vertices"] | undefined;
  if (tree) {
    const directed = name === "custom" ? edges.includes(">") : DIRECTED_PRESETS.has(name);
    if (directed) {
      ignored = true;
      if (name !== "custom") {
        const preset = produce("graphrun", ["bfs", name]) as unknown as GraphRun;
        positions = preset.vertices;
        edges = preset.edges.map((e) => `${preset.vertices[e.from]!.name}-${preset.vertices[e.to]!.name}:${e.weight}`).join(", ");
      } else {
        edges = edges.replace(/>/g, "-");
      }
    }
  }
  const source = plainText(text(v, "source"));
  const named: NamedArgs = source === "" ? {} : { source };
  let refused: string | undefined;
  let ds: GraphRun;
  try {
    ds = produce("graphrun", [algorithm, edges], named) as unknown as GraphRun;
  } catch (err) {
    // A classic graph the algorithm cannot run on (Dijkstra with negative weights) is drawn with the reason.
    if (name === "custom") throw err;
    refused = (err as Error).message;
    ds = produce("graphrun", ["bfs", edges], named) as unknown as GraphRun;
  }
  return { algorithm, edges, named, ds, ignored, refused, positions: positions ?? ds.vertices };
}

const IGNORED = "A spanning tree ignores directions: the edges are taken both ways.";

const VERTEX_TONE: Record<string, number> = { unseen: 0, seen: 3, active: 1, done: 5, cycle: 8 };
const EDGE_TONE: Record<string, number> = { plain: 0, active: 1, tree: 2, back: 3, other: 4, skipped: 5 };

const graphAlgorithms: Scenario = {
  id: "graph_algorithms",
  title: "Graph algorithms step by step: BFS, DFS, Dijkstra, Bellman–Ford, Prim, Kruskal, topological sort",
  topic: "algorithms",
  level: "undergraduate",
  description:
    "A graph algorithm stepped on a classic graph (the textbook's shortest-path and spanning-tree examples, a grid, a graph with or without cycles) or an edge list: breadth-first and depth-first search (discovery and finish times, back edges), Dijkstra, Bellman–Ford (negative weights and cycles), Prim, Kruskal and Kahn's topological sort, with the frontier, distances or keys and the growing tree. With the graph on auto, BFS takes the grid, DFS and the topological sort the graph without cycles, Prim and Kruskal the spanning-tree example; a spanning tree ignores directions, with a note saying so.",
  params: [
    choice("algorithm", GRAPH_ALGORITHMS, "dijkstra", "which algorithm"),
    choice("graph", GRAPHS, "auto", "the graph: auto picks the algorithm's classic one"),
    list("edges", "A-B:4, A-C:2, B-C:5, B-D:10, C-E:3, E-D:4, D-F:11", "custom: edges like A-B:4 (undirected) or A>B:4 (directed), weights after the colon"),
    list("source", "", "where to start (blank for the graph's usual start)"),
    yesNo("weights", "yes", "write the weights on the edges"),
    pace(0.9),
  ],
  build(v) {
    const { algorithm, edges, named, ds: run, ignored, refused, positions } = graphCall(v);
    const ds: GraphRun = refused
      ? { ...run, frames: [run.frames[0]!], vertexStates: [run.vertexStates[0]!], edgeStates: [run.edgeStates[0]!] }
      : run;
    const { cells } = traceExtent(ds as unknown as Dataset);
    const bottom = Math.min(traceBottom(ds as unknown as Dataset), -7.4);
    // The graph sits right of the arrays, in a box 8 wide and 6 tall.
    const xs = positions.map((p) => p.x);
    const ys = positions.map((p) => p.y);
    const [minX, maxX, minY, maxY] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
    const scale = Math.min(8 / Math.max(maxX - minX, 1e-9), 5.6 / Math.max(maxY - minY, 1e-9), 2);
    const left = cells + 2.6;
    const place = (p: { x: number; y: number }): [number, number] => [left + (p.x - minX) * scale, -1.4 - (maxY - p.y) * scale];
    const at = positions.map(place);
    const right = left + (maxX - minX) * scale + 1.2;
    const view = csRowView([-1.4, Math.max(right, cells + 1.6)], [bottom, 1.2]);
    const lines = refused
      ? [view.line, "s = 0"]
      : [view.line, producerCall("T", "graphrun", [algorithm, edges], named), `s = step(T) animate ${paceSeconds(ds.frames.length, num(v, "pace"))}s`];
    lines.push(...nodeComponent(0.36), "f = floor(s + 0.000000001)");
    lines.push(`VS = ${csLists(ds.vertexStates.map((f) => f.map((st) => VERTEX_TONE[st] ?? 0)))}`);
    lines.push(`ES = ${csLists(ds.edgeStates.map((f) => f.map((st) => EDGE_TONE[st] ?? 0)))}`);
    const arrow = ds.directed && !ignored ? "vector" : "segment";
    ds.edges.forEach((e, k) => {
      const [x0, y0] = at[e.from]!;
      const [x1, y1] = at[e.to]!;
      const d = Math.hypot(x1 - x0, y1 - y0) || 1;
      const cut = Math.min(0.4 / d, 0.45);
      // Edges both ways between two vertices are drawn side by side.
      const twin = ds.directed && !ignored && ds.edges.some((o) => o.from === e.to && o.to === e.from);
      const [ox, oy] = twin ? [(-(y1 - y0) / d) * 0.16, ((x1 - x0) / d) * 0.16] : [0, 0];
      const P = `point(${c5(x0 + (x1 - x0) * cut + ox)}, ${c5(y0 + (y1 - y0) * cut + oy)})`;
      const Q = `point(${c5(x1 - (x1 - x0) * cut + ox)}, ${c5(y1 - (y1 - y0) * cut + oy)})`;
      lines.push(`${arrow}(${P}, ${Q}) muted when ES[f][${k}] == 0`);
      lines.push(`${arrow}(${P}, ${Q}) accent thick when ES[f][${k}] == 1`);
      lines.push(`${arrow}(${P}, ${Q}) green thick when ES[f][${k}] == 2`);
      lines.push(`${arrow}(${P}, ${Q}) red dashed when ES[f][${k}] == 3`);
      lines.push(`${arrow}(${P}, ${Q}) secondary dashed when ES[f][${k}] == 4`);
      lines.push(`${arrow}(${P}, ${Q}) muted dotted when ES[f][${k}] == 5`);
      if (yes(v, "weights")) {
        const mx = (x0 + x1) / 2 - ((y1 - y0) / d) * 0.3 + ox;
        const my = (y0 + y1) / 2 + ((x1 - x0) / d) * 0.3 + oy;
        lines.push(`label(point(${c5(mx)}, ${c5(my)}), "${decimal(e.weight)}") muted at=center`);
      }
    });
    positions.forEach((p, i) => {
      const [x, y] = at[i]!;
      lines.push(`node(point(${c5(x)}, ${c5(y)}), VS[f][${i}])`);
      lines.push(`label(point(${c5(x)}, ${c5(y)}), "${p.name}") at=center`);
    });
    if (refused) lines.push(`text(-1.2, 0.9, ${JSON.stringify(refused)}) red at=below_right`);
    else lines.push("array(T, s, 0, 0)");
    if (ignored) lines.push(`text(${c5(left)}, ${c5(bottom + 0.5)}, "${IGNORED}") muted at=above_right`);
    return lines.join("\n");
  },
  facts(v) {
    const { ds, ignored, refused } = graphCall(v);
    if (refused) return refused;
    return [...(ignored ? [IGNORED] : []), plainNote(ds.answer), plainNote(ds.detail)].filter((l) => l !== "").join("\n");
  },
};

// ------------------------------------------------------------ growth rates

const GROWTH: Readonly<Record<string, { tex: string; f: string; at: (n: number) => number }>> = {
  "1": { tex: "1", f: "1", at: () => 1 },
  "log n": { tex: "\\log_2 n", f: "log(n) / log(2)", at: (n) => Math.log2(n) },
  "sqrt n": { tex: "\\sqrt{n}", f: "sqrt(n)", at: Math.sqrt },
  n: { tex: "n", f: "n", at: (n) => n },
  "n log n": { tex: "n \\log_2 n", f: "n * log(n) / log(2)", at: (n) => n * Math.log2(n) },
  "n^2": { tex: "n^2", f: "n^2", at: (n) => n * n },
  "n^3": { tex: "n^3", f: "n^3", at: (n) => n ** 3 },
  "2^n": { tex: "2^n", f: "2^n", at: (n) => 2 ** n },
  "n!": { tex: "n!", f: "gamma(n + 1)", at: (n) => gammaFactorial(n) },
};

function gammaFactorial(n: number): number {
  let p = 1;
  for (let k = 2; k <= Math.round(n); k++) p *= k;
  return p;
}

const GROWTH_COLOURS = ["accent", "secondary", "green", "red", "purple", "orange", "ink", "muted", "accent"];

function growthNames(textValue: string): string[] {
  const names = textValue.split(",").map((w) => w.trim().replace(/\s+/g, " ").replace(/^sqrt\(n\)$/, "sqrt n").replace(/^log\(n\)$/, "log n")).filter((w) => w !== "");
  const chosen = names.filter((w) => Object.hasOwn(GROWTH, w));
  if (chosen.length === 0) throw new ScenarioError('name some functions, as in "n, n log n, n^2"');
  return [...new Set(chosen)];
}

/** Where two costs cross, by bisection on a sign change of a − b over n from 2 to 10¹²: n, or undefined. */
export function crossing(a: (n: number) => number, b: (n: number) => number): number | undefined {
  const d = (n: number) => a(n) - b(n);
  let prev = 2;
  let dp = d(prev);
  for (let k = 1; k <= 400; k++) {
    const n = 2 * 10 ** ((k * 11.7) / 400);
    const dn = d(n);
    if (Number.isFinite(dp) && Number.isFinite(dn) && Math.sign(dp) !== Math.sign(dn) && dn !== 0) {
      let lo = prev;
      let hi = n;
      for (let i = 0; i < 200 && hi - lo > 1e-12 * hi; i++) {
        const mid = (lo + hi) / 2;
        if (Math.sign(d(mid)) === Math.sign(dp)) lo = mid;
        else hi = mid;
      }
      return (lo + hi) / 2;
    }
    if (dn === 0) return n;
    prev = n;
    dp = dn;
  }
  return undefined;
}

const growthRates: Scenario = {
  id: "growth_rates",
  title: "How fast functions grow: 1, log n, n, n log n, n², n³, 2ⁿ, n!",
  topic: "algorithms",
  level: "school",
  description:
    "The chosen functions among 1, log n, sqrt n, n, n log n, n^2, n^3, 2^n and n! side by side, on a linear scale or as log₁₀ of the steps, with a slider for n, the steps at n and their time at the given speed; with compare on, two costs with constants and where they cross, computed by bisection.",
  params: [
    list("functions", "log n, n, n log n, n^2, n^3, 2^n, n!", "which to draw, from 1, log n, sqrt n, n, n log n, n^2, n^3, 2^n, n!"),
    choice("scale", ["linear", "log"], "linear", "the y axis as steps, or as log₁₀ of the steps"),
    integer("nmax", 20, "how far n goes", 4, 1000),
    number("speed", 1000000000, "steps per second, for the times", 1, 1e15),
    yesNo("compare", "no", "compare two costs with constants, and where they cross"),
    expr("a", "100 n log2(n)", "compare: the first cost, in n"),
    expr("b", "n^2", "compare: the second cost, in n"),
  ],
  build(v) {
    const names = growthNames(text(v, "functions"));
    const nmax = num(v, "nmax");
    const log = text(v, "scale") === "log";
    const compare = yes(v, "compare");
    const speed = num(v, "speed");
    const fns = names.map((name) => GROWTH[name]!);
    // The linear scale shows up to the largest value of the third-fastest function, so the slow ones still show.
    const atEnd = fns.map((g) => g.at(nmax)).filter(Number.isFinite).sort((p, q) => p - q);
    let top = log ? Math.min(308, Math.max(1, ...fns.map((g) => Math.log10(Math.max(1, g.at(nmax)))).filter(Number.isFinite))) : atEnd[Math.max(0, atEnd.length - 3)] ?? 10;
    if (!Number.isFinite(top) || top <= 0) top = 10;
    const fa = compare ? realFormula(text(v, "a").replace(/log2\(/g, "log2("), ["n"]) : undefined;
    const fb = compare ? realFormula(text(v, "b"), ["n"]) : undefined;
    if (compare && fa && fb) {
      const ca = [fa.number([nmax]), fb.number([nmax])].filter(Number.isFinite);
      if (!log && ca.length) top = Math.max(top, ...ca);
    }
    const y: Range = [-0.12 * top, 1.45 * top];
    const x: Range = [-0.08 * nmax, 1.12 * nmax];
    const lines = [`view x ${decimal(threeDigits(x[0]))}..${decimal(threeDigits(x[1]))}, y ${decimal(threeDigits(y[0]))}..${decimal(threeDigits(y[1]))} size 640x420`];
    lines.push(`n0 = slider(${decimal(Math.max(1, Math.round(nmax / 2)))}, 1, ${nmax}, 1)`);
    const wrap = (f: string) => (log ? `log(max(${f}, 1)) / log(10)` : f);
    fns.forEach((g, i) => {
      const name = `g${i}`;
      lines.push(`${name}(n) = ${wrap(g.f)}`);
      lines.push(`graph(${name}, 1, ${nmax}) ${GROWTH_COLOURS[i]} width=2`);
      lines.push(`point(n0, ${name}(n0)) ${GROWTH_COLOURS[i]}`);
      lines.push(`text(${c5(x[0] + 0.02 * (x[1] - x[0]))}, ${c5(y[1] - (0.05 + 0.055 * i) * (y[1] - y[0]))}, "${names[i]}: #{${g.f.replace(/\bn\b/g, "n0")}:0} steps, #{${g.f.replace(/\bn\b/g, "n0")} / ${speed}:3} s") ${GROWTH_COLOURS[i]} at=below_right`);
    });
    if (compare && fa && fb) {
      lines.push(`ca(n) = ${wrap(`(${text(v, "a")})`)}`, `cb(n) = ${wrap(`(${text(v, "b")})`)}`);
      lines.push(`graph(ca, 1, ${nmax}) ink dashed`, `graph(cb, 1, ${nmax}) red dashed`);
      const n = crossing((m) => fa.number([m]), (m) => fb.number([m]));
      if (n !== undefined && n <= nmax) lines.push(`line(point(${c5(n)}, 0), point(${c5(n)}, 1)) muted dotted`);
    }
    lines.push("line(point(n0, 0), point(n0, 1)) muted dashed");
    return lines.join("\n");
  },
  facts(v) {
    if (!yes(v, "compare")) {
      const names = growthNames(text(v, "functions"));
      const n = num(v, "nmax");
      return names.map((name) => `${name} at n = ${n}: ${GROWTH[name]!.at(n).toPrecision(6)} steps`).join("\n");
    }
    const a = text(v, "a");
    const b = text(v, "b");
    const fa = realFormula(a, ["n"]);
    const fb = realFormula(b, ["n"]);
    const n = crossing((m) => fa.number([m]), (m) => fb.number([m]));
    return `${a} against ${b}: ${n === undefined ? "they do not cross for n from 2 to 10^12" : `they cross at n ≈ ${Number(n.toPrecision(6))}`}.`;
  },
};

export const CS_ALGORITHM_SCENARIOS: readonly Scenario[] = [
  sortingTrace, binarySearch, mergeSortCalls, recursionTree, dynamicProgramming, stringMatching, recursionCallTree,
  graphAlgorithms, growthRates,
];

export { csList };
