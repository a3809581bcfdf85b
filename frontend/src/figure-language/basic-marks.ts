/**
 * Marks that draw plain geometry from points and numbers: segments, vectors,
 * polygons, polylines, circles, rectangles, ellipses, arcs, wedges, labels
 * and texts.
 */
import { sampleArc } from "./affine";
import type { Environment } from "./environment";
import { FigureError } from "./errors";
import type { FigureView } from "./figure-ir";
import type { Shape, ShapeStyle } from "./figure-shapes";
import { kindOf, type Point, type Value } from "./values";

/** One argument of a mark: a "string", or an expression evaluated when the mark reads it. */
export interface MarkArg {
  readonly text: string;
  readonly string?: string;
  value(): Value;
}

export interface MarkCall {
  readonly kind: string;
  readonly args: readonly MarkArg[];
  readonly view: FigureView;
  readonly env: Environment;
  readonly style: ShapeStyle;
}

export type MarkDrawer = (call: MarkCall) => Shape[];

function value(call: MarkCall, k: number): Value {
  const arg = call.args[k];
  if (arg === undefined) throw new FigureError(`${call.kind} needs argument ${k + 1}`);
  if (arg.string !== undefined) throw new FigureError(`argument ${k + 1} should be a number, not a string`);
  return arg.value();
}

/** The number at position k (from 0); its message counts from 1. */
export function numberArg(call: MarkCall, k: number): number {
  const v = value(call, k);
  if (typeof v !== "number") throw new FigureError(`argument ${k + 1} should be a number, not a ${kindOf(v)}`);
  return v;
}

export function pointArg(call: MarkCall, k: number): Point {
  const v = value(call, k);
  if (typeof v === "number" || Array.isArray(v)) throw new FigureError(`argument ${k + 1} should be a point, not a ${kindOf(v)}`);
  return v as Point;
}

/** Every argument from `from` on, lists flattened completely; each must be a point. */
export function pointsArg(call: MarkCall, from = 0): Point[] {
  const out: Point[] = [];
  const take = (v: Value, k: number): void => {
    if (Array.isArray(v)) (v as readonly Value[]).forEach((x) => take(x, k));
    else if (typeof v === "number") throw new FigureError(`argument ${k + 1} should be a point, not a number`);
    else out.push(v as Point);
  };
  for (let k = from; k < call.args.length; k++) take(value(call, k), k);
  return out;
}

/** A point, or a radius read as the plane distance from the centre to it. */
function radius(call: MarkCall, k: number, center: Point): number {
  const v = value(call, k);
  if (typeof v === "number") return v;
  if (Array.isArray(v)) throw new FigureError(`argument ${k + 1} should be a number, not a list`);
  const p = v as Point;
  return Math.hypot(p.x - center.x, p.y - center.y);
}

function stringArg(call: MarkCall, k: number): string {
  const arg = call.args[k];
  if (arg?.string === undefined) throw new FigureError(`${call.kind} takes its text in quotes, as in ${call.kind}(P, "text")`);
  return arg.string;
}

const polyline = (call: MarkCall, points: Point[], closed: boolean, arrow = false): Shape => ({
  kind: "polyline",
  points: [points],
  closed,
  ...(arrow ? { arrow } : {}),
  style: call.style,
});

export const BASIC_MARKS: ReadonlyMap<string, MarkDrawer> = new Map<string, MarkDrawer>([
  ["segment", (c) => [polyline(c, [pointArg(c, 0), pointArg(c, 1)], false)]],
  ["vector", (c) => [polyline(c, [pointArg(c, 0), pointArg(c, 1)], false, true)]],
  ["polygon", (c) => [polyline(c, pointsArg(c), true)]],
  ["polyline", (c) => [polyline(c, pointsArg(c), false)]],
  [
    "circle",
    (c) => {
      const center = pointArg(c, 0);
      return [{ kind: "circle", center, r: radius(c, 1, center), style: c.style }];
    },
  ],
  [
    "rect",
    (c) => {
      const [x, y, w, h] = [0, 1, 2, 3].map((k) => numberArg(c, k));
      return [{ kind: "rect", x: Math.min(x, x + w), y: Math.min(y, y + h), w: Math.abs(w), h: Math.abs(h), style: c.style }];
    },
  ],
  [
    "ellipse",
    (c) => {
      const center = pointArg(c, 0);
      const rx = numberArg(c, 1);
      const ry = c.args.length > 2 ? numberArg(c, 2) : rx;
      return [polyline(c, sampleArc(center, rx, ry), true)];
    },
  ],
  [
    "arc",
    (c) => {
      const center = pointArg(c, 0);
      const r = numberArg(c, 1);
      return [polyline(c, sampleArc(center, r, r, numberArg(c, 2), numberArg(c, 3)), false)];
    },
  ],
  [
    "wedge",
    (c) => {
      const center = pointArg(c, 0);
      const r = numberArg(c, 1);
      return [polyline(c, [center, ...sampleArc(center, r, r, numberArg(c, 2), numberArg(c, 3))], true)];
    },
  ],
  ["label", (c) => [{ kind: "text", at: pointArg(c, 0), text: stringArg(c, 1), style: c.style }]],
  ["text", (c) => [{ kind: "text", at: { x: numberArg(c, 0), y: numberArg(c, 1) }, text: stringArg(c, 2), style: c.style }]],
]);
