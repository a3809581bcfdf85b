/** Point constructors and the geometry of plane triangles, lines and angles. */
import { FigureError } from "./errors";
import { isPoint, makePoint, norm, subPoints, type Point, type Value } from "./values";

/** The four point constructors, checked by the compiler before the geometry functions. */
export const POINT_FUNCTIONS = ["point", "midpoint", "dist", "slope"] as const;

export function needPoint(name: string, v: Value): Point {
  if (isPoint(v)) return v;
  throw new FigureError(`${name} needs points`);
}

export function needNumberHere(name: string, v: Value): number {
  if (typeof v === "number") return v;
  throw new FigureError(`${name} needs a number here`);
}

/** midpoint, dist and slope of two points (further arguments must be points too, and are ignored). */
export function twoPoints(name: string, args: readonly Value[]): Value {
  if (args.length < 2) throw new FigureError(`${name} takes two points, as in ${name}(A, B)`);
  const pts = args.map((a) => needPoint(name, a));
  const [p, q] = pts;
  switch (name) {
    case "midpoint":
      return p.z !== undefined || q.z !== undefined
        ? makePoint((p.x + q.x) / 2, (p.y + q.y) / 2, ((p.z ?? 0) + (q.z ?? 0)) / 2)
        : makePoint((p.x + q.x) / 2, (p.y + q.y) / 2);
    case "dist":
      return norm(subPoints(q, p));
    default:
      return (q.y - p.y) / (q.x - p.x);
  }
}

const plane = (p: Point): Point => ({ x: p.x, y: p.y });
const len = (p: Point, q: Point): number => Math.hypot(q.x - p.x, q.y - p.y);

export function circumcenter(a: Point, b: Point, c: Point): Point {
  const d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  if (d === 0) return { x: NaN, y: NaN };
  const a2 = a.x * a.x + a.y * a.y;
  const b2 = b.x * b.x + b.y * b.y;
  const c2 = c.x * c.x + c.y * c.y;
  return {
    x: (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
    y: (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d,
  };
}

function foot(p: Point, a: Point, b: Point): Point {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  return { x: a.x + t * dx, y: a.y + t * dy };
}

type Arg = "point" | "number";

interface GeometryFunction {
  readonly args: readonly Arg[];
  readonly apply: (args: readonly (Point | number)[]) => Value;
}

const P3: readonly Arg[] = ["point", "point", "point"];

const pts = (args: readonly (Point | number)[]): Point[] => args as Point[];

export const GEOMETRY_FUNCTIONS: ReadonlyMap<string, GeometryFunction> = new Map<string, GeometryFunction>([
  ["centroid", {
    args: P3,
    apply: (args) => {
      const [a, b, c] = pts(args);
      return { x: (a.x + b.x + c.x) / 3, y: (a.y + b.y + c.y) / 3 };
    },
  }],
  ["circumcenter", { args: P3, apply: (args) => circumcenter(...(pts(args) as [Point, Point, Point])) }],
  ["circumradius", {
    args: P3,
    apply: (args) => {
      const [a, b, c] = pts(args);
      return len(a, circumcenter(a, b, c));
    },
  }],
  ["incenter", {
    args: P3,
    apply: (args) => {
      const [A, B, C] = pts(args);
      const a = len(B, C);
      const b = len(C, A);
      const c = len(A, B);
      const s = a + b + c;
      return { x: (a * A.x + b * B.x + c * C.x) / s, y: (a * A.y + b * B.y + c * C.y) / s };
    },
  }],
  ["inradius", {
    args: P3,
    apply: (args) => {
      const [A, B, C] = pts(args);
      const area = Math.abs((B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x)) / 2;
      return area / ((len(B, C) + len(C, A) + len(A, B)) / 2);
    },
  }],
  ["orthocenter", {
    args: P3,
    apply: (args) => {
      const [a, b, c] = pts(args);
      const o = circumcenter(a, b, c);
      return { x: a.x + b.x + c.x - 2 * o.x, y: a.y + b.y + c.y - 2 * o.y };
    },
  }],
  ["foot", { args: P3, apply: (args) => foot(...(pts(args) as [Point, Point, Point])) }],
  ["reflect", {
    args: P3,
    apply: (args) => {
      const [p, a, b] = pts(args);
      const f = foot(p, a, b);
      return { x: 2 * f.x - p.x, y: 2 * f.y - p.y };
    },
  }],
  ["rotate", {
    args: ["point", "point", "number"],
    apply: ([p, c, a]) => {
      const P = p as Point;
      const C = c as Point;
      const cos = Math.cos(a as number);
      const sin = Math.sin(a as number);
      const dx = P.x - C.x;
      const dy = P.y - C.y;
      return { x: C.x + cos * dx - sin * dy, y: C.y + sin * dx + cos * dy };
    },
  }],
  ["polar", {
    args: ["number", "number"],
    apply: ([r, a]) => ({ x: (r as number) * Math.cos(a as number), y: (r as number) * Math.sin(a as number) }),
  }],
  ["angle", {
    args: P3,
    apply: (args) => {
      const [a, b, c] = pts(args);
      const ux = a.x - b.x;
      const uy = a.y - b.y;
      const vx = c.x - b.x;
      const vy = c.y - b.y;
      return Math.atan2(Math.abs(ux * vy - uy * vx), ux * vx + uy * vy);
    },
  }],
  ["deg", { args: ["number"], apply: ([x]) => ((x as number) * 180) / Math.PI }],
]);

/** Checks the arity and the kinds of a geometry function's arguments, then applies it. */
export function applyGeometry(name: string, fn: GeometryFunction, args: readonly Value[]): Value {
  if (args.length !== fn.args.length) throw new FigureError(`${name} takes ${fn.args.length} arguments`);
  const checked = args.map((a, i) => (fn.args[i] === "point" ? plane(needPoint(name, a)) : needNumberHere(name, a)));
  return fn.apply(checked);
}
