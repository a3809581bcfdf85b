import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { ALGORITHM_PRODUCERS } from "./algorithm-producers";
import { produceDataset, type Dataset, type DatasetArg } from "./datasets";
import { FigureError } from "./errors";

type Call = readonly [string, readonly DatasetArg[], Readonly<Record<string, DatasetArg>>];

/** One call of every algorithm producer, with each of its options. */
const CALLS: readonly Call[] = [
  ["mergesort", [5, 2, 4, 7, 1, 3], {}],
  ["insertionsort", [5, 2, 4, 7], {}],
  ["binarysearch", [4, 1, 3, 4, 6, 8], {}],
  ["mergetree", [5, 2, 4, 7, 1], {}],
  ["rectree", [3, 2, 8], { c: 2, symbolic: 1 }],
  ["comparisons", [500], {}],
  ["cayley", [12], { op: "mul", sub: 5 }],
  ["selectionsort", [5, 2, 4, 7], {}],
  ["bubblesort", [5, 2, 4, 7], {}],
  ["quicksort_lomuto", [5, 2, 4, 7, 1], {}],
  ["quicksort_hoare", [5, 2, 4, 7, 1], {}],
  ["heapsort", [5, 2, 4, 7, 1], {}],
  ["shellsort", [5, 2, 4, 7, 1, 9, 3], { gaps: "knuth" }],
  ["countingsort", [5, 2, 4, 7, 0, 20], {}],
  ["heapops", [5, 3, 8, 1, 9], { kind: "max", build: "heapify", extracts: 2 }],
  ["bst", [5, 3, 8, 1, 4], { delete: "3 8" }],
  ["unionfind", [6, "0-1, 2-3, 1-3, ?3"], { rank: 1, compression: "halving" }],
  ["calltree", ["binomial", 5], { k: 2, memo: 1 }],
  ["graphrun", ["dijkstra", "dijkstra"], { source: "t" }],
  ["dfarun", ["A 0 B; A 1 A; B 0 B; B 1 A", "B", "0110"], { mod: 2 }],
  ["subset", ["0 a 0; 0 b 0; 0 a 1; 1 b 2", "2"], {}],
  ["turing", ["palindrome", "abba"], {}],
  ["modexp", [7, 560, 561], { method: "rtl" }],
  ["dptable", ["knapsack", "1 3 4 5", "1 4 5 7"], { capacity: 7 }],
  ["strmatch", ["kmp", "abababca", "abab"], {}],
  ["hashtable", ["double", 7, 10, 17, 24, 3, 31], {}],
];

const EXTREMES: readonly DatasetArg[] = [1e308, -1e308, NaN, Infinity, -Infinity, -1, 2.5, 0, 1e9, "", "x"];

/** A producer's answer to odd input: a dataset, or a message of its own. */
function outcome(name: string, args: readonly DatasetArg[], named: Readonly<Record<string, DatasetArg>>): "dataset" | "message" {
  try {
    const d: Dataset = ALGORITHM_PRODUCERS[name].run(args, named);
    expect(["trace", "table", "tree", "series"]).toContain(d.type);
    return "dataset";
  } catch (err) {
    expect(err, `${name}(${JSON.stringify(args)}, ${JSON.stringify(named)})`).toBeInstanceOf(FigureError);
    expect((err as Error).message).not.toMatch(/undefined|NaN|\[object/);
    return "message";
  }
}

describe("algorithm producers", () => {
  it("are the 26 of the reference page, each with a doc line that starts with its call", () => {
    expect(Object.keys(ALGORITHM_PRODUCERS).sort()).toEqual(CALLS.map((c) => c[0]).sort());
    for (const [name, p] of Object.entries(ALGORITHM_PRODUCERS)) expect(p.doc.startsWith(`${name}(`)).toBe(true);
  });

  it.each(CALLS)("%s gives equal datasets on two runs", (name, args, named) => {
    expect(ALGORITHM_PRODUCERS[name].run(args, named)).toEqual(ALGORITHM_PRODUCERS[name].run(args, named));
  });

  it.each(CALLS)("%s answers extreme numbers and wrong kinds in every place with a message of its own", (name, args, named) => {
    for (let k = 0; k < args.length; k++) {
      for (const v of EXTREMES) outcome(name, args.map((a, i) => (i === k ? v : a)), named);
    }
    for (const key of Object.keys(named)) for (const v of EXTREMES) outcome(name, args, { ...named, [key]: v });
    outcome(name, [], {});
  });

  it("answers odd texts in the edge, move, word and input places with messages", () => {
    const text = fc.oneof(
      fc.string({ maxLength: 40 }),
      fc.array(fc.constantFrom("A", "b", "0", "1", "-", ">", ":", ",", ";", " ", "\n", "eps", "ε", "?", "+", "_", "9", "-4.5", "é"), { maxLength: 30 }).map((xs) => xs.join("")),
    );
    fc.assert(
      fc.property(text, text, (a, b) => {
        for (const algorithm of ["bfs", "dfs", "dijkstra", "bellman_ford", "prim", "kruskal", "topological"]) outcome("graphrun", [algorithm, a], {});
        outcome("dfarun", [a, b, "01"], {});
        outcome("subset", [a, b], {});
        outcome("turing", ["unary_add", a], {});
        outcome("dptable", ["edit", a, b], {});
        outcome("dptable", ["coins", a, ""], { amount: 7 });
        outcome("strmatch", ["rabin_karp", a, b], {});
        outcome("unionfind", [8, a], {});
        outcome("bst", [5, 3, 8], { delete: a });
      }),
      { numRuns: 300, seed: 23 },
    );
  });

  it("keeps its largest calls to a few thousand frames", () => {
    const big: Call[] = [
      ["mergesort", Array.from({ length: 64 }, (_, i) => (i * 37) % 64), {}],
      ["turing", ["busy_beaver_4"], {}],
      ["dptable", ["lcs", "ABCDEFGHIJ", "JIHGFEDCBA"], {}],
      ["graphrun", ["bellman_ford", Array.from({ length: 30 }, (_, i) => `V${i % 12}>V${(i * 5 + 1) % 12}:${(i % 7) - 2}`).join(", ")], {}],
      ["calltree", ["binomial", 7], { k: 3 }],
      ["modexp", [3, 131071, 99991], {}],
    ];
    for (const [name, args, named] of big) {
      const d = ALGORITHM_PRODUCERS[name].run(args, named) as { frames: unknown[] | number };
      expect(typeof d.frames === "number" ? d.frames : d.frames.length, name).toBeLessThan(5000);
    }
  });

  it.each([
    [["mergesort", Array.from({ length: 65 }, () => 1), {}], "mergesort takes at most 64 numbers"],
    [["rectree", [3, 2, 512], {}], "the tree would have 19683 leaves; choose a smaller n"],
    [["calltree", ["fibonacci", 10], {}], "Fibonacci takes n from 0 to 7 here (without memoisation)"],
    [["graphrun", ["dijkstra", "bellman_ford"], {}], "Dijkstra's algorithm needs weights that are not negative; Bellman–Ford allows negative ones"],
  ] as const)("a failed call %j answers %s again from the memo", ([name, args, named], message) => {
    expect(() => produceDataset(name, args, named)).toThrow(message);
    expect(() => produceDataset(name, args, named)).toThrow(message);
  });

  it("works with memo=1 where the plain call tree is refused", () => {
    expect(produceDataset("calltree", ["fibonacci", 10], { memo: 1 }).type).toBe("tree");
  });
});
