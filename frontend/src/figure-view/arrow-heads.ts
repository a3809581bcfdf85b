// Arrow heads: the marker a lone arrow ends with, and the same heads drawn
// as outlines of one path for a row of arrows of one look.

import type { Shape, ShapeStyle } from "../figure-language";
import { f2, type Mapping } from "./Picture";

/**
 * The head's shape: the triangle (0, 0), (10, 5), (0, 10) in a 10 × 10 box,
 * laid with (9, 5) on the line's end and turned along the line's last
 * stretch, the box 7 line widths a side.
 */
export const HEAD = { box: 10, refX: 9, refY: 5, size: 7, d: "M0,0 L10,5 L0,10 z" } as const;

/**
 * An arrow of one straight stretch with both ends on the picture: the
 * pixels of its ends, rounded as its path writes them (a marker turns along
 * what is drawn), pushed onto `ends`. False, with nothing pushed, for any
 * other shape.
 */
export function straightArrow(shape: Shape, m: Mapping, ends: number[]): boolean {
  if (shape.kind !== "polyline" || !shape.arrow || shape.style.hidden || shape.points.length !== 1) return false;
  const piece = shape.points[0]!;
  if (piece.length !== 2) return false;
  const [x0, y0, x1, y1] = [m.px(piece[0]!.x), m.py(piece[0]!.y), m.px(piece[1]!.x), m.py(piece[1]!.y)];
  if (!Number.isFinite(x0) || !Number.isFinite(y0) || !Number.isFinite(x1) || !Number.isFinite(y1)) return false;
  ends.push(Number(f2(x0)), Number(f2(y0)), Number(f2(x1)), Number(f2(y1)));
  return true;
}

/** Whether two arrows are drawn with the same stroke, and so with heads of the same colour and size. */
export function sameArrowLook(a: ShapeStyle, b: ShapeStyle): boolean {
  return (
    a === b ||
    (a.color === b.color && a.width === b.width && !a.dashed === !b.dashed && !a.dotted === !b.dotted && a.opacity === b.opacity)
  );
}

/**
 * The lines of arrows (four numbers each in `ends`: start and end in
 * pixels) as the pieces of one path.
 */
export function arrowLinesPath(ends: readonly number[]): string {
  const parts: string[] = [];
  for (let a = 0; a + 3 < ends.length; a += 4) {
    parts.push(a === 0 ? "M" : " M", f2(ends[a]!), ",", f2(ends[a + 1]!), " L", f2(ends[a + 2]!), ",", f2(ends[a + 3]!));
  }
  return parts.join("");
}

/**
 * The heads of arrows of one line width as the outlines of one path: for
 * each arrow the marker's triangle where the marker would lie. A stretch of
 * no length points right, as a marker does. Every triangle turns the same
 * way round, so that heads that overlap are filled whole.
 */
export function arrowHeadsPath(ends: readonly number[], width: number): string {
  const parts: string[] = [];
  const corners = new Array<number>(6);
  for (let a = 0; a + 3 < ends.length; a += 4) {
    head(ends, a, width, corners);
    parts.push(a === 0 ? "M" : " M", f2(corners[0]!), ",", f2(corners[1]!));
    parts.push(" L", f2(corners[2]!), ",", f2(corners[3]!), " L", f2(corners[4]!), ",", f2(corners[5]!), " Z");
  }
  return parts.join("");
}

/**
 * Whether no two of the arrows come near enough to meet: their boxes, line
 * caps and heads included, lie apart. Drawn as one path of lines and one of
 * heads, such arrows look as they do drawn one by one, whatever the
 * opacity; arrows that meet would not (a line over a translucent line shows
 * darker, and an arrow's line over an earlier arrow's head covers it).
 */
export function arrowsApart(ends: readonly number[], width: number): boolean {
  const n = ends.length >> 2;
  const boxes = new Float64Array(4 * n);
  const corners = new Array<number>(6);
  const cap = width / 2;
  for (let k = 0; k < n; k++) {
    const a = 4 * k;
    head(ends, a, width, corners);
    const xs = [ends[a]!, ends[a + 2]!, corners[0]!, corners[2]!, corners[4]!];
    const ys = [ends[a + 1]!, ends[a + 3]!, corners[1]!, corners[3]!, corners[5]!];
    boxes[a] = Math.min(...xs) - cap;
    boxes[a + 1] = Math.min(...ys) - cap;
    boxes[a + 2] = Math.max(...xs) + cap;
    boxes[a + 3] = Math.max(...ys) + cap;
  }
  // Swept from left to right: each box is compared only with those whose x ranges it meets.
  const order = Array.from({ length: n }, (_, k) => k).sort((p, q) => boxes[4 * p]! - boxes[4 * q]!);
  for (let i = 0; i < n; i++) {
    const p = 4 * order[i]!;
    for (let j = i + 1; j < n; j++) {
      const q = 4 * order[j]!;
      if (boxes[q]! > boxes[p + 2]!) break;
      if (boxes[q + 1]! <= boxes[p + 3]! && boxes[p + 1]! <= boxes[q + 3]!) return false;
    }
  }
  return true;
}

/** The corners of the head of the arrow at `a` in `ends`, as the marker lays them: back, point, back. */
function head(ends: readonly number[], a: number, width: number, out: number[]): void {
  const unit = (HEAD.size / HEAD.box) * width;
  const back = HEAD.refX * unit;
  const tip = (HEAD.box - HEAD.refX) * unit;
  const half = (HEAD.box / 2) * unit;
  const [x0, y0, x1, y1] = [ends[a]!, ends[a + 1]!, ends[a + 2]!, ends[a + 3]!];
  const length = Math.hypot(x1 - x0, y1 - y0);
  const ux = length > 0 ? (x1 - x0) / length : 1;
  const uy = length > 0 ? (y1 - y0) / length : 0;
  // The box's y axis is its x axis (ux, uy) turned a quarter on, towards y down.
  const [nx, ny] = [-uy, ux];
  const [bx, by] = [x1 - back * ux, y1 - back * uy];
  out[0] = bx - half * nx;
  out[1] = by - half * ny;
  out[2] = x1 + tip * ux;
  out[3] = y1 + tip * uy;
  out[4] = bx + half * nx;
  out[5] = by + half * ny;
}
