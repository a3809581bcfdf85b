/**
 * Knot diagrams: a closed curve in space, given as a point formula in t,
 * seen from above. Where its shadow crosses itself, which strand passes
 * over, how the arcs between under-passes are numbered, and two invariants
 * a lesson can state beside the picture: the determinant and the number of
 * 3-colourings.
 */
import { realFormula } from "./blocks-real";
import { FigureError } from "./errors";
import { isPoint } from "./values";

export interface KnotCrossing {
  /** The crossing in the plane. */
  readonly at: [number, number];
  /** The arc passing over. */
  readonly over: number;
  /** The two arcs that end and begin beneath it. */
  readonly under: [number, number];
}

export interface KnotDiagram {
  readonly crossings: KnotCrossing[];
  /** Per arc: where its number is written, and the unit vector the label is pushed towards. */
  readonly arcs: { readonly mid: [number, number]; readonly side: [number, number] }[];
  /** |det| of the colouring matrix without its first row and column. */
  readonly determinant: number;
  /** The number of 3-colourings. */
  readonly colourings: number;
  /** The smallest height difference at a crossing (Infinity without crossings). */
  readonly gap: number;
  /** The smallest crossing angle (Infinity without crossings). */
  readonly angle: number;
}

export const KNOT_SAMPLES = 1500;

type P3 = { x: number; y: number; z: number };

interface RawCrossing {
  at: [number, number];
  overParam: number;
  underParam: number;
}

/** The diagram of the closed curve t ↦ point(coordinates), t from 0 to 2π. */
export function knotDiagram(coordinates: string): KnotDiagram {
  const formula = realFormula(`point(${coordinates})`, ["t"]);
  const N = KNOT_SAMPLES;
  const P: P3[] = [];
  for (let k = 0; k < N; k++) {
    const v = formula.value([(2 * Math.PI * (k + 0.37)) / N]);
    if (!isPoint(v) || v.z === undefined || ![v.x, v.y, v.z].every(Number.isFinite)) {
      throw new FigureError(`point(${coordinates}) is not a point`);
    }
    P.push({ x: v.x, y: v.y, z: v.z });
  }

  // Crossings of the shadow: segment k runs from sample k to sample k + 1 (the last back to the first).
  const raw: RawCrossing[] = [];
  let gap = Infinity;
  let angle = Infinity;
  const lo = (a: number, b: number) => Math.min(a, b);
  const hi = (a: number, b: number) => Math.max(a, b);
  for (let k = 0; k < N; k++) {
    const a = P[k];
    const b = P[(k + 1) % N];
    const ax0 = lo(a.x, b.x), ax1 = hi(a.x, b.x), ay0 = lo(a.y, b.y), ay1 = hi(a.y, b.y);
    for (let j = k + 2; j < N; j++) {
      if (k === 0 && j === N - 1) continue;
      const c = P[j];
      const d = P[(j + 1) % N];
      if (hi(c.x, d.x) < ax0 || lo(c.x, d.x) > ax1 || hi(c.y, d.y) < ay0 || lo(c.y, d.y) > ay1) continue;
      const rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
      const cross = rx * sy - ry * sx;
      if (cross === 0) continue;
      const qx = c.x - a.x, qy = c.y - a.y;
      const s = (qx * sy - qy * sx) / cross;
      const u = (qx * ry - qy * rx) / cross;
      if (!(s >= 0 && s < 1 && u >= 0 && u < 1)) continue;
      const zk = a.z + s * (b.z - a.z);
      const zj = c.z + u * (d.z - c.z);
      const difference = Math.abs(zk - zj);
      if (difference < 1e-6) throw new FigureError("the curve meets itself in space: it is not a knot");
      gap = Math.min(gap, difference);
      angle = Math.min(angle, Math.asin(Math.min(1, Math.abs(cross) / (Math.hypot(rx, ry) * Math.hypot(sx, sy)))));
      const pk = (k + s) / N;
      const pj = (j + u) / N;
      raw.push({
        at: [a.x + s * rx, a.y + s * ry],
        overParam: zk > zj ? pk : pj,
        underParam: zk > zj ? pj : pk,
      });
    }
  }
  raw.sort((p, q) => p.underParam - q.underParam);
  const count = raw.length;
  const unders = raw.map((c) => c.underParam);
  /** The arc holding parameter u: the under-passes before u, the arc before the first being number `count`. */
  const arcOf = (u: number) => {
    let before = 0;
    while (before < count && unders[before] < u) before++;
    return before === 0 ? count : before;
  };
  const crossings: KnotCrossing[] = raw.map((c, k) => ({
    at: c.at,
    over: count === 0 ? 1 : arcOf(c.overParam),
    under: [k === 0 ? count : k, k + 1],
  }));

  // The colouring matrix: a row per crossing, 2 at the over arc and -1 at each arc beneath.
  const M = crossings.map((c) => {
    const row = new Array<number>(count).fill(0);
    row[c.over - 1] += 2;
    row[c.under[0] - 1] -= 1;
    row[c.under[1] - 1] -= 1;
    return row;
  });
  const determinant = count <= 1 ? 1 : Math.abs(Number(bareissDeterminant(M.slice(1).map((r) => r.slice(1)))));
  const colourings = 3 ** (Math.max(count, 1) - rankMod3(M));

  return { crossings, arcs: arcLabels(P, raw), determinant, colourings, gap, angle };
}

/** The determinant by fraction-free elimination with row swaps, in exact integers. */
export function bareissDeterminant(rows: readonly (readonly number[])[]): bigint {
  const n = rows.length;
  if (n === 0) return 1n;
  const a = rows.map((r) => r.map((v) => BigInt(v)));
  let sign = 1n;
  let previous = 1n;
  for (let k = 0; k < n - 1; k++) {
    if (a[k][k] === 0n) {
      const swap = a.findIndex((r, i) => i > k && r[k] !== 0n);
      if (swap < 0) return 0n;
      [a[k], a[swap]] = [a[swap], a[k]];
      sign = -sign;
    }
    for (let i = k + 1; i < n; i++) {
      for (let j = k + 1; j < n; j++) a[i][j] = (a[i][j] * a[k][k] - a[i][k] * a[k][j]) / previous;
    }
    previous = a[k][k];
  }
  return sign * a[n - 1][n - 1];
}

/** The rank over ℤ/3, by Gaussian elimination mod 3. */
export function rankMod3(rows: readonly (readonly number[])[]): number {
  const a = rows.map((r) => r.map((v) => ((v % 3) + 3) % 3));
  const columns = a[0]?.length ?? 0;
  let rank = 0;
  for (let c = 0; c < columns && rank < a.length; c++) {
    const pivot = a.findIndex((r, i) => i >= rank && r[c] !== 0);
    if (pivot < 0) continue;
    [a[rank], a[pivot]] = [a[pivot], a[rank]];
    const inverse = a[rank][c]; // 1 and 2 are their own inverses mod 3
    a[rank] = a[rank].map((v) => (v * inverse) % 3);
    for (let i = 0; i < a.length; i++) {
      if (i === rank || a[i][c] === 0) continue;
      const f = a[i][c];
      a[i] = a[i].map((v, j) => (((v - f * a[rank][j]) % 3) + 3) % 3);
    }
    rank++;
  }
  return rank;
}

/**
 * Where each arc's number goes: of the points at fractions 0.1, 0.12, …, 0.9
 * along the arc, the one farthest from every crossing, pushed along the
 * curve's normal to the side farther from the rest of the curve.
 */
function arcLabels(P: readonly P3[], raw: readonly RawCrossing[]): KnotDiagram["arcs"] {
  const N = P.length;
  const at = (u: number): [number, number] => {
    const w = (((u % 1) + 1) % 1) * N;
    const k = Math.floor(w) % N;
    const f = w - Math.floor(w);
    const a = P[k];
    const b = P[(k + 1) % N];
    return [a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)];
  };
  const count = raw.length;
  const spans: [number, number][] =
    count === 0 ? [[0, 1]] : raw.map((c, k) => [c.underParam, k + 1 < count ? raw[k + 1].underParam : raw[0].underParam + 1]);
  // Arc k + 1 starts at under-pass k; the list is ordered by arc number.
  return spans.map(([from, to]) => {
    let best: [number, number] = at(from + 0.1 * (to - from));
    let bestU = from + 0.1 * (to - from);
    let bestDistance = -Infinity;
    for (let step = 0; step <= 40; step++) {
      const u = from + (0.1 + 0.02 * step) * (to - from);
      const p = at(u);
      const distance = Math.min(...raw.map((c) => Math.hypot(p[0] - c.at[0], p[1] - c.at[1])));
      if (distance > bestDistance) {
        bestDistance = distance;
        best = p;
        bestU = u;
      }
    }
    const w = (((bestU % 1) + 1) % 1) * N;
    const k = Math.floor(w) % N;
    const a = P[k];
    const b = P[(k + 1) % N];
    const length = Math.hypot(b.x - a.x, b.y - a.y) || 1;
    const normal: [number, number] = [-(b.y - a.y) / length, (b.x - a.x) / length];
    const away = (sign: number) => {
      const q = [best[0] + 0.45 * sign * normal[0], best[1] + 0.45 * sign * normal[1]];
      let least = Infinity;
      for (let m = 0; m < N; m += 3) {
        const apart = Math.abs(m / N - bestU + Math.floor(bestU)) % 1;
        if (Math.min(apart, 1 - apart) < 1 / 40) continue;
        least = Math.min(least, Math.hypot(P[m].x - q[0], P[m].y - q[1]));
      }
      return least;
    };
    const side: [number, number] = away(1) >= away(-1) ? normal : [-normal[0], -normal[1]];
    return { mid: best, side };
  });
}

/** The lines a lesson writes beside the diagram. */
export function knotSummary(diagram: KnotDiagram): string {
  const i = diagram.crossings.length;
  const j = Math.max(i, 1);
  const lines = [
    "The diagram, computed from the curve seen from above. Arcs run from one under-pass to the next and are numbered along the curve, as the figure labels them.",
    `- ${i} crossing${i === 1 ? "" : "s"}, ${j} arc${j === 1 ? "" : "s"}.`,
  ];
  if (i > 0) {
    lines.push(
      "- At each crossing, arc over (arcs beneath): " +
        diagram.crossings.map((c, k) => `${k + 1}: ${c.over} over (${c.under[0]}, ${c.under[1]})`).join("; ") +
        ".",
    );
    lines.push(
      "- Colouring relations, mod 3: " +
        diagram.crossings.map((c) => `2x${c.over} ≡ x${c.under[0]} + x${c.under[1]}`).join(", ") +
        ".",
    );
  }
  lines.push(`- Determinant ${diagram.determinant} (|det| of the colouring matrix without its first row and column; a knot invariant).`);
  const n = diagram.colourings;
  lines.push(`- 3-colourings: ${n}, ${n > 3 ? `${n - 3} of them not constant: tricolourable` : "all constant: not tricolourable"}.`);
  return lines.join("\n");
}
