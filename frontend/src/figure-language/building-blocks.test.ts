import { describe, expect, it } from "vitest";
import oracles from "./fixtures/algorithm-oracles.json";
import {
  chromaticNumber, eulerTrail, greedyColouring, hamilton, isConnected, pruferTree, spanningForest, treeLayout, type SimpleGraph,
} from "./graph-routines";
import { extendedEuclid, factorise, geometricEuclid, modInverse, modPow, primesUpTo } from "./number-theory";
import { cycleNotation, generateGroup, permutationOrder, quaternionGroup, Q8_NAMES } from "./permutation-groups";

describe("number theory", () => {
  it("modular inverses and powers agree with pari-gp", () => {
    for (const c of oracles.numbers.inverses) {
      if (c.answer === null) expect(() => modInverse(BigInt(c.a), BigInt(c.m))).toThrow(`${c.a} has no inverse mod ${c.m}`);
      else expect(modInverse(BigInt(c.a), BigInt(c.m))).toBe(BigInt(c.answer));
    }
    for (const c of oracles.numbers.powers) expect(modPow(BigInt(c.b), BigInt(c.e), BigInt(c.m)), JSON.stringify(c)).toBe(BigInt(c.answer!));
  });

  it("extended Euclid gives g = a x + b y with g the greatest common divisor", () => {
    for (const [a, b] of [[240, 46], [0, 5], [17, 0], [-12, 18], [2 ** 52, 3 ** 30]]) {
      const { g, x, y } = extendedEuclid(BigInt(a), BigInt(b));
      expect(BigInt(a) * x + BigInt(b) * y).toBe(g);
      expect(g >= 0n && (g === 0n || (BigInt(a) % g === 0n && BigInt(b) % g === 0n))).toBe(true);
    }
  });

  it("factorises by trial division and sieves the primes", () => {
    expect(factorise(360)).toEqual([[2, 3], [3, 2], [5, 1]]);
    expect(factorise(1)).toEqual([]);
    expect(factorise(2 ** 31 - 1)).toEqual([[2 ** 31 - 1, 1]]);
    const primes = primesUpTo(1000);
    expect(primes).toHaveLength(168);
    for (const p of primes) expect(factorise(p)).toEqual([[p, 1]]);
  });

  it("cuts a rectangle into the squares of Euclid's quotients", () => {
    const { squares, quotients } = geometricEuclid(8, 3);
    expect(quotients).toEqual([2, 1, 2]);
    expect(squares.reduce((s, q) => s + q.size ** 2, 0)).toBe(24);
    expect(geometricEuclid((1 + Math.sqrt(5)) / 2, 1, 6).quotients).toEqual([1, 1, 1, 1, 1, 1]);
    expect(geometricEuclid(1e6, 1).squares).toHaveLength(400);
  });
});

describe("permutation groups", () => {
  it("generated groups have the orders SymPy finds", () => {
    for (const c of oracles.groups.orders) {
      if (c.order > 200) expect(() => generateGroup(c.generators)).toThrow("the group is too large to draw (more than 200 elements)");
      else expect(generateGroup(c.generators), JSON.stringify(c.generators)).toHaveLength(c.order);
    }
    expect(oracles.groups.orders.some((c) => c.order > 200)).toBe(true);
  });

  it("a 3-cycle and a transposition of three points generate six elements", () => {
    expect(generateGroup([[1, 2, 0], [1, 0, 2]])).toHaveLength(6);
  });

  it("writes cycles counting from 1, e for the identity, and the order is the lcm of the cycle lengths", () => {
    expect(cycleNotation([1, 2, 0, 4, 3])).toBe("(1 2 3)(4 5)");
    expect(cycleNotation([1, 2, 0, 4, 3], true)).toBe("(1 2 3)\u2009(4 5)");
    expect(cycleNotation([0, 1, 2])).toBe("e");
    expect(permutationOrder([1, 2, 0, 4, 3])).toBe(6);
  });

  it("Q8 acts on itself by left multiplication: i² = j² = k² = ijk = -1", () => {
    const q = quaternionGroup();
    const at = (name: string) => Q8_NAMES.indexOf(name as (typeof Q8_NAMES)[number]);
    const times = (a: string, b: string) => Q8_NAMES[q[at(a)][at(b)]];
    expect([times("i", "i"), times("j", "j"), times("k", "k"), times(times("i", "j"), "k")]).toEqual(["-1", "-1", "-1", "-1"]);
    expect([times("i", "j"), times("j", "i")]).toEqual(["k", "-k"]);
    expect(generateGroup(q)).toHaveLength(8);
    expect(q.map(permutationOrder).sort()).toEqual([1, 2, 4, 4, 4, 4, 4, 4]);
  });
});

describe("graph routines", () => {
  const cases = oracles.simpleGraphs.map((c) => ({ ...c, graph: { n: c.n, edges: c.edges as [number, number][] } }));

  it("Euler trails exist as networkx says, use every edge once, and close when every degree is even", () => {
    for (const c of cases) {
      const answer = eulerTrail(c.graph);
      expect(answer !== null, JSON.stringify(c.edges)).toBe(c.trail);
      if (!answer) continue;
      expect(answer.closed).toBe(c.closed);
      const left = c.edges.map(([u, v]) => `${Math.min(u, v)} ${Math.max(u, v)}`);
      for (let k = 1; k < answer.trail.length; k++) {
        const [u, v] = [answer.trail[k - 1], answer.trail[k]];
        const at = left.indexOf(`${Math.min(u, v)} ${Math.max(u, v)}`);
        expect(at).toBeGreaterThanOrEqual(0);
        left.splice(at, 1);
      }
      expect(left).toEqual([]);
    }
  });

  it("two disjoint triangles have no closed trail", () => {
    expect(eulerTrail({ n: 6, edges: [[0, 1], [1, 2], [2, 0], [3, 4], [4, 5], [5, 3]] })).toBeNull();
  });

  it("greedy colourings match networkx in the same order; chromatic numbers match brute force", () => {
    for (const c of cases) {
      expect(greedyColouring(c.graph, c.order)).toEqual(c.greedy);
      expect(chromaticNumber(c.graph, c.n + 1)).toBe(c.chromatic);
    }
    expect(chromaticNumber({ n: 3, edges: [] }, 5)).toBe(1);
    expect(chromaticNumber({ n: 0, edges: [] }, 5)).toBe(0);
    expect(chromaticNumber({ n: 3, edges: [[0, 1], [1, 2], [2, 0]] }, 2)).toBe(2);
    expect(chromaticNumber({ n: 21, edges: [] }, 5)).toBeNull();
  });

  it("the spanning forest has n - 1 edges exactly when the graph is connected", () => {
    for (const c of cases) {
      const forest = spanningForest(c.graph);
      expect(forest.length <= c.n - 1).toBe(true);
      expect(isConnected(c.graph)).toBe(forest.length === c.n - 1);
    }
  });

  it("Hamilton search finds a cycle, else a path, and stays undecided past 24 vertices", () => {
    const square: SimpleGraph = { n: 4, edges: [[0, 1], [1, 2], [2, 3], [3, 0]] };
    expect(hamilton(square)).toEqual({ kind: "cycle", order: [0, 1, 2, 3] });
    expect(hamilton({ n: 4, edges: [[0, 1], [1, 2], [2, 3]] })).toMatchObject({ kind: "path" });
    expect(hamilton({ n: 4, edges: [[0, 1], [0, 2], [0, 3]] })).toEqual({ kind: "none" });
    expect(hamilton({ n: 25, edges: [] })).toEqual({ kind: "undecided" });
    // Petersen's graph has a Hamiltonian path but no cycle.
    const petersen: SimpleGraph = {
      n: 10,
      edges: [[0, 1], [1, 2], [2, 3], [3, 4], [4, 0], [0, 5], [1, 6], [2, 7], [3, 8], [4, 9], [5, 7], [7, 9], [9, 6], [6, 8], [8, 5]],
    };
    expect(hamilton(petersen).kind).toBe("path");
  });

  it("Prüfer sequences give the trees SymPy gives", () => {
    for (const c of oracles.groups.prufer) {
      const edges = pruferTree(c.sequence).map(([u, v]) => [Math.min(u, v), Math.max(u, v)]);
      expect(edges.sort((a, b) => a[0] - b[0] || a[1] - b[1])).toEqual(c.edges);
    }
    expect(() => pruferTree([5])).toThrow("a Prüfer sequence of length 1 takes labels from 1 to 3");
  });

  it("lays a tree out with leaves at 0, 1, 2, ... and parents at the mean of their first and last child", () => {
    expect(treeLayout([[1, 2, 3], [4, 5], [], [6], [], [], []])).toEqual({ x: [1.75, 0.5, 2, 3, 0, 1, 3], depth: [0, 1, 1, 1, 2, 2, 2] });
    const path = Array.from({ length: 100_000 }, (_, i) => (i + 1 < 100_000 ? [i + 1] : []));
    expect(treeLayout(path).depth[99_999]).toBe(99_999);
  });
});
