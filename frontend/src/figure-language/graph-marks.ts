/**
 * Marks drawn from one of the figure's functions over an interval: graphs
 * of functions and parametric curves, tangents, areas and Riemann sums.
 */
import {
  clampCount, cutToView, functionArg, numberArg, type MarkCall, type MarkDrawer,
} from "./basic-marks";
import { compileTree, sampleFunction } from "./compile";
import { FigureError } from "./errors";
import type { Shape, ShapeStyle } from "./figure-shapes";
import { userDerivative } from "./user-derivatives";
import { isPoint, type Point, type Value } from "./values";

/** At most as many intervals as a curve may have samples. */
export const MAX_GRAPH_INTERVALS = 5000;

const numberOf = (v: Value): number => (typeof v === "number" ? v : NaN);

/** Numbers from position k on, passed to the function after its first argument. */
function furtherNumbers(call: MarkCall, k: number): number[] {
  const out: number[] = [];
  for (let i = k; i < call.args.length; i++) out.push(numberArg(call, i));
  return out;
}

/** Pieces of two points or more. */
const kept = (pieces: Point[][]) => pieces.filter((p) => p.length >= 2);

function graph(c: MarkCall): Shape[] {
  const fn = functionArg(c);
  const ranged = c.args.length >= 3;
  const [a, b] = ranged ? [numberArg(c, 1), numberArg(c, 2)] : c.view.x;
  const extra = ranged ? furtherNumbers(c, 3) : [];
  const args = [a, ...extra];
  const first = fn.at(args);
  const pieces: Point[][] = [];
  let piece: Point[] = [];
  const cut = () => {
    if (piece.length > 0) pieces.push(piece);
    piece = [];
  };
  if (isPoint(first)) {
    if (!ranged) throw new FigureError(`graph(${fn.name}, a, b) needs the range of the parameter for a curve`);
    const n = clampCount(c.style.mesh?.[0] ?? 400, 2, 5000);
    for (let i = 0; i <= n; i++) {
      args[0] = a + ((b - a) * i) / n;
      const v = i === 0 ? first : fn.at(args);
      if (isPoint(v) && Number.isFinite(v.x) && Number.isFinite(v.y) && (v.z === undefined || Number.isFinite(v.z))) {
        piece.push(v.z === undefined ? { x: v.x, y: v.y } : { x: v.x, y: v.y, z: v.z });
      } else cut();
    }
  } else {
    // Bounded like a curve's samples, so a picture declared absurdly wide cannot stall the frame.
    const m = clampCount(c.view.width / 1.5, 200, MAX_GRAPH_INTERVALS);
    const [y0, y1] = c.view.y;
    const reach = 4 * (y1 - y0);
    const ys = new Float64Array(m + 1);
    ys[0] = numberOf(first);
    const xs = new Float64Array(m);
    for (let i = 1; i <= m; i++) xs[i - 1] = a + ((b - a) * i) / m;
    // A function of arithmetic is sampled all at once; any other one sample at a time.
    if (!sampleFunction(c.env, fn.name, args, 0, xs, ys.subarray(1))) {
      for (let i = 1; i <= m; i++) {
        args[0] = xs[i - 1];
        ys[i] = numberOf(fn.at(args));
      }
    }
    for (let i = 0; i <= m; i++) {
      const y = ys[i];
      if (Number.isFinite(y) && y <= y1 + reach && y >= y0 - reach) piece.push({ x: a + ((b - a) * i) / m, y });
      else cut();
    }
  }
  cut();
  return [{ kind: "polyline", points: kept(pieces), closed: false, style: c.style }];
}

function tangent(c: MarkCall): Shape[] {
  const fn = functionArg(c);
  const x0 = numberArg(c, 1);
  const y0 = numberOf(fn.at([x0]));
  const slope = numberOf(userDerivative(c.env, fn.name, [1], [x0], compileTree));
  if (!Number.isFinite(y0) || !Number.isFinite(slope)) return [];
  const piece = cutToView({ ...c.view, z: undefined }, { x: x0, y: y0 }, { x: x0 + 1, y: y0 + slope });
  return piece ? [{ kind: "polyline", points: [piece], closed: false, style: c.style }] : [];
}

/** A height for areas and sums: limited to the view's y range widened by its height each way; not finite counts 0. */
function height(c: MarkCall, v: Value): number {
  const y = numberOf(v);
  if (!Number.isFinite(y)) return 0;
  const [y0, y1] = c.view.y;
  const h = y1 - y0;
  return Math.min(y1 + h, Math.max(y0 - h, y));
}

const filled = (c: MarkCall): ShapeStyle => ({ ...c.style, fill: c.style.fill ?? c.style.color ?? "accent" });

function area(c: MarkCall): Shape[] {
  const fn = functionArg(c);
  const a = numberArg(c, 1);
  const b = numberArg(c, 2);
  const points: Point[] = [{ x: a, y: 0 }];
  for (let i = 0; i <= 120; i++) {
    const x = a + ((b - a) * i) / 120;
    points.push({ x, y: height(c, fn.at([x])) });
  }
  points.push({ x: b, y: 0 });
  return [{ kind: "polyline", points: [points], closed: true, style: filled(c) }];
}

const RIEMANN_OFFSETS: Readonly<Record<string, number>> = { left: 0, right: 1, mid: 0.5 };

function riemann(c: MarkCall): Shape[] {
  const fn = functionArg(c);
  const a = numberArg(c, 1);
  const b = numberArg(c, 2);
  const n = clampCount(numberArg(c, 3), 1, 500);
  const rule = c.args[4]?.string ?? "left";
  const offset = RIEMANN_OFFSETS[rule];
  if (offset === undefined || (c.args.length > 4 && c.args[4].string === undefined)) {
    throw new FigureError(`riemann takes "left", "right" or "mid" as its fifth argument`);
  }
  const d = (b - a) / n;
  const pieces: Point[][] = [];
  for (let i = 0; i < n; i++) {
    const x0 = a + i * d;
    const h = height(c, fn.at([x0 + offset * d]));
    pieces.push([{ x: x0, y: 0 }, { x: x0 + d, y: 0 }, { x: x0 + d, y: h }, { x: x0, y: h }]);
  }
  return [{ kind: "polyline", points: pieces, closed: true, style: filled(c) }];
}

export const GRAPH_MARKS: ReadonlyMap<string, MarkDrawer> = new Map<string, MarkDrawer>([
  ["graph", graph],
  ["tangent", tangent],
  ["area", area],
  ["riemann", riemann],
]);
