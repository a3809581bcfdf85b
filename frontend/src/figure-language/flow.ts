/** Marks of vector fields: a grid of arrows, and the path of a particle by fourth-order Runge–Kutta. */
import { clampCount, functionArg, numberArg, optionalNumber, pointArg, type MarkCall, type MarkDrawer } from "./basic-marks";
import { FigureError } from "./errors";
import type { Shape } from "./figure-shapes";
import { isPoint, type Point } from "./values";

function vectorfield(c: MarkCall): Shape[] {
  if (c.view.z !== undefined) {
    throw new FigureError("vectorfield(V) draws in a plane view; in space, draw vector(P, P + V(P)) in a loop");
  }
  const fn = functionArg(c);
  const cols = clampCount(optionalNumber(c, 1, 15), 2, 60);
  // Rows follow the picture's shape, within the bounds of the columns.
  const rows = clampCount((cols * c.view.height) / c.view.width, 2, 60);
  const [x0, x1] = c.view.x;
  const [y0, y1] = c.view.y;
  const w = (x1 - x0) / cols;
  const h = (y1 - y0) / rows;
  const side = Math.min(Math.abs(w), Math.abs(h));
  const arrows: { at: Point; v: Point }[] = [];
  let longest = 0;
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      const at = { x: x0 + (i + 0.5) * w, y: y0 + (j + 0.5) * h };
      const v = fn.at([at.x, at.y]);
      if (!isPoint(v) || !Number.isFinite(v.x) || !Number.isFinite(v.y)) continue;
      arrows.push({ at, v });
      longest = Math.max(longest, Math.hypot(v.x, v.y));
    }
  }
  const scale = (0.85 * side) / Math.max(longest, 1e-12);
  const style = { ...c.style, width: c.style.width ?? 1.4 };
  const shapes: Shape[] = [];
  for (const { at, v } of arrows) {
    const dx = v.x * scale;
    const dy = v.y * scale;
    if (Math.hypot(dx, dy) < 0.001 * side) continue;
    shapes.push({
      kind: "polyline",
      points: [[{ x: at.x - dx / 2, y: at.y - dy / 2 }, { x: at.x + dx / 2, y: at.y + dy / 2 }]],
      closed: false,
      arrow: true,
      style,
    });
  }
  return shapes;
}

type Vec = readonly number[];

/**
 * The path from p over time T in n steps of classical fourth-order
 * Runge–Kutta; it stops at the first point with a coordinate that is not
 * finite. `field` gives the velocity at a point, or undefined when it gives
 * no point.
 */
export function rungeKutta(field: (p: Vec) => Vec, p: Vec, T: number, n: number): Vec[] {
  const h = T / n;
  const path: Vec[] = [];
  const add = (a: Vec, k: Vec, s: number) => a.map((v, i) => v + s * k[i]);
  let at = p;
  for (let step = 0; ; step++) {
    if (!at.every(Number.isFinite)) break;
    path.push(at);
    if (step === n) break;
    const k1 = field(at);
    const k2 = field(add(at, k1, h / 2));
    const k3 = field(add(at, k2, h / 2));
    const k4 = field(add(at, k3, h));
    at = at.map((v, i) => v + (h / 6) * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]));
  }
  return path;
}

function flowline(c: MarkCall): Shape[] {
  const fn = functionArg(c);
  const start = pointArg(c, 1);
  const T = numberArg(c, 2);
  const n = clampCount(optionalNumber(c, 3, 200), 1, 5000);
  const space = start.z !== undefined;
  const field = (p: Vec): Vec => {
    const v = fn.at(p);
    if (!isPoint(v)) throw new FigureError(`flowline needs a vector field: ${fn.name}(x, y) should give a point`);
    return space ? [v.x, v.y, v.z ?? 0] : [v.x, v.y];
  };
  const path = rungeKutta(field, space ? [start.x, start.y, start.z!] : [start.x, start.y], T, n);
  const points = path.map((p): Point => (space ? { x: p[0], y: p[1], z: p[2] } : { x: p[0], y: p[1] }));
  return points.length >= 2 ? [{ kind: "polyline", points: [points], closed: false, style: c.style }] : [];
}

export const FLOW_MARKS: ReadonlyMap<string, MarkDrawer> = new Map<string, MarkDrawer>([
  ["vectorfield", vectorfield],
  ["flowline", flowline],
]);
