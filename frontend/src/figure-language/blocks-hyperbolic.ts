/**
 * Regular tilings of the hyperbolic plane {p, q} in the Poincaré disc (or
 * sent to the upper half-plane): tiles made by reflecting the central p-gon
 * in the geodesics through its edges, and every edge as a circular arc or a
 * segment for drawing.
 */
import { FigureError } from "./errors";

export type Pair = [number, number];

export interface Arc {
  readonly center: Pair;
  readonly radius: number;
  readonly start: number;
  /** Signed, in (-π, π]. */
  readonly sweep: number;
}

export interface HyperbolicTiling {
  /** The central tile's vertices. */
  readonly center: Pair[];
  readonly arcs: Arc[];
  readonly segments: [Pair, Pair][];
  readonly tiles: Pair[][];
}

/** The most tiles made, whatever is asked: reflection is quadratic in nothing, but the picture is not. */
export const TILING_MAX_TILES = 5000;

const key = (z: Pair) => `${z[0].toFixed(5)} ${z[1].toFixed(5)}`;
const dist = (a: Pair, b: Pair) => Math.hypot(a[0] - b[0], a[1] - b[1]);

/** The circle through three points, undefined when they are (nearly) collinear. */
function circleThrough(a: Pair, b: Pair, c: Pair): { center: Pair; radius: number } | undefined {
  const d = 2 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]));
  if (Math.abs(d) < 1e-14) return undefined;
  const a2 = a[0] ** 2 + a[1] ** 2;
  const b2 = b[0] ** 2 + b[1] ** 2;
  const c2 = c[0] ** 2 + c[1] ** 2;
  const center: Pair = [
    (a2 * (b[1] - c[1]) + b2 * (c[1] - a[1]) + c2 * (a[1] - b[1])) / d,
    (a2 * (c[0] - b[0]) + b2 * (a[0] - c[0]) + c2 * (b[0] - a[0])) / d,
  ];
  return { center, radius: dist(center, a) };
}

/** The geodesic of the disc through a and b: a circle orthogonal to the unit circle, or the line through the centre. */
function geodesic(a: Pair, b: Pair): { center: Pair; radius: number } | undefined {
  if (Math.abs(a[0] * b[1] - a[1] * b[0]) < 1e-12) return undefined;
  const n = a[0] ** 2 + a[1] ** 2;
  return circleThrough(a, b, [a[0] / n, a[1] / n]);
}

/** The reflection of z in the geodesic through a and b (g, when given, is that geodesic, worked out once for many z). */
function reflect(z: Pair, a: Pair, b: Pair, g = geodesic(a, b)): Pair {
  if (!g) {
    // A straight reflection in the line through the centre and a (or b).
    const d = Math.hypot(a[0], a[1]) > 1e-12 ? a : b;
    const u: Pair = [d[0] / Math.hypot(...d), d[1] / Math.hypot(...d)];
    const t = z[0] * u[0] + z[1] * u[1];
    return [2 * t * u[0] - z[0], 2 * t * u[1] - z[1]];
  }
  // Inversion: z' = c + r²/conj(z − c).
  const dx = z[0] - g.center[0];
  const dy = z[1] - g.center[1];
  const m = dx * dx + dy * dy;
  return [g.center[0] + (g.radius ** 2 * dx) / m, g.center[1] + (g.radius ** 2 * dy) / m];
}

const angleIn = (x: number) => {
  let a = x;
  while (a <= -Math.PI) a += 2 * Math.PI;
  while (a > Math.PI) a -= 2 * Math.PI;
  return a;
};

/**
 * The tiling {p, q}: at most `maxTiles` tiles, none smaller than `minSize`
 * (its largest distance from its first vertex), breadth-first from the
 * centre; with `halfPlane` bounds, sent to the upper half-plane by
 * w = i(1 + z)/(1 − z), edges with an end beyond the bounds left out.
 */
export function hyperbolicTiling(
  p: number,
  q: number,
  maxTiles: number,
  minSize: number,
  halfPlane?: { maxX: number; maxY: number },
): HyperbolicTiling {
  if (!Number.isInteger(p) || !Number.isInteger(q) || p < 3 || q < 3 || (p - 2) * (q - 2) <= 4) {
    throw new FigureError(`{${p}, ${q}} is not hyperbolic: it needs (p − 2)(q − 2) > 4`);
  }
  const most = Math.max(1, Math.min(TILING_MAX_TILES, Math.floor(Number.isFinite(maxTiles) ? maxTiles : 1)));
  const a = Math.acosh(1 / (Math.tan(Math.PI / p) * Math.tan(Math.PI / q)));
  const R = Math.tanh(a / 2);
  const turn = Math.PI / p + 0.137;
  const first: Pair[] = Array.from({ length: p }, (_, k) => [R * Math.cos((2 * Math.PI * k) / p + turn), R * Math.sin((2 * Math.PI * k) / p + turn)]);
  const centroid = (t: Pair[]): Pair => [t.reduce((s, z) => s + z[0], 0) / t.length, t.reduce((s, z) => s + z[1], 0) / t.length];
  const tiles: Pair[][] = [first];
  const known = new Set([key(centroid(first))]);
  for (let at = 0; at < tiles.length && tiles.length < most; at++) {
    const tile = tiles[at];
    for (let k = 0; k < p && tiles.length < most; k++) {
      const u = tile[k];
      const v = tile[(k + 1) % p];
      const g = geodesic(u, v);
      const image = tile.map((z) => reflect(z, u, v, g));
      const id = key(centroid(image));
      if (known.has(id)) continue;
      if (Math.max(...image.map((z) => dist(z, image[0]))) < minSize) continue;
      known.add(id);
      tiles.push(image);
    }
  }

  const toHalfPlane = (z: Pair): Pair => {
    // w = i(1 + z)/(1 − z)
    const nr = 1 + z[0];
    const ni = z[1];
    const dr = 1 - z[0];
    const di = -z[1];
    const d = dr * dr + di * di;
    const qr = (nr * dr + ni * di) / d;
    const qi = (ni * dr - nr * di) / d;
    return [-qi, qr];
  };
  const arcs: Arc[] = [];
  const segments: [Pair, Pair][] = [];
  const drawn = new Set<string>();
  for (const tile of tiles) {
    const keys = tile.map(key);
    tile.forEach((u, k) => {
      const v = tile[(k + 1) % p];
      const [ku, kv] = [keys[k], keys[(k + 1) % p]];
      const id = ku < kv ? `${ku}|${kv}` : `${kv}|${ku}`;
      if (drawn.has(id)) return;
      drawn.add(id);
      if (halfPlane) {
        const w1 = toHalfPlane(u);
        const w2 = toHalfPlane(v);
        const beyond = (w: Pair) => !(Math.abs(w[0]) <= halfPlane.maxX && w[1] <= halfPlane.maxY);
        if (beyond(w1) || beyond(w2)) return;
        if (Math.abs(w1[0] - w2[0]) < 1e-12) {
          segments.push([w1, w2]);
          return;
        }
        // A half-circle centred on the real axis.
        const c = (w2[0] ** 2 + w2[1] ** 2 - w1[0] ** 2 - w1[1] ** 2) / (2 * (w2[0] - w1[0]));
        const start = Math.atan2(w1[1], w1[0] - c);
        arcs.push({ center: [c, 0], radius: Math.hypot(w1[0] - c, w1[1]), start, sweep: angleIn(Math.atan2(w2[1], w2[0] - c) - start) });
        return;
      }
      const g = geodesic(u, v);
      if (!g || g.radius >= 200) {
        segments.push([u, v]);
        return;
      }
      const start = Math.atan2(u[1] - g.center[1], u[0] - g.center[0]);
      const end = Math.atan2(v[1] - g.center[1], v[0] - g.center[0]);
      arcs.push({ center: g.center, radius: g.radius, start, sweep: angleIn(end - start) });
    });
  }
  return {
    center: halfPlane ? first.map(toHalfPlane) : first,
    arcs,
    segments,
    tiles: halfPlane ? tiles.map((t) => t.map(toHalfPlane)) : tiles,
  };
}
