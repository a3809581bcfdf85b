/**
 * The plane transformations of group blocks, and what they do to shapes:
 * [a, b, c, d, e, f] maps (x, y) to (a·x + c·y + e, b·x + d·y + f).
 */
import { FigureError } from "./errors";
import type { Shape } from "./figure-shapes";
import type { Point } from "./values";

export type Matrix = readonly [number, number, number, number, number, number];

export const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];

export function isIdentity(m: Matrix): boolean {
  return m[0] === 1 && m[1] === 0 && m[2] === 0 && m[3] === 1 && m[4] === 0 && m[5] === 0;
}

/** m·n: n is applied to a point first. */
export function multiply(m: Matrix, n: Matrix): Matrix {
  return [
    m[0] * n[0] + m[2] * n[1],
    m[1] * n[0] + m[3] * n[1],
    m[0] * n[2] + m[2] * n[3],
    m[1] * n[2] + m[3] * n[3],
    m[0] * n[4] + m[2] * n[5] + m[4],
    m[1] * n[4] + m[3] * n[5] + m[5],
  ];
}

export const translation = (x: number, y: number): Matrix => [1, 0, 0, 1, x, y];
export const scaling = (sx: number, sy: number): Matrix => [sx, 0, 0, sy, 0, 0];
export function rotation(a: number, about?: Point): Matrix {
  const r: Matrix = [Math.cos(a), Math.sin(a), -Math.sin(a), Math.cos(a), 0, 0];
  return about ? multiply(translation(about.x, about.y), multiply(r, translation(-about.x, -about.y))) : r;
}

/** The point moved; a z coordinate is carried unchanged. */
export function apply(m: Matrix, p: Point): Point {
  const x = m[0] * p.x + m[2] * p.y + m[4];
  const y = m[1] * p.x + m[3] * p.y + m[5];
  return p.z === undefined ? { x, y } : { x, y, z: p.z };
}

const near = (u: number, v: number) => Math.abs(u - v) <= 1e-9 * (1 + Math.abs(u) + Math.abs(v));

/** Whether the linear part keeps circles circles: a turn and an even scale, perhaps mirrored. */
function isSimilarity(m: Matrix): boolean {
  return (near(m[0], m[3]) && near(m[1], -m[2])) || (near(m[0], -m[3]) && near(m[1], m[2]));
}

/** Points around an ellipse arc: max(8, ceil(|a1 - a0|/(2π)·96)) segments. */
export function sampleArc(c: Point, rx: number, ry: number, a0 = 0, a1 = 2 * Math.PI): Point[] {
  const n = Math.max(8, Math.ceil((Math.abs(a1 - a0) / (2 * Math.PI)) * 96));
  const out: Point[] = [];
  for (let i = 0; i <= n; i++) {
    const t = a0 + ((a1 - a0) * i) / n;
    const p = { x: c.x + rx * Math.cos(t), y: c.y + ry * Math.sin(t) };
    out.push(c.z === undefined ? p : { ...p, z: c.z });
  }
  return out;
}

export function transformShape(m: Matrix, shape: Shape): Shape {
  switch (shape.kind) {
    case "point": {
      const { drag: _drag, ...rest } = shape;
      return { ...rest, at: apply(m, shape.at) };
    }
    case "text":
      return { ...shape, at: apply(m, shape.at) };
    case "polyline":
      return {
        ...shape,
        points: shape.points.map((piece) => piece.map((p) => apply(m, p))),
        ...(shape.edges ? { edges: shape.edges.map((piece) => piece.map((p) => apply(m, p))) } : {}),
      };
    case "circle":
      if (isSimilarity(m)) return { ...shape, center: apply(m, shape.center), r: shape.r * Math.hypot(m[0], m[1]) };
      return {
        kind: "polyline",
        points: [sampleArc(shape.center, shape.r, shape.r).map((p) => apply(m, p))],
        closed: true,
        style: shape.style,
      };
    case "rect": {
      const corners = [
        { x: shape.x, y: shape.y },
        { x: shape.x + shape.w, y: shape.y },
        { x: shape.x + shape.w, y: shape.y + shape.h },
        { x: shape.x, y: shape.y + shape.h },
      ].map((p) => apply(m, p));
      if (m[1] === 0 && m[2] === 0) {
        const xs = corners.map((p) => p.x);
        const ys = corners.map((p) => p.y);
        const x = Math.min(...xs);
        const y = Math.min(...ys);
        return { ...shape, x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
      }
      return { kind: "polyline", points: [corners], closed: true, style: shape.style };
    }
    case "raster": {
      if (!(m[1] === 0 && m[2] === 0 && m[0] > 0 && m[3] > 0)) {
        throw new FigureError("a heat map can be moved and scaled in a group, not turned or flipped");
      }
      return {
        ...shape,
        x: [m[0] * shape.x[0] + m[4], m[0] * shape.x[1] + m[4]],
        y: [m[3] * shape.y[0] + m[5], m[3] * shape.y[1] + m[5]],
      };
    }
  }
}

const distance = (p: Point, q: Point) => Math.hypot(q.x - p.x, q.y - p.y, (q.z ?? 0) - (p.z ?? 0));

function lerp(p: Point, q: Point, t: number): Point {
  const at = { x: p.x + (q.x - p.x) * t, y: p.y + (q.y - p.y) * t };
  return p.z === undefined && q.z === undefined ? at : { ...at, z: (p.z ?? 0) + ((q.z ?? 0) - (p.z ?? 0)) * t };
}

/**
 * The first `fraction` of a shape's length, for draw=: whole at 1 or more;
 * at 0 or less nothing, but points and texts stay; polylines, circles and
 * rectangles in between become open polylines without fill.
 */
export function drawnPart(shape: Shape, fraction: number): Shape | undefined {
  if (fraction >= 1) return shape;
  if (shape.kind === "point" || shape.kind === "text") return shape;
  if (fraction <= 0) return undefined;
  let pieces: (readonly Point[])[];
  let arrow: boolean | undefined;
  switch (shape.kind) {
    case "polyline":
      pieces = shape.points.map((piece) => (shape.closed && piece.length > 0 ? [...piece, piece[0]] : piece));
      arrow = shape.arrow;
      break;
    case "circle":
      pieces = [sampleArc(shape.center, shape.r, shape.r)];
      break;
    case "rect":
      pieces = [[
        { x: shape.x, y: shape.y },
        { x: shape.x + shape.w, y: shape.y },
        { x: shape.x + shape.w, y: shape.y + shape.h },
        { x: shape.x, y: shape.y + shape.h },
        { x: shape.x, y: shape.y },
      ]];
      break;
    default:
      return shape;
  }
  let total = 0;
  for (const piece of pieces) for (let i = 1; i < piece.length; i++) total += distance(piece[i - 1], piece[i]);
  let left = total * fraction;
  const kept: Point[][] = [];
  for (const piece of pieces) {
    if (left <= 0 || piece.length === 0) break;
    const out = [piece[0]];
    for (let i = 1; i < piece.length && left > 0; i++) {
      const d = distance(piece[i - 1], piece[i]);
      if (d <= left) {
        out.push(piece[i]);
        left -= d;
      } else {
        out.push(lerp(piece[i - 1], piece[i], left / d));
        left = 0;
      }
    }
    if (out.length >= 2) kept.push(out);
  }
  const { fill: _fill, ...style } = shape.style;
  return { kind: "polyline", points: kept, closed: false, ...(arrow ? { arrow } : {}), style };
}
