import { describe, expect, it } from "vitest";
import { datasetProducers } from "./datasets";
import oracles from "./fixtures/algorithm-oracles.json";
import { GRAPH_PRESETS, neighbourLists, parseGraph, type GraphRunData } from "./graphs";

const graphrun = (algorithm: string, graph: string, named: Record<string, string> = {}) =>
  datasetProducers.graphrun.run([algorithm, graph], named) as GraphRunData;

type OracleGraph = (typeof oracles.graphs)[number] & {
  dijkstra?: Record<string, number>;
  bellmanFord?: Record<string, number>;
  mst?: number;
  trees?: number;
  acyclic?: boolean;
  forest?: boolean;
};
const graphs = oracles.graphs as OracleGraph[];

/** The distances a run ends with, by vertex name; unreachable ones left out. */
function distances(run: GraphRunData): Record<string, number> {
  const out: Record<string, number> = {};
  run.vertices.forEach((v, k) => {
    const d = run.values[k];
    if (typeof d === "number") out[v.name] = d;
  });
  return out;
}

describe("graphrun against networkx", () => {
  it("BFS distances are the fewest edges from the source", () => {
    for (const g of graphs) expect(distances(graphrun("bfs", g.text)), g.text).toEqual(g.bfs);
  });

  it("Dijkstra's distances agree where every weight is not negative", () => {
    for (const g of graphs.filter((x) => x.dijkstra)) expect(distances(graphrun("dijkstra", g.text)), g.text).toEqual(g.dijkstra);
  });

  it("Bellman–Ford's distances agree, and a reachable negative cycle is named in the answer", () => {
    for (const g of graphs.filter((x) => x.directed)) {
      const run = graphrun("bellman_ford", g.text);
      if (g.negativeCycle) expect(run.answer, g.text).toMatch(/a negative cycle is reachable from/);
      else expect(distances(run), g.text).toEqual(g.bellmanFord);
    }
    expect(graphs.some((g) => g.negativeCycle)).toBe(true);
  });

  it("Prim and Kruskal find a spanning forest of the least weight, and say when it is a forest", () => {
    for (const g of graphs.filter((x) => !x.directed)) {
      for (const algorithm of ["prim", "kruskal"]) {
        const answer = graphrun(algorithm, g.text).answer;
        expect(answer, `${algorithm} ${g.text}`).toContain(`weight ${g.mst}`);
        expect(answer.includes("forest"), g.text).toBe(g.trees! > 1);
      }
    }
  });

  it("DFS finds a back edge exactly when the graph has a cycle, and its topological order respects every edge", () => {
    for (const g of graphs) {
      const run = graphrun("dfs", g.text);
      const cyclic = g.directed ? !g.acyclic : !g.forest;
      expect(/back edges? \(red\)/.test(run.answer), g.text).toBe(cyclic);
      const f = run.values as number[];
      // Discovery and finishing times nest: a tree edge's child finishes before its parent.
      run.edges.forEach((e, k) => {
        if (run.edgeStates.at(-1)![k] === "tree") expect(f[e.to] < f[e.from] || (!g.directed && f[e.from] < f[e.to])).toBe(true);
      });
    }
  });

  it("Kahn's algorithm orders a DAG so that every edge goes forward, and names what lies on cycles otherwise", () => {
    for (const g of graphs.filter((x) => x.directed)) {
      const run = graphrun("topological", g.text);
      if (!g.acyclic) {
        expect(run.answer, g.text).toMatch(/on a cycle, so there is no topological order\.$/);
        continue;
      }
      const order = run.values as string[];
      expect(order).toHaveLength(run.vertices.length);
      for (const e of run.edges) expect(order.indexOf(run.vertices[e.from].name)).toBeLessThan(order.indexOf(run.vertices[e.to].name));
    }
  });
});

describe("graphrun's presets and the textbook answers", () => {
  it("Dijkstra from s on its preset: t 8, x 9, y 5, z 7", () => {
    expect(distances(graphrun("dijkstra", "dijkstra"))).toEqual({ s: 0, t: 8, x: 9, y: 5, z: 7 });
  });

  it("the minimum spanning tree of the mst preset weighs 37 by Prim and by Kruskal", () => {
    expect(graphrun("prim", "mst").answer).toBe("A minimum spanning tree of weight 37.");
    expect(graphrun("kruskal", "mst").answer).toBe("A minimum spanning tree of weight 37.");
  });

  it("Bellman–Ford finds the negative cycle t → x → t", () => {
    const run = graphrun("bellman_ford", "negative_cycle");
    expect(run.answer).toMatch(/a negative cycle is reachable from s/);
    expect(run.vertexStates.at(-1)![run.vertices.findIndex((v) => v.name === "t")]).toBe("cycle");
  });

  it("brings its positions, source and description, and each preset has the edges it says", () => {
    const counts = Object.fromEntries(Object.keys(GRAPH_PRESETS).map((name) => [name, parseGraph(name)]));
    expect([counts.mst.names.length, counts.mst.edges.length, counts.mst.directed]).toEqual([9, 14, false]);
    expect([counts.dijkstra.names.length, counts.dijkstra.edges.length, counts.dijkstra.directed]).toEqual([5, 10, true]);
    expect(counts.grid.names).toHaveLength(12);
    expect(graphrun("bfs", "grid").vertices[0]).toEqual({ name: "A", x: 1, y: 5 });
    expect(graphrun("dfs", "cyclic").answer).toBe("1 back edge (red): the graph has a cycle.");
    expect(graphrun("topological", "cyclic").answer).toMatch(/^B, C, D, E and F are left over/);
    expect(graphrun("bfs", "negative_cycle").description).toBe("a graph with the negative cycle t → x → t");
  });

  it("places written graphs on the ellipse around (5, 3), the first at the top, going clockwise", () => {
    const run = graphrun("bfs", "A-B, B-C, C-D");
    expect(run.vertices.map((v) => [v.name, +v.x.toFixed(6), +v.y.toFixed(6)])).toEqual([
      ["A", 5, 5.6],
      ["B", 9, 3],
      ["C", 5, 0.4],
      ["D", 1, 3],
    ]);
  });

  it("visits neighbours in name order, numbers inside names as numbers, then edge order", () => {
    const g = parseGraph("v1-v10, v1-v2, v1-v9");
    expect(neighbourLists(g)[0].map((n) => g.names[n.to])).toEqual(["v2", "v9", "v10"]);
  });

  it("tells the BFS steps in the quoted words", () => {
    const notes = graphrun("bfs", "A-B, B-C, A-C, D-E").frames.map((f) => f.note);
    expect(notes[0]).toBe("Breadth-first search from A: a queue $Q$ visits vertices by distance $d$, in edges.");
    expect(notes).toContain("Take A from the front of the queue: $d = 0$.");
    expect(notes).toContain("A–B: B is new, so $d = 1$; it joins the back of the queue.");
    expect(notes).toContain("B–C: C has been seen already.");
    expect(notes.at(-1)).toBe("Each $d$ is the fewest edges from A (D and E not reachable); green: the BFS tree.");
  });
});

describe("graphrun's messages", () => {
  it.each([
    ["bfs", "A-B, C>D", 'use "-" for every edge (undirected) or ">" for every edge (directed), not both'],
    ["bfs", "A-B:x", '"A-B:x" should be an edge like A-B:4 or A>B:4'],
    ["bfs", "ABCD-B", '"ABCD" should be a name of 1 to 3 letters or digits'],
    ["bfs", " , ;", 'give some edges, like "A-B:4, B-C:2"'],
    ["bfs", Array.from({ length: 13 }, (_, i) => `A-V${i}`).join(", "), "at most 12 vertices"],
    ["bfs", Array.from({ length: 31 }, () => "A-B").join(", "), "at most 30 edges"],
    ["dijkstra", "bellman_ford", "Dijkstra's algorithm needs weights that are not negative; Bellman–Ford allows negative ones"],
    ["prim", "dag", "Prim's algorithm needs an undirected graph: write the edges with -"],
    ["kruskal", "A>B", "Kruskal's algorithm needs an undirected graph: write the edges with -"],
    ["topological", "mst", "a topological order needs a directed graph: write the edges with >"],
    ["floyd", "mst", 'no algorithm "floyd"'],
  ])("%s on %j: %s", (algorithm, graph, message) => {
    expect(() => graphrun(algorithm, graph)).toThrow(message);
  });

  it("accepts decimal and negative weights and shows distances to two decimals, ∞ when unreachable", () => {
    const run = graphrun("bellman_ford", "A>B:0.125, B>C:-1.333, D>A:1");
    expect(run.frames.at(-1)!.rows[1].cells).toEqual([0, 0.13, -1.21, "∞"]);
  });
});
