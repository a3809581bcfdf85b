/**
 * Parallel transport of a tangent vector along a curve on the unit sphere,
 * and the angle by which it comes back turned (the holonomy).
 */
import { FigureError } from "./errors";

export type Vec3 = [number, number, number];

export interface Transport {
  /** The parameters of the samples, 0 … 1. */
  readonly u: number[];
  readonly curve: Vec3[];
  readonly vectors: Vec3[];
  /** atan2(c(0)·(v₀ × v₁), v₀·v₁) between the first and the last vector. */
  readonly holonomy: number;
  /** Whether the curve ends within 1e-6 of where it starts. */
  readonly closed: boolean;
}

export const TRANSPORT_MAX_STEPS = 200_000;

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];

/**
 * v moves by dv/du = −(v·c′)·c, c′ by central differences of step 1e-6
 * (one-sided at the ends of a piece), by classical Runge–Kutta, with about
 * ceil(steps/samples)·samples steps per unit of parameter and at least 4 a
 * piece; pieces run between the break parameters, where the curve may turn
 * a corner.
 */
export function parallelTransport(
  curve: (u: number) => Vec3,
  start: Vec3,
  options: { breaks?: readonly number[]; steps?: number; samples?: number } = {},
): Transport {
  const steps = options.steps ?? 3000;
  const samples = options.samples ?? 240;
  if (!Number.isInteger(samples) || samples < 1 || !Number.isInteger(steps) || steps < 1) {
    throw new FigureError("the steps and samples should be whole numbers from 1");
  }
  const perUnit = Math.ceil(steps / samples) * samples;
  if (perUnit > TRANSPORT_MAX_STEPS) throw new FigureError(`parallel transport takes at most ${TRANSPORT_MAX_STEPS} steps`);
  const cuts = [...new Set([0, ...(options.breaks ?? []).filter((b) => b > 0 && b < 1), 1])].sort((a, b) => a - b);
  const stops = [...new Set([...cuts, ...Array.from({ length: samples + 1 }, (_, k) => k / samples)])].sort((a, b) => a - b);
  const h = 1e-6;
  const u: number[] = [];
  const points: Vec3[] = [];
  const vectors: Vec3[] = [];
  let v: Vec3 = [...start];
  const sampleSet = new Set(Array.from({ length: samples + 1 }, (_, k) => k / samples));
  const record = (at: number) => {
    if (!sampleSet.has(at)) return;
    u.push(at);
    points.push(curve(at));
    vectors.push([...v]);
  };
  record(0);
  for (let s = 0; s + 1 < stops.length; s++) {
    const from = stops[s];
    const to = stops[s + 1];
    const piece = cuts.findIndex((c, i) => c <= from && to <= cuts[i + 1]);
    const [lo, hi] = [cuts[piece], cuts[piece + 1]];
    const tangent = (x: number): Vec3 => {
      const a = Math.max(lo, x - h);
      const b = Math.min(hi, x + h);
      const p = curve(a);
      const q = curve(b);
      return [(q[0] - p[0]) / (b - a), (q[1] - p[1]) / (b - a), (q[2] - p[2]) / (b - a)];
    };
    const field = (x: number, w: Vec3): Vec3 => {
      const c = curve(x);
      const k = -dot(w, tangent(x));
      return [k * c[0], k * c[1], k * c[2]];
    };
    const pieceSteps = Math.max(4, Math.round(perUnit * (hi - lo)));
    const n = Math.max(1, Math.round((pieceSteps * (to - from)) / (hi - lo)));
    const dt = (to - from) / n;
    for (let i = 0; i < n; i++) {
      const x = from + i * dt;
      const k1 = field(x, v);
      const k2 = field(x + dt / 2, [v[0] + (dt / 2) * k1[0], v[1] + (dt / 2) * k1[1], v[2] + (dt / 2) * k1[2]]);
      const k3 = field(x + dt / 2, [v[0] + (dt / 2) * k2[0], v[1] + (dt / 2) * k2[1], v[2] + (dt / 2) * k2[2]]);
      const k4 = field(x + dt, [v[0] + dt * k3[0], v[1] + dt * k3[1], v[2] + dt * k3[2]]);
      v = [0, 1, 2].map((c) => v[c] + (dt / 6) * (k1[c] + 2 * k2[c] + 2 * k3[c] + k4[c])) as Vec3;
    }
    record(to);
  }
  const c0 = curve(0);
  const c1 = curve(1);
  const v0 = vectors[0];
  const v1 = vectors[vectors.length - 1];
  return {
    u,
    curve: points,
    vectors,
    holonomy: Math.atan2(dot(c0, cross(v0, v1)), dot(v0, v1)),
    closed: Math.hypot(c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]) < 1e-6,
  };
}
