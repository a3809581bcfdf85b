/**
 * Surfaces and tubes: a grid of points made into faces, each with its mesh
 * edges, where= and heat=. A tube carries its normal along the curve by
 * double reflection, so it does not twist where the curve turns.
 */
import { clampCount, functionArg, numberArg, type MarkCall, type MarkDrawer } from "./basic-marks";
import { compileTree } from "./compile";
import { FigureError } from "./errors";
import { OUTLINED_FACE_OPACITY, type Shape, type ShapeStyle } from "./figure-shapes";
import { userDerivative } from "./user-derivatives";
import { isPoint, type Point, type Value } from "./values";

type V3 = readonly [number, number, number];

const dot = (a: V3, b: V3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const sub = (a: V3, b: V3): V3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const scale = (a: V3, s: number): V3 => [a[0] * s, a[1] * s, a[2] * s];
const cross = (a: V3, b: V3): V3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const unit = (a: V3): V3 => scale(a, 1 / Math.hypot(a[0], a[1], a[2]));
/** a reflected in the plane through 0 normal to n (unchanged when n is zero). */
function reflect(a: V3, n: V3): V3 {
  const nn = dot(n, n);
  return nn === 0 ? a : sub(a, scale(n, (2 * dot(n, a)) / nn));
}
/** a turned by angle about the unit axis k (Rodrigues). */
function turn(a: V3, k: V3, angle: number): V3 {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  const kxa = cross(k, a);
  const ka = dot(k, a) * (1 - c);
  return [a[0] * c + kxa[0] * s + k[0] * ka, a[1] * c + kxa[1] * s + k[1] * ka, a[2] * c + kxa[2] * s + k[2] * ka];
}

const v3 = (p: Point): V3 => [p.x, p.y, p.z ?? 0];

/**
 * Normals along a curve sampled at points xs with unit tangents ts, by
 * double reflection; on a closed curve the twist between the last normal
 * and the first is spread evenly along it.
 */
export function carriedNormals(xs: readonly V3[], ts: readonly V3[], closed: boolean): V3[] {
  const t0 = ts[0];
  const e: V3 = Math.abs(t0[0]) >= 0.9 ? [0, 1, 0] : [1, 0, 0];
  const normals: V3[] = [unit(sub(e, scale(t0, dot(e, t0))))];
  for (let i = 0; i + 1 < xs.length; i++) {
    const chord = sub(xs[i + 1], xs[i]);
    const r = reflect(normals[i], chord);
    const t = reflect(ts[i], chord);
    normals.push(reflect(r, sub(ts[i + 1], t)));
  }
  if (closed && xs.length > 1) {
    const n = xs.length - 1;
    const last = normals[n];
    const twist = Math.atan2(dot(cross(last, normals[0]), ts[n]), dot(last, normals[0]));
    for (let i = 1; i <= n; i++) normals[i] = turn(normals[i], ts[i], (twist * i) / n);
  }
  return normals;
}

interface Sheet {
  readonly nu: number;
  readonly nv: number;
  /** (nu + 1) × (nv + 1) points, index i·(nv + 1) + j; undefined is a hole. */
  readonly points: (Point | undefined)[];
  /** The parameters at grid index i along u and j along v. */
  readonly u: (i: number) => number;
  readonly v: (j: number) => number;
}

/**
 * Whether the corners of a face lie on one line (or at one point), so that
 * its fill covers nothing from any camera. Only exact lines count: the
 * differences from the first corner are scaled to at most 1 and every pair
 * of them must have a cross product of exactly 0, as the faces of a surface
 * of radius 0 (a solid's wall on its axis) have.
 */
function onALine(corners: readonly Point[]): boolean {
  // Asked of every face of a translucent surface on every frame: the numbers are named one by one, as
  // a list taken apart (const [x, y] = [...]) is made first, three of them a corner.
  const x0 = corners[0].x;
  const y0 = corners[0].y;
  const z0 = corners[0].z ?? 0;
  let big = 0;
  for (const c of corners) big = Math.max(big, Math.abs(c.x - x0), Math.abs(c.y - y0), Math.abs((c.z ?? 0) - z0));
  if (big === 0) return true;
  for (let i = 1; i < corners.length; i++) {
    const a = corners[i];
    const ax = (a.x - x0) / big;
    const ay = (a.y - y0) / big;
    const az = ((a.z ?? 0) - z0) / big;
    for (let k = i + 1; k < corners.length; k++) {
      const b = corners[k];
      const bx = (b.x - x0) / big;
      const by = (b.y - y0) / big;
      const bz = ((b.z ?? 0) - z0) / big;
      if (ay * bz - az * by !== 0 || az * bx - ax * bz !== 0 || ax * by - ay * bx !== 0) return false;
    }
  }
  return true;
}

const NO_EDGES: Point[][] = [];

const finite = (p: Point) => Number.isFinite(p.x) && Number.isFinite(p.y) && (p.z === undefined || Number.isFinite(p.z));

function faces(c: MarkCall, sheet: Sheet): Shape[] {
  const { nu, nv, points } = sheet;
  const lines = c.style.lines;
  const su = lines ? Math.max(1, Math.round(nu / lines[0])) : 0;
  const sv = lines ? Math.max(1, Math.round(nv / lines[1])) : 0;
  const at = (i: number, j: number) => points[i * (nv + 1) + j];
  const { color: _color, label: _label, mesh: _mesh, lines: _lines, ...rest } = c.style;
  const base: ShapeStyle = { ...rest, fill: c.style.fill ?? c.style.color ?? "accent", opacity: c.style.opacity ?? 0.92 };
  const space = c.view.z !== undefined;
  // In space a face has no stroke of its own below this opacity (its colour is its fill), so a face
  // on a line without mesh edges paints nothing; it is left out here rather than projected and sorted.
  const unstroked = space && base.opacity! < OUTLINED_FACE_OPACITY;
  const out: Shape[] = [];
  for (let i = 0; i < nu; i++) {
    for (let j = 0; j < nv; j++) {
      const p00 = at(i, j);
      const p10 = at(i + 1, j);
      const p11 = at(i + 1, j + 1);
      const p01 = at(i, j + 1);
      if (!p00 || !p10 || !p11 || !p01) continue;
      const corners = [p00, p10, p11, p01];
      let style = base;
      if (c.face) {
        const centre = {
          x: (p00.x + p10.x + p11.x + p01.x) / 4,
          y: (p00.y + p10.y + p11.y + p01.y) / 4,
          z: ((p00.z ?? 0) + (p10.z ?? 0) + (p11.z ?? 0) + (p01.z ?? 0)) / 4,
        };
        const locals = new Map<string, Value>([
          ["u", (sheet.u(i) + sheet.u(i + 1)) / 2],
          ["v", (sheet.v(j) + sheet.v(j + 1)) / 2],
          ["x", centre.x],
          ["y", centre.y],
          ["z", centre.z],
        ]);
        if (c.face.where && !isTrue(c.face.where(c.env, locals))) continue;
        if (c.face.heat) {
          const h = c.face.heat(c.env, locals);
          style = { ...base, heat: typeof h === "number" && Number.isFinite(h) ? Math.min(1, Math.max(0, h)) : 0 };
        }
      }
      // Most surfaces have no mesh lines: their faces share one empty list (a shape is never changed once made).
      const edges: Point[][] = lines ? [] : NO_EDGES;
      if (lines) {
        if (i % su === 0) edges.push([p00, p01]);
        if (i + 1 === nu && nu % su === 0) edges.push([p10, p11]);
        if (j % sv === 0) edges.push([p00, p10]);
        if (j + 1 === nv && nv % sv === 0) edges.push([p01, p11]);
      }
      if (space) {
        if (unstroked && edges.length === 0 && onALine(corners)) continue;
        out.push({ kind: "polyline", points: [corners], closed: true, edges, style });
      } else {
        out.push({ kind: "polyline", points: [corners], closed: true, style: { ...style, flat: true } });
        if (edges.length > 0) {
          out.push({ kind: "polyline", points: edges, closed: false, style: { color: "ink", width: 0.7, opacity: 0.35 } });
        }
      }
    }
  }
  return out;
}

function isTrue(v: Value): boolean {
  if (typeof v === "number") return v !== 0 && !Number.isNaN(v);
  return !Array.isArray(v) || v.length > 0;
}

function further(c: MarkCall, k: number): number[] {
  const out: number[] = [];
  for (let i = k; i < c.args.length; i++) out.push(numberArg(c, i));
  return out;
}

function surface(c: MarkCall): Shape[] {
  const fn = functionArg(c);
  if (c.args.length < 5) throw new FigureError("surface(r, u0, u1, v0, v1) needs the ranges of u and v");
  const [u0, u1, v0, v1] = [1, 2, 3, 4].map((k) => numberArg(c, k));
  const extra = further(c, 5);
  const nu = clampCount(c.style.mesh?.[0] ?? 24, 1, 120);
  const nv = clampCount(c.style.mesh?.[1] ?? 24, 1, 120);
  const u = (i: number) => u0 + ((u1 - u0) * i) / nu;
  const v = (j: number) => v0 + ((v1 - v0) * j) / nv;
  const points: (Point | undefined)[] = [];
  // One list of arguments, written by place for each point: a new one for each point of every frame
  // was most of what sampling the grid made. A call reads its arguments and keeps none of them.
  const args = [0, 0, ...extra];
  for (let i = 0; i <= nu; i++) {
    for (let j = 0; j <= nv; j++) {
      args[0] = u(i);
      args[1] = v(j);
      const p = fn.at(args);
      if (!isPoint(p)) {
        throw new FigureError("a surface needs a function of two parameters that returns a point, as in r(u, v) = point(u, v, u^2 - v^2)");
      }
      points.push(finite(p) ? p : undefined);
    }
  }
  return faces(c, { nu, nv, points, u, v });
}

function tube(c: MarkCall): Shape[] {
  const fn = functionArg(c);
  if (c.args.length < 4) throw new FigureError("tube(c, a, b, radius) needs the range of t and the radius");
  const [a, b, radius] = [1, 2, 3].map((k) => numberArg(c, k));
  const extra = further(c, 4);
  // The default runs finer along the curve than n= may ask for.
  const n = c.style.mesh ? clampCount(c.style.mesh[0], 1, 120) : 160;
  const m = c.style.mesh ? clampCount(c.style.mesh[1], 1, 120) : 12;
  const t = (i: number) => a + ((b - a) * i) / n;
  const theta = (j: number) => (2 * Math.PI * j) / m;
  const notACurve = () => new FigureError(`tube needs a curve: ${fn.name}(t) should give a point`);
  const xs: V3[] = [];
  const ts: V3[] = [];
  for (let i = 0; i <= n; i++) {
    const p = fn.at([t(i), ...extra]);
    const d = userDerivative(c.env, fn.name, [1], [t(i), ...extra], compileTree);
    if (!isPoint(p) || !isPoint(d)) throw notACurve();
    xs.push(v3(p));
    const length = Math.hypot(d.x, d.y, d.z ?? 0);
    // A stationary point keeps the direction before it.
    ts.push(length > 0 && Number.isFinite(length) ? scale(v3(d), 1 / length) : (ts[i - 1] ?? [1, 0, 0]));
  }
  let far = 0;
  for (const x of xs) far = Math.max(far, Math.hypot(...sub(x, xs[0])));
  const closed = Math.hypot(...sub(xs[n], xs[0])) < 1e-6 * far;
  const normals = carriedNormals(xs, ts, closed);
  const points: (Point | undefined)[] = [];
  for (let i = 0; i <= n; i++) {
    const N = normals[i];
    const B = cross(ts[i], N);
    for (let j = 0; j <= m; j++) {
      const cs = Math.cos(theta(j));
      const sn = Math.sin(theta(j));
      const p = {
        x: xs[i][0] + radius * (N[0] * cs + B[0] * sn),
        y: xs[i][1] + radius * (N[1] * cs + B[1] * sn),
        z: xs[i][2] + radius * (N[2] * cs + B[2] * sn),
      };
      points.push(finite(p) ? p : undefined);
    }
  }
  return faces(c, { nu: n, nv: m, points, u: t, v: theta });
}

export const SURFACE_MARKS: ReadonlyMap<string, MarkDrawer> = new Map<string, MarkDrawer>([
  ["surface", surface],
  ["tube", tube],
]);
