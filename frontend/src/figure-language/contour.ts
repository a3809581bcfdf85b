/**
 * Level sets by marching squares: the crossings of each grid cell joined
 * into segments, saddles settled by the mean of the cell's corners, and the
 * segments chained end to end into polylines.
 */
import { clampCount, functionArg, optionalNumber, type MarkCall, type MarkDrawer } from "./basic-marks";
import { sampleFunction } from "./compile";
import { FigureError } from "./errors";
import type { UserFunction } from "./environment";
import type { Shape } from "./figure-shapes";
import { reading, sameReading, type Reading } from "./readings";
import type { Point } from "./values";

/** Values on a grid of corners: `cols + 1` by `rows + 1`, row by row from the bottom. */
export interface Grid {
  readonly cols: number;
  readonly rows: number;
  readonly x: readonly [number, number];
  readonly y: readonly [number, number];
  readonly values: Float64Array;
}

// Edges of a cell, each named by the corner it starts from and its direction.
const BOTTOM = 0;
const RIGHT = 1;
const TOP = 2;
const LEFT = 3;

/**
 * The polylines where the grid's values cross 0 (inside: above 0). A closed
 * loop ends on the point it starts from.
 */
export function levelLines(grid: Grid): Point[][] {
  const { cols, rows, values } = grid;
  const stride = cols + 1;
  const at = (i: number, j: number) => values[j * stride + i];
  const px = (i: number) => grid.x[0] + ((grid.x[1] - grid.x[0]) * i) / cols;
  const py = (j: number) => grid.y[0] + ((grid.y[1] - grid.y[0]) * j) / rows;
  // A crossing's key: 2 × (corner index) for the edge going right from it, + 1 for the edge going up.
  const points = new Map<number, Point>();
  const crossing = (i: number, j: number, edge: number): number => {
    const [ci, cj, up] =
      edge === BOTTOM ? [i, j, 0] : edge === TOP ? [i, j + 1, 0] : edge === LEFT ? [i, j, 1] : [i + 1, j, 1];
    const key = 2 * (cj * stride + ci) + up;
    if (!points.has(key)) {
      const v0 = at(ci, cj);
      const v1 = up ? at(ci, cj + 1) : at(ci + 1, cj);
      const t = v0 === v1 ? 0.5 : v0 / (v0 - v1);
      points.set(key, up ? { x: px(ci), y: py(cj + t) } : { x: px(ci + t), y: py(cj) });
    }
    return key;
  };
  const segments: number[] = [];
  const joined = new Map<number, number[]>();
  const segment = (i: number, j: number, e1: number, e2: number) => {
    const a = crossing(i, j, e1);
    const b = crossing(i, j, e2);
    const s = segments.length / 2;
    segments.push(a, b);
    for (const k of [a, b]) {
      const list = joined.get(k);
      if (list) list.push(s);
      else joined.set(k, [s]);
    }
  };
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      const bl = at(i, j);
      const br = at(i + 1, j);
      const tr = at(i + 1, j + 1);
      const tl = at(i, j + 1);
      if (!(Number.isFinite(bl) && Number.isFinite(br) && Number.isFinite(tr) && Number.isFinite(tl))) continue;
      const index = (bl > 0 ? 1 : 0) | (br > 0 ? 2 : 0) | (tr > 0 ? 4 : 0) | (tl > 0 ? 8 : 0);
      switch (index) {
        case 0:
        case 15:
          break;
        case 1:
        case 14:
          segment(i, j, BOTTOM, LEFT);
          break;
        case 2:
        case 13:
          segment(i, j, BOTTOM, RIGHT);
          break;
        case 4:
        case 11:
          segment(i, j, RIGHT, TOP);
          break;
        case 8:
        case 7:
          segment(i, j, LEFT, TOP);
          break;
        case 3:
        case 12:
          segment(i, j, LEFT, RIGHT);
          break;
        case 6:
        case 9:
          segment(i, j, BOTTOM, TOP);
          break;
        case 5:
        case 10: {
          // Two opposite corners inside: the mean decides whether they are joined through the cell.
          const joinedInside = (bl + br + tr + tl) / 4 > 0;
          const cutBottomLeftAndTopRight = (index === 5) !== joinedInside;
          if (cutBottomLeftAndTopRight) {
            segment(i, j, BOTTOM, LEFT);
            segment(i, j, RIGHT, TOP);
          } else {
            segment(i, j, BOTTOM, RIGHT);
            segment(i, j, LEFT, TOP);
          }
          break;
        }
      }
    }
  }
  return chain(segments, joined).map((keys) => keys.map((k) => points.get(k)!));
}

/** Joins segments (pairs of crossing keys) end to end, growing each chain at both ends. */
function chain(segments: readonly number[], joined: ReadonlyMap<number, number[]>): number[][] {
  const count = segments.length / 2;
  const used = new Uint8Array(count);
  const chains: number[][] = [];
  const next = (key: number): number | undefined => {
    for (const s of joined.get(key)!) {
      if (used[s]) continue;
      used[s] = 1;
      return segments[2 * s] === key ? segments[2 * s + 1] : segments[2 * s];
    }
    return undefined;
  };
  for (let s = 0; s < count; s++) {
    if (used[s]) continue;
    used[s] = 1;
    const forward = [segments[2 * s], segments[2 * s + 1]];
    for (let k = next(forward[forward.length - 1]); k !== undefined; k = next(forward[forward.length - 1])) forward.push(k);
    const backward: number[] = [];
    for (let k = next(forward[0]); k !== undefined; k = next(backward.length ? backward[backward.length - 1] : forward[0])) {
      backward.push(k);
    }
    chains.push([...backward.reverse(), ...forward]);
  }
  return chains;
}

/**
 * The function's values on the corners of a grid over the view (NaN where
 * it gives no number), row by row from the bottom. Several level sets of one
 * function (one per line of a loop, say) take the samples the last one took
 * when the function and everything it reads, loop variables included, are
 * the same, and count the steps of calculation those samples counted.
 */
function gridValues(c: MarkCall, cols: number, rows: number): Float64Array {
  const fn = functionArg(c);
  const env = c.env;
  const [x0, x1] = c.view.x;
  const [y0, y1] = c.view.y;
  const own = env.userFn(fn.name);
  const last = lastGrid;
  if (
    last !== undefined && own !== undefined && last.fn === own && last.cols === cols && last.rows === rows &&
    last.x0 === x0 && last.x1 === x1 && last.y0 === y0 && last.y1 === y1 && sameReading(env, last.read)
  ) {
    if (last.steps > 0) env.countSteps(last.steps);
    return last.values;
  }
  const before = env.expressionSteps;
  const read = own !== undefined && before !== undefined ? reading(env, [fn.name]) : undefined;
  lastGrid = undefined;
  const values = new Float64Array((cols + 1) * (rows + 1));
  const xs = new Float64Array(cols + 1);
  for (let i = 0; i <= cols; i++) xs[i] = x0 + ((x1 - x0) * i) / cols;
  const args = [0, 0];
  for (let j = 0; j <= rows; j++) {
    args[1] = y0 + ((y1 - y0) * j) / rows;
    const row = values.subarray(j * (cols + 1), (j + 1) * (cols + 1));
    // A function of arithmetic takes a row's samples at once; any other one sample at a time.
    if (sampleFunction(env, fn.name, args, 0, xs, row)) continue;
    for (let i = 0; i <= cols; i++) {
      args[0] = xs[i];
      const v = fn.at(args);
      row[i] = typeof v === "number" ? v : NaN;
    }
  }
  if (read !== undefined) {
    lastGrid = { fn: own as UserFunction, cols, rows, x0, x1, y0, y1, read, steps: (env.expressionSteps as number) - (before as number), values };
  }
  return values;
}

/** The last grid of samples taken, for the next level set of the same function. */
let lastGrid: {
  readonly fn: UserFunction; readonly cols: number; readonly rows: number;
  readonly x0: number; readonly x1: number; readonly y0: number; readonly y1: number;
  readonly read: Reading; readonly steps: number; readonly values: Float64Array;
} | undefined;

function implicit(c: MarkCall): Shape[] {
  if (c.view.z !== undefined) throw new FigureError("implicit(F) draws a level set in a plane view");
  functionArg(c);
  const level = optionalNumber(c, 1, 0);
  const cols = clampCount(c.style.mesh?.[0] ?? 160, 4, 400);
  // Rows follow the picture's shape, within the bounds of the columns, so an absurd shape cannot stall the frame.
  const rows = clampCount((cols * c.view.height) / c.view.width, 4, 400);
  const samples = gridValues(c, cols, rows);
  const values = new Float64Array(samples.length);
  for (let k = 0; k < samples.length; k++) values[k] = samples[k] - level;
  const pieces = levelLines({ cols, rows, x: c.view.x, y: c.view.y, values });
  return [{ kind: "polyline", points: pieces, closed: false, style: c.style }];
}

export const CONTOUR_MARKS: ReadonlyMap<string, MarkDrawer> = new Map<string, MarkDrawer>([["implicit", implicit]]);
