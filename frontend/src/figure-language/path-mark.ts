/**
 * The path mark: SVG-like path data (M L H V C Q Z, upper case absolute,
 * lower case relative) with #{expression} holes filled on every frame.
 */
import type { MarkCall, MarkDrawer } from "./basic-marks";
import { compileExpression } from "./compile";
import type { Compiled, Environment } from "./environment";
import { FigureError } from "./errors";
import type { Shape } from "./figure-shapes";
import { isPoint, type Point } from "./values";

export const PATH_NUMBER_LIMIT = 20_000;

const CUBIC_STEPS = 24;
const QUADRATIC_STEPS = 16;

const HOLE = /#\{([^}]*)\}/g;

/** The expressions of the #{…} holes of a text, each compiled once; one that does not parse keeps its error. */
export function compileHoles(text: string): ReadonlyMap<string, Compiled> {
  const holes = new Map<string, Compiled>();
  for (const [, expr] of text.matchAll(HOLE)) {
    if (holes.has(expr)) continue;
    try {
      holes.set(expr, compileExpression(expr));
    } catch (err) {
      holes.set(expr, () => {
        throw err;
      });
    }
  }
  return holes;
}

/** The data with each #{expression} replaced by its value: a number, or a point's x and y. */
export function fillPathData(data: string, holes: ReadonlyMap<string, Compiled>, env: Environment): string {
  return data.replace(HOLE, (whole, text: string) => {
    const v = (holes.get(text) ?? compileExpression(text))(env);
    if (typeof v === "number") return ` ${v} `;
    if (isPoint(v)) return ` ${v.x} ${v.y} `;
    throw new FigureError(`${whole} in a path is a list; a path takes numbers and points`);
  });
}

type Token = string | number;

const NUMBER = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/y;

/** Whether the character at i separates tokens: a comma or white space (in ASCII by its code, else as \s reads it). */
function separator(data: string, i: number): boolean {
  const c = data.charCodeAt(i);
  if (c < 128) return c === 44 || c === 32 || (c >= 9 && c <= 13);
  return /\s/.test(data[i]);
}

/** Whether the code is an ASCII letter. */
const isLetter = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);

function tokens(data: string): Token[] {
  // Read by character codes: tilings hand over hundreds of thousands of characters.
  const out: Token[] = [];
  let numbers = 0;
  for (let i = 0; i < data.length; ) {
    if (separator(data, i)) {
      i++;
      continue;
    }
    const ch = data[i];
    if (isLetter(data.charCodeAt(i))) {
      out.push(ch);
      i++;
      continue;
    }
    NUMBER.lastIndex = i;
    const m = NUMBER.exec(data);
    if (m === null) throw new FigureError(`path data has "${ch}" where a command or a number should be`);
    if (++numbers > PATH_NUMBER_LIMIT) throw new FigureError(`path data holds more than ${PATH_NUMBER_LIMIT} numbers`);
    out.push(Number(m[0]));
    i += m[0].length;
  }
  return out;
}

const COUNTS: Readonly<Record<string, number>> = { M: 2, L: 2, H: 1, V: 1, C: 6, Q: 4, Z: 0 };

/** The sub-paths of the data: each with its points and whether Z closed it. */
export function readPath(data: string): { points: Point[]; closed: boolean }[] {
  const list = tokens(data);
  const out: { points: Point[]; closed: boolean }[] = [];
  let current: Point[] = [];
  let at: Point = { x: 0, y: 0 };
  let start = at;
  const end = (closed: boolean) => {
    if (current.length >= 2) out.push({ points: current, closed });
    current = [];
  };
  const to = (p: Point) => {
    if (current.length === 0) current.push(start);
    current.push(p);
    at = p;
  };
  let command: string | undefined;
  let i = 0;
  while (i < list.length) {
    const token = list[i];
    if (typeof token === "string") {
      command = token;
      i++;
      if (!(token.toUpperCase() in COUNTS)) {
        throw new FigureError(`path command ${token} is not supported (M L H V C Q Z are; for arcs use arc(…))`);
      }
      if (i === 1 && token.toUpperCase() !== "M") throw new FigureError("path data must start with M");
      if (token.toUpperCase() === "Z") {
        end(true);
        at = start;
        command = undefined;
        continue;
      }
    } else if (command === undefined) {
      throw new FigureError(i === 0 ? "path data must start with M" : "path command Z takes no numbers");
    }
    const c = command!;
    const upper = c.toUpperCase();
    const n = COUNTS[upper];
    const xs: number[] = [];
    for (let k = 0; k < n; k++) {
      const v = list[i + k];
      if (typeof v !== "number") throw new FigureError(`path command ${c} needs more numbers`);
      xs.push(v);
    }
    i += n;
    const relative = c !== upper;
    const base = relative ? at : { x: 0, y: 0 };
    const pt = (k: number): Point => ({ x: base.x + xs[k], y: base.y + xs[k + 1] });
    switch (upper) {
      case "M":
        end(false);
        at = start = pt(0);
        // Further pairs after a move are lines.
        command = relative ? "l" : "L";
        break;
      case "L":
        to(pt(0));
        break;
      case "H":
        to({ x: relative ? at.x + xs[0] : xs[0], y: at.y });
        break;
      case "V":
        to({ x: at.x, y: relative ? at.y + xs[0] : xs[0] });
        break;
      case "C": {
        const [p0, p1, p2, p3] = [at, pt(0), pt(2), pt(4)];
        for (let s = 1; s <= CUBIC_STEPS; s++) {
          const t = s / CUBIC_STEPS;
          const u = 1 - t;
          const [a, b, d, e] = [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
          to({ x: a * p0.x + b * p1.x + d * p2.x + e * p3.x, y: a * p0.y + b * p1.y + d * p2.y + e * p3.y });
        }
        break;
      }
      case "Q": {
        const [p0, p1, p2] = [at, pt(0), pt(2)];
        for (let s = 1; s <= QUADRATIC_STEPS; s++) {
          const t = s / QUADRATIC_STEPS;
          const u = 1 - t;
          to({ x: u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, y: u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y });
        }
        break;
      }
    }
  }
  end(false);
  return out;
}

/**
 * Paths read lately, by their data, oldest first: a path whose data did not
 * change (a tiling behind a figure whose sliders move) is not read again on
 * every frame. Shapes are never changed once made, so their points are shared.
 * Bounded by the points held.
 */
const readPaths = new Map<string, readonly { readonly points: Point[]; readonly closed: boolean }[]>();
const READ_PATHS_POINTS = 400_000;
let readPathsPoints = 0;

function readPathKept(data: string): readonly { readonly points: Point[]; readonly closed: boolean }[] {
  const kept = readPaths.get(data);
  if (kept !== undefined) return kept;
  const read = readPath(data);
  let points = 0;
  for (const piece of read) points += piece.points.length;
  if (points > READ_PATHS_POINTS) return read;
  for (const [oldest, pieces] of readPaths) {
    if (readPathsPoints + points <= READ_PATHS_POINTS) break;
    readPaths.delete(oldest);
    for (const piece of pieces) readPathsPoints -= piece.points.length;
  }
  readPaths.set(data, read);
  readPathsPoints += points;
  return read;
}

function path(c: MarkCall): Shape[] {
  const arg = c.args[0];
  if (arg?.string === undefined) throw new FigureError('path takes its data in quotes, as in path("M 0 0 L 1 1")');
  return readPathKept(fillPathData(arg.string, arg.holes ?? compileHoles(arg.string), c.env)).map(({ points, closed }) => ({
    kind: "polyline",
    points: [points],
    closed,
    style: c.style,
  }));
}

export const PATH_MARKS: ReadonlyMap<string, MarkDrawer> = new Map<string, MarkDrawer>([["path", path]]);
