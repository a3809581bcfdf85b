/** The differential geometry of curves c(t) and surfaces r(u, v) given as figure functions returning points. */
import { FigureError } from "./errors";
import { simpson, SIMPSON_INTERVALS } from "./calculus";
import type { Environment } from "./environment";
import { cross, dot, isPoint, needNumber, norm, unit, type Point, type Value } from "./values";

/** The n-th derivative (by the parameter numbers ks) of a figure function at the given arguments. */
export type Derive = (env: Environment, name: string, ks: readonly number[], args: readonly number[]) => Value;

export interface DifferentialFunction {
  readonly name: string;
  /** How many numbers must follow the function's name. */
  readonly min: number;
  readonly doc: string;
  /** `rest` are the numbers after the name; for `partial`, `k` is its second argument. */
  readonly apply: (d: Derive, env: Environment, fn: string, rest: readonly number[], k?: Value) => Value;
}

/** The part of a doc line before its colon: how the function is written. */
export function signatureOf(doc: string): string {
  return doc.slice(0, doc.indexOf(":"));
}

/**
 * A derivative as a vector. An exact derivative may be the number 0 where a
 * part of the function does not move (a name standing for a fixed point):
 * that is the zero vector.
 */
function vector(v: Value): Point | undefined {
  if (isPoint(v)) return v;
  return v === 0 ? { x: 0, y: 0 } : undefined;
}

class Curve {
  private readonly orders: Point[] = [];

  constructor(
    private readonly d: Derive,
    private readonly env: Environment,
    private readonly caller: string,
    private readonly fn: string,
    private readonly args: readonly number[],
  ) {}

  /** c′, c″ or c‴ at the arguments, each computed once. */
  derivative(order: 1 | 2 | 3): Point {
    const known = this.orders[order];
    if (known !== undefined) return known;
    const v = vector(this.d(this.env, this.fn, Array<number>(order).fill(1), this.args));
    if (v === undefined) {
      throw new FigureError(
        `${this.caller} needs a curve: a function that returns a point, as in ${this.fn}(t) = point(cos(t), sin(t))`,
      );
    }
    this.orders[order] = v;
    return v;
  }

  isPlane(): boolean {
    return this.derivative(1).z === undefined && this.derivative(2).z === undefined;
  }
}

class Surface {
  readonly E: number;
  readonly F: number;
  readonly G: number;
  readonly L: number;
  readonly M: number;
  readonly N: number;
  readonly n: Point;

  constructor(d: Derive, env: Environment, caller: string, fn: string, args: readonly number[]) {
    const at = (ks: number[]): Point => {
      const v = vector(d(env, fn, ks, args));
      if (v === undefined) {
        throw new FigureError(
          `${caller} needs a surface: a function of two parameters that returns a point, as in ${fn}(u, v) = point(u, v, u^2 - v^2)`,
        );
      }
      return v;
    };
    const ru = at([1]);
    const rv = at([2]);
    this.n = unit(cross(ru, rv));
    this.E = dot(ru, ru);
    this.F = dot(ru, rv);
    this.G = dot(rv, rv);
    this.L = dot(at([1, 1]), this.n);
    this.M = dot(at([1, 2]), this.n);
    this.N = dot(at([2, 2]), this.n);
  }

  gauss(): number {
    return (this.L * this.N - this.M * this.M) / (this.E * this.G - this.F * this.F);
  }

  mean(): number {
    return (this.E * this.N - 2 * this.F * this.M + this.G * this.L) / (2 * (this.E * this.G - this.F * this.F));
  }
}

type CurveRule = (c: Curve) => Value;
type SurfaceRule = (s: Surface) => Value;

const onCurve = (name: string, doc: string, rule: CurveRule): DifferentialFunction => ({
  name, min: 1, doc,
  apply: (d, env, fn, rest) => rule(new Curve(d, env, name, fn, rest)),
});

const onSurface = (name: string, doc: string, rule: SurfaceRule): DifferentialFunction => ({
  name, min: 2, doc,
  apply: (d, env, fn, rest) => rule(new Surface(d, env, name, fn, rest)),
});

/** The parameter numbers of `partial`: one number or a list of them. */
function parameterNumbers(k: Value | undefined): number[] {
  const what = "argument 2 of partial";
  if (Array.isArray(k)) return k.map((x: Value) => needNumber(x, what));
  return [needNumber(k ?? NaN, what)];
}

export const DIFFERENTIAL_FUNCTIONS: readonly DifferentialFunction[] = [
  {
    name: "partial", min: 1,
    doc: "partial(r, k, u, v, …): the derivative of r in its k-th parameter (from 1); partial(r, [1, 2], u, v) for r_uv",
    apply: (d, env, fn, rest, k) => d(env, fn, parameterNumbers(k), rest),
  },
  onCurve("speed", "speed(c, t): |c'(t)|", (c) => norm(c.derivative(1))),
  onCurve("curvature", "curvature(c, t): κ, signed for a plane curve", (c) => {
    const d1 = c.derivative(1);
    const d2 = c.derivative(2);
    const s = norm(d1) ** 3;
    return c.isPlane() ? (d1.x * d2.y - d1.y * d2.x) / s : norm(cross(d1, d2)) / s;
  }),
  onCurve("torsion", "torsion(c, t): τ of a space curve (0 for a plane one)", (c) => {
    const b = cross(c.derivative(1), c.derivative(2));
    return dot(b, c.derivative(3)) / dot(b, b);
  }),
  onCurve("frenet_t", "frenet_t(c, t): the unit tangent T", (c) => unit(c.derivative(1))),
  onCurve("frenet_n", "frenet_n(c, t): the unit normal N (towards the centre of curvature)", (c) => {
    const t = unit(c.derivative(1));
    if (c.isPlane()) return { x: -t.y, y: t.x };
    return cross(unit(cross(c.derivative(1), c.derivative(2))), t);
  }),
  onCurve("frenet_b", "frenet_b(c, t): the binormal B = T × N", (c) =>
    c.isPlane() ? { x: 0, y: 0, z: 1 } : unit(cross(c.derivative(1), c.derivative(2)))),
  {
    name: "arclength", min: 2, doc: "arclength(c, a, b): the length of c from t = a to t = b",
    apply: (d, env, fn, rest) => {
      const [a, b, ...more] = rest;
      env.countSteps(SIMPSON_INTERVALS + 1);
      return simpson((t) => norm(new Curve(d, env, "arclength", fn, [t, ...more]).derivative(1)), a, b);
    },
  },
  onSurface("normal", "normal(r, u, v): the unit normal r_u × r_v / |r_u × r_v|", (s) => s.n),
  onSurface("first_form", "first_form(r, u, v): [E, F, G], the metric", (s) => [s.E, s.F, s.G]),
  onSurface("second_form", "second_form(r, u, v): [L, M, N] against the unit normal", (s) => [s.L, s.M, s.N]),
  onSurface("gauss", "gauss(r, u, v): the Gaussian curvature K = (LN − M²)/(EG − F²)", (s) => s.gauss()),
  onSurface("mean_curvature", "mean_curvature(r, u, v): H = (EN − 2FM + GL)/(2(EG − F²))", (s) => s.mean()),
  onSurface("principal", "principal(r, u, v): [κ1, κ2], the principal curvatures, κ1 ≥ κ2", (s) => {
    const h = s.mean();
    const r = Math.sqrt(Math.max(0, h * h - s.gauss()));
    return [h + r, h - r];
  }),
];

export const DIFFERENTIAL_BY_NAME: ReadonlyMap<string, DifferentialFunction> = new Map(
  DIFFERENTIAL_FUNCTIONS.map((f) => [f.name, f]),
);
