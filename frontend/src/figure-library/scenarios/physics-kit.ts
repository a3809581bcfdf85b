/**
 * What the physics builders share: views fitted to the data with room for
 * captions, numbers written to 6 (lists 5) significant digits, fourth-order
 * Runge–Kutta, complete elliptic integrals by the arithmetic–geometric mean,
 * golden-section search, Jacobi eigenvalues and gravity by planet.
 */
import { NOT_FINITE, captions, decimal, viewLine, type CaptionRow, type Range, type ViewFrame } from "../build-kit";
import { ScenarioError, choice, type ScenarioParam } from "../scenario";

export { p6, recordList as recordsOf } from "../build-kit";

/** 5 significant digits, for list elements; a value that is not finite stops the build. */
export function p5(v: number): string {
  if (!Number.isFinite(v)) throw new ScenarioError(NOT_FINITE);
  return decimal(Number(v.toPrecision(5)));
}

/** A list of plane points written to 5 significant digits. */
export function pointList(points: readonly (readonly [number, number])[]): string {
  return `[${points.map(([x, y]) => `point(${p5(x)}, ${p5(y)})`).join(", ")}]`;
}

/** A list of points in space written to 5 significant digits. */
export function spacePointList(points: readonly (readonly [number, number, number])[]): string {
  return `[${points.map(([x, y, z]) => `point(${p5(x)}, ${p5(y)}, ${p5(z)})`).join(", ")}]`;
}

export function numberListText(values: readonly number[]): string {
  return `[${values.map(p5).join(", ")}]`;
}

export const GRAVITY = { earth: 9.81, moon: 1.62, mars: 3.71, jupiter: 24.79 } as const;
export type Planet = keyof typeof GRAVITY;

export function planetParam(doc = "sets g: 9.81, 1.62, 3.71 or 24.79 m/s²"): ScenarioParam {
  return choice("planet", Object.keys(GRAVITY), "earth", doc);
}

export interface FittedView extends ViewFrame {
  /** The view line, with its size. */
  readonly line: string;
}

/**
 * A plane view with equal scales around the data: padded by 6 % of the
 * larger side, the top raised by a further share of the padded height for
 * captions, kept between 0.5 and 0.9 tall (height / width).
 */
export function fitView(x: Range, y: Range, options: { width?: number; top?: number; grid?: boolean; noaxes?: boolean } = {}): FittedView {
  const width = options.width ?? 640;
  const top = options.top ?? 0.22;
  let [x0, x1] = x[1] > x[0] ? x : [x[0] - 1, x[0] + 1];
  let [y0, y1] = y[1] > y[0] ? y : [y[0] - 1, y[0] + 1];
  const pad = 0.06 * Math.max(x1 - x0, y1 - y0);
  x0 -= pad;
  x1 += pad;
  y0 -= pad;
  y1 += pad;
  y1 += top * (y1 - y0);
  const w = x1 - x0;
  const h = y1 - y0;
  if (h / w < 0.5) {
    const grow = 0.5 * w - h;
    y0 -= grow * 0.4;
    y1 += grow * 0.6;
  } else if (h / w > 0.9) {
    const c = (x0 + x1) / 2;
    const half = h / 0.9 / 2;
    [x0, x1] = [c - half, c + half];
  }
  for (const v of [x0, x1, y0, y1]) if (!Number.isFinite(v)) throw new ScenarioError(NOT_FINITE);
  const height = Math.max(1, Math.round((width * (y1 - y0)) / (x1 - x0)));
  const xr: Range = [x0, x1];
  const yr: Range = [y0, y1];
  return {
    x: xr,
    y: yr,
    width,
    height,
    axes: !options.noaxes,
    line: viewLine(xr, yr, { size: [width, height], grid: options.grid, noaxes: options.noaxes }),
  };
}

/** Caption lines of a physics figure: 24 pixels apart, on a panel when there are several. */
export function pcaptions(rows: readonly CaptionRow[], view: ViewFrame): string[] {
  return captions(rows, view, "physics");
}

/** A length of the view in figure units from pixels. */
export function pixels(view: ViewFrame, n: number): number {
  return (n * (view.x[1] - view.x[0])) / view.width;
}

export type Deriv = (t: number, y: readonly number[]) => number[];

/** One classical fourth-order Runge–Kutta step. */
export function rk4Step(f: Deriv, t: number, y: readonly number[], h: number): number[] {
  const n = y.length;
  const k1 = f(t, y);
  const y2 = new Array<number>(n);
  for (let i = 0; i < n; i++) y2[i] = y[i]! + (h / 2) * k1[i]!;
  const k2 = f(t + h / 2, y2);
  for (let i = 0; i < n; i++) y2[i] = y[i]! + (h / 2) * k2[i]!;
  const k3 = f(t + h / 2, y2);
  for (let i = 0; i < n; i++) y2[i] = y[i]! + h * k3[i]!;
  const k4 = f(t + h, y2);
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) out[i] = y[i]! + (h / 6) * (k1[i]! + 2 * k2[i]! + 2 * k3[i]! + k4[i]!);
  return out;
}

/** The most steps one integration of a build may take. */
export const MAX_STEPS = 200_000;

/**
 * Fixed-step RK4 from t = 0 over `steps` steps of h, keeping the start and
 * every `every`-th state after it (the last one always).
 */
export function rk4(f: Deriv, y0: readonly number[], h: number, steps: number, every = 1): number[][] {
  const n = Math.min(Math.max(0, Math.round(steps)), MAX_STEPS);
  const out: number[][] = [[...y0]];
  let y: number[] = [...y0];
  for (let i = 1; i <= n; i++) {
    y = rk4Step(f, (i - 1) * h, y, h);
    if (i % every === 0 || i === n) out.push(y);
  }
  return out;
}

function agmTerms(k: number): { a: number; sum: number } {
  let a = 1;
  let b = Math.sqrt(1 - k * k);
  let c = k;
  let sum = 0.5 * c * c;
  let weight = 0.5;
  for (let i = 0; i < 40; i++) {
    if (Math.abs(a - b) <= 1e-15 * Math.abs(a)) break;
    c = (a - b) / 2;
    const an = (a + b) / 2;
    b = Math.sqrt(a * b);
    a = an;
    weight *= 2;
    sum += weight * c * c;
  }
  return { a, sum };
}

/** The complete elliptic integral of the first kind K(k) by the arithmetic–geometric mean (modulus k). */
export function ellipticK(k: number): number {
  if (!(Math.abs(k) < 1)) return Math.abs(k) === 1 ? Infinity : NaN;
  return Math.PI / (2 * agmTerms(k).a);
}

/** The complete elliptic integral of the second kind E(k) (modulus k). */
export function ellipticE(k: number): number {
  if (!(Math.abs(k) <= 1)) return NaN;
  if (Math.abs(k) === 1) return 1;
  const { a, sum } = agmTerms(k);
  return (Math.PI / (2 * a)) * (1 - sum);
}

/** Where f is largest on [a, b], by golden-section search to `tol`. */
export function goldenMax(f: (x: number) => number, a: number, b: number, tol = 1e-6): number {
  const g = (Math.sqrt(5) - 1) / 2;
  let [lo, hi] = [a, b];
  let x1 = hi - g * (hi - lo);
  let x2 = lo + g * (hi - lo);
  let f1 = f(x1);
  let f2 = f(x2);
  for (let i = 0; i < 200 && hi - lo > tol; i++) {
    if (f1 < f2 || (Number.isNaN(f1) && !Number.isNaN(f2))) {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + g * (hi - lo);
      f2 = f(x2);
    } else {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - g * (hi - lo);
      f1 = f(x1);
    }
  }
  return (lo + hi) / 2;
}

/**
 * Eigenvalues (smallest first) and unit eigenvectors of a symmetric matrix
 * by Jacobi rotations; each vector's first entry above 1e-9 in size is made
 * positive, so that the same matrix always gives the same vectors.
 */
export function jacobiEigen(matrix: readonly (readonly number[])[]): { values: number[]; vectors: number[][] } {
  const n = matrix.length;
  const a = matrix.map((row) => [...row]);
  const v: number[][] = Array.from({ length: n }, (_, i) => Array.from({ length: n }, (_, j) => (i === j ? 1 : 0)));
  for (let sweep = 0; sweep < 100; sweep++) {
    let off = 0;
    for (let i = 0; i < n; i++) for (let j = i + 1; j < n; j++) off += a[i]![j]! ** 2;
    if (off < 1e-24) break;
    for (let p = 0; p < n; p++) {
      for (let q = p + 1; q < n; q++) {
        const apq = a[p]![q]!;
        if (Math.abs(apq) < 1e-300) continue;
        const theta = (a[q]![q]! - a[p]![p]!) / (2 * apq);
        const t = Math.sign(theta || 1) / (Math.abs(theta) + Math.sqrt(theta * theta + 1));
        const c = 1 / Math.sqrt(t * t + 1);
        const s = t * c;
        for (let k = 0; k < n; k++) {
          const akp = a[k]![p]!;
          const akq = a[k]![q]!;
          a[k]![p] = c * akp - s * akq;
          a[k]![q] = s * akp + c * akq;
        }
        for (let k = 0; k < n; k++) {
          const apk = a[p]![k]!;
          const aqk = a[q]![k]!;
          a[p]![k] = c * apk - s * aqk;
          a[q]![k] = s * apk + c * aqk;
        }
        for (let k = 0; k < n; k++) {
          const vkp = v[k]![p]!;
          const vkq = v[k]![q]!;
          v[k]![p] = c * vkp - s * vkq;
          v[k]![q] = s * vkp + c * vkq;
        }
      }
    }
  }
  const order = Array.from({ length: n }, (_, i) => i).sort((i, j) => a[i]![i]! - a[j]![j]!);
  const values = order.map((i) => a[i]![i]!);
  const vectors = order.map((j) => {
    const vec = v.map((row) => row[j]!);
    const first = vec.find((x) => Math.abs(x) > 1e-9) ?? 1;
    return first < 0 ? vec.map((x) => -x) : vec;
  });
  return { values, vectors };
}

/** A root of f in [a, b] by bisection (f(a) and f(b) of different signs), at most 200 halvings. */
export function bisect(f: (x: number) => number, a: number, b: number): number {
  let [lo, hi] = [a, b];
  let flo = f(lo);
  for (let i = 0; i < 200; i++) {
    const mid = (lo + hi) / 2;
    const fm = f(mid);
    if (fm === 0 || hi - lo < 1e-15 * Math.max(1, Math.abs(mid))) return mid;
    if (Math.sign(fm) === Math.sign(flo)) {
      lo = mid;
      flo = fm;
    } else hi = mid;
  }
  return (lo + hi) / 2;
}

/** A number to d decimals for facts, with no negative zero. */
export function fixed(v: number, d: number): string {
  const s = v.toFixed(d);
  return /^-0(\.0*)?$/.test(s) ? s.slice(1) : s;
}

/**
 * The level set F = c traced on a grid by marching squares when the figure is
 * built (for functions too costly to run on every frame), its segments joined
 * end to end, as path data.
 */
export function levelPath(F: (x: number, y: number) => number, x: Range, y: Range, nx: number, ny: number, c: number): string {
  const values: number[] = [];
  const X = (i: number) => x[0] + ((x[1] - x[0]) * i) / nx;
  const Y = (j: number) => y[0] + ((y[1] - y[0]) * j) / ny;
  for (let j = 0; j <= ny; j++) for (let i = 0; i <= nx; i++) values.push(F(X(i), Y(j)) - c);
  const at = (i: number, j: number) => values[j * (nx + 1) + i]!;
  // A crossing is named by its edge, so that the two cells sharing the edge meet in the same point.
  const points = new Map<string, [number, number]>();
  const crossing = (i0: number, j0: number, i1: number, j1: number): string => {
    if (i1 < i0 || j1 < j0) [i0, j0, i1, j1] = [i1, j1, i0, j0];
    const key = `${i0},${j0},${i1 - i0}`;
    if (!points.has(key)) {
      const a = at(i0, j0);
      const b = at(i1, j1);
      const u = a === b ? 0.5 : a / (a - b);
      points.set(key, [X(i0) + (X(i1) - X(i0)) * u, Y(j0) + (Y(j1) - Y(j0)) * u]);
    }
    return key;
  };
  const next = new Map<string, string[]>();
  const link = (p: string, q: string) => {
    next.set(p, [...(next.get(p) ?? []), q]);
    next.set(q, [...(next.get(q) ?? []), p]);
  };
  for (let j = 0; j < ny; j++) {
    for (let i = 0; i < nx; i++) {
      const corners: [number, number][] = [
        [i, j],
        [i + 1, j],
        [i + 1, j + 1],
        [i, j + 1],
      ];
      const vs = corners.map(([p, q]) => at(p, q));
      if (vs.some((v) => !Number.isFinite(v))) continue;
      const found: string[] = [];
      for (let e = 0; e < 4; e++) {
        const [p0, q0] = corners[e]!;
        const [p1, q1] = corners[(e + 1) % 4]!;
        if (vs[e]! > 0 !== vs[(e + 1) % 4]! > 0) found.push(crossing(p0, q0, p1, q1));
      }
      for (let k = 0; k + 1 < found.length; k += 2) link(found[k]!, found[k + 1]!);
    }
  }
  // Walk the chains, open ones from their ends first.
  const used = new Set<string>();
  const edgeKey = (p: string, q: string) => (p < q ? `${p}|${q}` : `${q}|${p}`);
  const parts: string[] = [];
  const starts = [...next.keys()].sort((p, q) => (next.get(p)!.length === 1 ? 0 : 1) - (next.get(q)!.length === 1 ? 0 : 1));
  for (const start of starts) {
    for (;;) {
      const chain = [start];
      let here = start;
      for (;;) {
        const step = (next.get(here) ?? []).find((q) => !used.has(edgeKey(here, q)));
        if (step === undefined) break;
        used.add(edgeKey(here, step));
        chain.push(step);
        here = step;
      }
      if (chain.length < 2) break;
      parts.push(chain.map((key, k) => `${k === 0 ? "M" : "L"} ${p5(points.get(key)![0])} ${p5(points.get(key)![1])}`).join(" "));
    }
  }
  return parts.join(" ");
}
