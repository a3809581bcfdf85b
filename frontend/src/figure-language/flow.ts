/** Marks of vector fields: a grid of arrows, and the path of a particle by fourth-order Runge–Kutta. */
import { clampCount, functionArg, numberArg, optionalNumber, pointArg, type MarkCall, type MarkDrawer } from "./basic-marks";
import { pointCalls, type PointCalls } from "./compile";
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
  // A field that gives no point at a place draws no arrow there.
  const field = fieldCalls(c, fn);
  // Each arrow's place and vector, four numbers in a row.
  const arrows = new Float64Array(4 * rows * cols);
  let count = 0;
  let longest = 0;
  const args = [0, 0];
  const v = new Float64Array(3);
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      const ax = x0 + (i + 0.5) * w;
      const ay = y0 + (j + 0.5) * h;
      args[0] = ax;
      args[1] = ay;
      field(args, v);
      if (!Number.isFinite(v[0]) || !Number.isFinite(v[1])) continue;
      const at = 4 * count++;
      arrows[at] = ax;
      arrows[at + 1] = ay;
      arrows[at + 2] = v[0];
      arrows[at + 3] = v[1];
      longest = Math.max(longest, Math.hypot(v[0], v[1]));
    }
  }
  const scale = (0.85 * side) / Math.max(longest, 1e-12);
  const style = { ...c.style, width: c.style.width ?? 1.4 };
  const shapes: Shape[] = [];
  for (let a = 0; a < 4 * count; a += 4) {
    const ax = arrows[a];
    const ay = arrows[a + 1];
    const dx = arrows[a + 2] * scale;
    const dy = arrows[a + 3] * scale;
    if (Math.hypot(dx, dy) < 0.001 * side) continue;
    shapes.push({
      kind: "polyline",
      points: [[{ x: ax - dx / 2, y: ay - dy / 2 }, { x: ax + dx / 2, y: ay + dy / 2 }]],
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
 * finite. `field` writes the velocity at a point (the arguments x, y and, in
 * space, z, in one array written anew for each call) to its out array,
 * whose z is not read in the plane. Worked coordinate by coordinate in plain numbers: a flow
 * figure sweeps dozens of these paths, thousands of steps, on every frame,
 * and objects made for each stage of each step kept the collector busier
 * than the field itself.
 */
function rungeKutta(field: PointCalls, start: Point, T: number, n: number, space: boolean): Point[] {
  const h = T / n;
  const half = h / 2;
  const path: Point[] = [];
  let x = start.x;
  let y = start.y;
  let z = space ? start.z ?? 0 : 0;
  const args = space ? [0, 0, 0] : [0, 0];
  const k = new Float64Array(3);
  const at = (ax: number, ay: number, az: number): void => {
    args[0] = ax;
    args[1] = ay;
    if (space) args[2] = az;
    field(args, k);
  };
  for (let step = 0; ; step++) {
    if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(z)) break;
    path.push(space ? { x, y, z } : { x, y });
    if (step === n) break;
    at(x, y, z);
    const k1x = k[0];
    const k1y = k[1];
    const k1z = space ? k[2] : 0;
    at(x + half * k1x, y + half * k1y, z + half * k1z);
    const k2x = k[0];
    const k2y = k[1];
    const k2z = space ? k[2] : 0;
    at(x + half * k2x, y + half * k2y, z + half * k2z);
    const k3x = k[0];
    const k3y = k[1];
    const k3z = space ? k[2] : 0;
    at(x + h * k3x, y + h * k3y, z + h * k3z);
    x = x + (h / 6) * (k1x + 2 * k2x + 2 * k3x + k[0]);
    y = y + (h / 6) * (k1y + 2 * k2y + 2 * k3y + k[1]);
    z = z + (h / 6) * (k1z + 2 * k2z + 2 * k3z + (space ? k[2] : 0));
  }
  return path;
}

/**
 * The field's calls for one drawing: ready-made while the body allows it
 * (once it runs hot, from the second frame on), else through callUser,
 * asking again now and then whether it has become ready. Where the field
 * gives something other than a point, `notPoint` throws, or the velocity
 * is NaN.
 */
function fieldCalls(c: MarkCall, fn: ReturnType<typeof functionArg>, notPoint?: () => never): PointCalls {
  let ready = pointCalls(c.env, fn.name);
  if (ready !== undefined) return ready;
  let calls = 0;
  return (args, out) => {
    if (ready !== undefined) return ready(args, out);
    const v = fn.at(args);
    if (++calls % 64 === 0) ready = pointCalls(c.env, fn.name);
    if (!isPoint(v)) {
      notPoint?.();
      out.fill(NaN);
      return;
    }
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z ?? 0;
  };
}

function flowline(c: MarkCall): Shape[] {
  const fn = functionArg(c);
  const start = pointArg(c, 1);
  const T = numberArg(c, 2);
  const n = clampCount(optionalNumber(c, 3, 200), 1, 5000);
  const space = start.z !== undefined;
  const field = fieldCalls(c, fn, () => {
    throw new FigureError(`flowline needs a vector field: ${fn.name}(x, y) should give a point`);
  });
  const points = rungeKutta(field, start, T, n, space);
  return points.length >= 2 ? [{ kind: "polyline", points: [points], closed: false, style: c.style }] : [];
}

export const FLOW_MARKS: ReadonlyMap<string, MarkDrawer> = new Map<string, MarkDrawer>([
  ["vectorfield", vectorfield],
  ["flowline", flowline],
]);
