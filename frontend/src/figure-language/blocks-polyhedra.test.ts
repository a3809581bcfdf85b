import { describe, expect, it } from "vitest";
import {
  convexHull, dualSolid, orientation, PLATONIC_SOLIDS, platonicSolid, vertexEdgeFace, type Hull, type Triple,
} from "./blocks-polyhedra";
import table from "./fixtures/blocks/hull-table.json";

const faceSets = (faces: number[][]) => faces.map((f) => [...f].sort((a, b) => a - b)).sort((a, b) => a.join(" ").localeCompare(b.join(" ")));
const normalOf = (h: Hull, face: number[]) => {
  const [a, b, c] = face.map((k) => h.vertices[k]);
  const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
  const v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
  return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
};

describe("convex hulls", () => {
  it.each(table.map((row) => [row.name, row] as const))("%s has the faces qhull finds", (_, row) => {
    const hull = convexHull(row.points as Triple[]);
    expect(faceSets(hull.faces)).toEqual(faceSets(row.facets));
    // Faces wind counter-clockwise seen from outside: each normal points away from the centroid of the points.
    const centre = [0, 1, 2].map((k) => row.points.reduce((s, p) => s + p[k], 0) / row.points.length);
    for (const face of hull.faces) {
      const n = normalOf(hull, face);
      const p = hull.vertices[face[0]];
      expect(n[0] * (p[0] - centre[0]) + n[1] * (p[1] - centre[1]) + n[2] * (p[2] - centre[2])).toBeGreaterThan(0);
    }
    const V = new Set(hull.faces.flat()).size;
    expect(V - hull.edges.length + hull.faces.length).toBe(2);
  });

  it.each(table.filter((row) => row.dual).map((row) => [row.name, row] as const))(
    "the dual of the %s has the vertices and faces of the polar rule",
    (name, row) => {
      const dual = dualSolid(platonicSolid(name));
      const key = (p: readonly number[]) => p.map((v) => v.toFixed(9).replace(/^-(0\.0+)$/, "$1")).join(" ");
      expect(new Set(dual.vertices.map(key))).toEqual(new Set(row.dual!.points.map(key)));
      expect(dual.faces.map((f) => f.length).sort()).toEqual(row.dual!.facets.map((f) => f.length).sort());
    },
  );

  it("the cube: 8 vertices, 6 faces of 4, 12 edges, and its dual an octahedron", () => {
    const cube = platonicSolid("cube");
    expect(cube.vertices).toHaveLength(8);
    expect(cube.faces.map((f) => f.length)).toEqual([4, 4, 4, 4, 4, 4]);
    expect(cube.edges).toHaveLength(12);
    const dual = dualSolid(cube);
    expect([dual.vertices.length, dual.edges.length, dual.faces.length]).toEqual([6, 12, 8]);
    for (const name of PLATONIC_SOLIDS) for (const v of platonicSolid(name).vertices) expect(Math.hypot(...v)).toBeCloseTo(1, 12);
  });

  it("orients every face both ways and rings every vertex with its neighbours", () => {
    for (const name of PLATONIC_SOLIDS) {
      const solid = platonicSolid(name);
      const o = orientation(solid);
      const directed = new Set(o.faces.flatMap((f) => f.forward.map((e) => e.join(" "))));
      // Each edge is walked once each way by the faces around it.
      expect(directed.size).toBe(2 * solid.edges.length);
      for (const f of o.faces) for (const [a, b] of f.backward) expect(directed.has(`${b} ${a}`)).toBe(true);
      o.vertices.forEach((ring, v) => {
        const neighbours = solid.edges.filter((e) => e.includes(v)).map(([a, b]) => (a === v ? b : a));
        expect([...ring].sort((a, b) => a - b)).toEqual(neighbours.sort((a, b) => a - b));
        ring.forEach((w, i) => expect(directed.has(`${v} ${w}`) && directed.has(`${ring[(i + 1) % ring.length]} ${v}`)).toBe(true));
      });
    }
  });

  it("counts V, E and F after merging points closer than 1e-6, inner points left out", () => {
    const cube = platonicSolid("cube").vertices;
    expect(vertexEdgeFace([...cube, [0, 0, 0], [cube[0][0] + 1e-7, cube[0][1], cube[0][2]]])).toEqual({ V: 8, E: 12, F: 6 });
  });

  it("names what it refuses", () => {
    expect(() => platonicSolid("sphere")).toThrow('no Platonic solid "sphere"');
    expect(() => convexHull(Array.from({ length: 101 }, (_, k) => [k, k * k, k * k * k] as Triple))).toThrow("a hull takes at most 100 points");
  });
});
