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

/**
 * The path from `start` over time T in n steps of classical fourth-order
 * Runge–Kutta; it stops at the first point with a coordinate that is not
 * finite. `field` gives the velocity at a point (the arguments x, y and, in
 * space, z, in one array written anew for each call: the field reads them
 * during the call and keeps nothing). Worked coordinate by coordinate in plain
 * numbers: a flow figure sweeps dozens of these paths, thousands of steps, on
 * every frame, and arrays made for each stage of each step kept the collector
 * busier than the field itself.
 */
function rungeKutta(field: (args: readonly number[]) => Point, start: Point, T: number, n: number, space: boolean): Point[] {
  const h = T / n;
  const half = h / 2;
  const path: Point[] = [];
  let [x, y, z] = [start.x, start.y, space ? start.z ?? 0 : 0];
  const args = space ? [0, 0, 0] : [0, 0];
  const at = (ax: number, ay: number, az: number): Point => {
    args[0] = ax;
    args[1] = ay;
    if (space) args[2] = az;
    return field(args);
  };
  for (let step = 0; ; step++) {
    if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(z)) break;
    path.push(space ? { x, y, z } : { x, y });
    if (step === n) break;
    const k1 = at(x, y, z);
    const [k1x, k1y, k1z] = [k1.x, k1.y, space ? k1.z ?? 0 : 0];
    const k2 = at(x + half * k1x, y + half * k1y, z + half * k1z);
    const [k2x, k2y, k2z] = [k2.x, k2.y, space ? k2.z ?? 0 : 0];
    const k3 = at(x + half * k2x, y + half * k2y, z + half * k2z);
    const [k3x, k3y, k3z] = [k3.x, k3.y, space ? k3.z ?? 0 : 0];
    const k4 = at(x + h * k3x, y + h * k3y, z + h * k3z);
    const [k4x, k4y, k4z] = [k4.x, k4.y, space ? k4.z ?? 0 : 0];
    x = x + (h / 6) * (k1x + 2 * k2x + 2 * k3x + k4x);
    y = y + (h / 6) * (k1y + 2 * k2y + 2 * k3y + k4y);
    z = z + (h / 6) * (k1z + 2 * k2z + 2 * k3z + k4z);
  }
  return path;
}

function flowline(c: MarkCall): Shape[] {
  const fn = functionArg(c);
  const start = pointArg(c, 1);
  const T = numberArg(c, 2);
  const n = clampCount(optionalNumber(c, 3, 200), 1, 5000);
  const space = start.z !== undefined;
  const field = (args: readonly number[]): Point => {
    const v = fn.at(args);
    if (!isPoint(v)) throw new FigureError(`flowline needs a vector field: ${fn.name}(x, y) should give a point`);
    return v;
  };
  const points = rungeKutta(field, start, T, n, space);
  return points.length >= 2 ? [{ kind: "polyline", points: [points], closed: false, style: c.style }] : [];
}

export const FLOW_MARKS: ReadonlyMap<string, MarkDrawer> = new Map<string, MarkDrawer>([
  ["vectorfield", vectorfield],
  ["flowline", flowline],
]);
