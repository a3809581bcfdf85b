/**
 * Polyhedra for figures in space: convex hulls of small point sets, the
 * Platonic solids and their duals, how faces and vertices are oriented, and
 * the counts V, E and F.
 */
import { FigureError } from "./errors";

export type Triple = [number, number, number];

export interface Hull {
  readonly vertices: Triple[];
  /** Each face's vertex indices, counter-clockwise seen from outside. */
  readonly faces: number[][];
  /** The distinct edges, each as a pair of vertex indices (lower first). */
  readonly edges: [number, number][];
}

/** Most points a hull is made of: every plane through three points is tried against every point. */
export const HULL_MAX_POINTS = 100;

const sub = (a: Triple, b: Triple): Triple => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const dot = (a: Triple, b: Triple) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: Triple, b: Triple): Triple => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const size = (a: Triple) => Math.hypot(a[0], a[1], a[2]);
const scale = (a: Triple, k: number): Triple => [a[0] * k, a[1] * k, a[2] * k];

/**
 * The convex hull's faces: every plane through three points with all other
 * points on one side (within 1e-7 × the largest distance of a point from
 * the origin) is a face, holding every point on it, ordered by angle around
 * its centroid; the edges are the distinct pairs of consecutive points.
 */
export function convexHull(points: readonly Triple[]): Hull {
  if (points.length > HULL_MAX_POINTS) throw new FigureError(`a hull takes at most ${HULL_MAX_POINTS} points`);
  const vertices = points.map((p) => [...p] as Triple);
  const n = vertices.length;
  const tolerance = 1e-7 * Math.max(0, ...vertices.map(size));
  const faces: number[][] = [];
  const seen = new Set<string>();
  for (let a = 0; a < n; a++) {
    for (let b = a + 1; b < n; b++) {
      for (let c = b + 1; c < n; c++) {
        let normal = cross(sub(vertices[b], vertices[a]), sub(vertices[c], vertices[a]));
        const length = size(normal);
        if (length === 0) continue;
        normal = scale(normal, 1 / length);
        const offset = dot(normal, vertices[a]);
        let above = 0;
        let below = 0;
        const on: number[] = [];
        for (let k = 0; k < n; k++) {
          const d = dot(normal, vertices[k]) - offset;
          if (d > tolerance) above++;
          else if (d < -tolerance) below++;
          else on.push(k);
        }
        if (above > 0 && below > 0) continue;
        const key = on.join(" ");
        if (seen.has(key)) continue;
        seen.add(key);
        // Outward: the other points lie below.
        if (above > 0) normal = scale(normal, -1);
        faces.push(orderAround(vertices, on, normal));
      }
    }
  }
  const edgeKeys = new Set<string>();
  const edges: [number, number][] = [];
  for (const face of faces) {
    face.forEach((v, i) => {
      const w = face[(i + 1) % face.length];
      const pair: [number, number] = v < w ? [v, w] : [w, v];
      const key = pair.join(" ");
      if (!edgeKeys.has(key)) {
        edgeKeys.add(key);
        edges.push(pair);
      }
    });
  }
  return { vertices, faces, edges };
}

/** The face's points by angle around their centroid, counter-clockwise seen along -normal (from outside). */
function orderAround(vertices: readonly Triple[], on: readonly number[], normal: Triple): number[] {
  const centroid = scale(on.reduce<Triple>((s, k) => [s[0] + vertices[k][0], s[1] + vertices[k][1], s[2] + vertices[k][2]], [0, 0, 0]), 1 / on.length);
  const u = sub(vertices[on[0]], centroid);
  const v = cross(normal, u);
  return [...on].sort((p, q) => {
    const dp = sub(vertices[p], centroid);
    const dq = sub(vertices[q], centroid);
    return Math.atan2(dot(dp, v), dot(dp, u)) - Math.atan2(dot(dq, v), dot(dq, u));
  });
}

const PHI = (1 + Math.sqrt(5)) / 2;

/** The cyclic shifts of a triple. */
const shifts = (p: Triple): Triple[] => [p, [p[2], p[0], p[1]], [p[1], p[2], p[0]]];
const signs = (p: Triple): Triple[] => {
  const out: Triple[] = [];
  for (const sx of p[0] === 0 ? [1] : [1, -1]) for (const sy of p[1] === 0 ? [1] : [1, -1]) for (const sz of p[2] === 0 ? [1] : [1, -1]) out.push([sx * p[0], sy * p[1], sz * p[2]]);
  return out;
};

export const PLATONIC_SOLIDS = ["tetrahedron", "cube", "octahedron", "dodecahedron", "icosahedron"] as const;

/** A Platonic solid by name, scaled to circumradius 1, hulled. */
export function platonicSolid(name: string): Hull {
  let points: Triple[];
  switch (name) {
    case "tetrahedron":
      points = signs([1, 1, 1]).filter((p) => p.filter((v) => v < 0).length % 2 === 0);
      break;
    case "cube":
      points = signs([1, 1, 1]);
      break;
    case "octahedron":
      points = [[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]];
      break;
    case "dodecahedron":
      points = [...signs([1, 1, 1]), ...shifts([0, 1 / PHI, PHI]).flatMap(signs)];
      break;
    case "icosahedron":
      points = shifts([0, 1, PHI]).flatMap(signs);
      break;
    default:
      throw new FigureError(`no Platonic solid "${name}"`);
  }
  return convexHull(points.map((p) => scale(p, 1 / size(p))));
}

/**
 * The dual: each face's centroid pushed out to the polar distance (scaled
 * by r²/|c|², r the distance of an edge's midpoint from the centre), hulled.
 */
export function dualSolid(hull: Hull): Hull {
  const [a, b] = hull.edges[0];
  const mid = scale([hull.vertices[a][0] + hull.vertices[b][0], hull.vertices[a][1] + hull.vertices[b][1], hull.vertices[a][2] + hull.vertices[b][2]], 0.5);
  const r2 = dot(mid, mid);
  return convexHull(
    hull.faces.map((face) => {
      const c = scale(face.reduce<Triple>((s, k) => [s[0] + hull.vertices[k][0], s[1] + hull.vertices[k][1], s[2] + hull.vertices[k][2]], [0, 0, 0]), 1 / face.length);
      return scale(c, r2 / dot(c, c));
    }),
  );
}

export interface Orientation {
  /** Per face, its directed edges along its order and against it. */
  readonly faces: { readonly forward: [number, number][]; readonly backward: [number, number][] }[];
  /** Per vertex, its neighbours in turn, taken face by face around it. */
  readonly vertices: number[][];
}

export function orientation(hull: Hull): Orientation {
  const faces = hull.faces.map((face) => {
    const forward = face.map((v, i): [number, number] => [v, face[(i + 1) % face.length]]);
    return { forward, backward: forward.map(([v, w]): [number, number] => [w, v]) };
  });
  const faceOfEdge = new Map<string, number>();
  hull.faces.forEach((face, f) => face.forEach((v, i) => faceOfEdge.set(`${v} ${face[(i + 1) % face.length]}`, f)));
  const vertices = hull.vertices.map((_, v) => {
    const first = hull.faces.findIndex((face) => face.includes(v));
    if (first < 0) return [];
    const next = (face: number[]) => face[(face.indexOf(v) + 1) % face.length];
    const ring: number[] = [];
    let face = hull.faces[first];
    for (let guard = 0; guard <= hull.faces.length; guard++) {
      const s = next(face);
      if (ring.length > 0 && s === ring[0]) break;
      ring.push(s);
      // The face across the edge v–s holds it the other way round.
      const across = faceOfEdge.get(`${s} ${v}`);
      if (across === undefined) break;
      face = hull.faces[across];
    }
    return ring;
  });
  return { faces, vertices };
}

/** V, E and F of a point set's hull, points closer than 1e-6 taken as one. */
export function vertexEdgeFace(points: readonly Triple[]): { V: number; E: number; F: number } {
  const kept: Triple[] = [];
  for (const p of points) if (!kept.some((q) => size(sub(p, q)) < 1e-6)) kept.push(p);
  const hull = convexHull(kept);
  return { V: new Set(hull.faces.flat()).size, E: hull.edges.length, F: hull.faces.length };
}
