/**
 * Differential geometry: the Frenet frame of a space curve, the osculating
 * circle and evolute, Gaussian curvature on a surface, a stereographic chart,
 * the flow of a vector field, and parallel transport on the sphere.
 */
import { parallelTransport, type Vec3 } from "../../figure-language";
import { captions, expressionRanges, m6, m7, roomyView, spaceView, viewLine, type CaptionRow, type Range } from "../build-kit";
import { spaceCaptions } from "./space-captions";
import { constantValue } from "../normalise";
import { numericFunction } from "../numeric";
import { ScenarioError, choice, expr, integer, num, number, seconds, text, yes, yesNo, type Scenario, type ScenarioValues } from "../scenario";

const spaceFrame = (x: Range, y: Range) => ({ x, y, width: 640, height: 400, axes: false });

/** An interval end given as a constant expression. */
function end(v: ScenarioValues, name: string): number {
  const x = constantValue(text(v, name));
  if (!Number.isFinite(x)) throw new ScenarioError(`${name} must be a number`);
  return x;
}

function interval(v: ScenarioValues, a: string, b: string): [number, number] {
  const [lo, hi] = [end(v, a), end(v, b)];
  if (!(hi > lo)) throw new ScenarioError(`${b} must be greater than ${a}`);
  return [lo, hi];
}

/** Samples of expressions in one variable over [a, b], 241 of them. */
function sampled(exprs: readonly string[], variable: string, a: number, b: number): number[][] {
  const fns = exprs.map((e) => numericFunction(e, [variable]));
  return fns.map((f) => Array.from({ length: 241 }, (_, i) => f(a + ((b - a) * i) / 240)));
}

const frenetFrame: Scenario = {
  id: "frenet_frame",
  title: "A space curve and its Frenet frame",
  topic: "differential geometry",
  level: "undergraduate",
  description:
    "A point runs along a space curve carrying its unit tangent T, normal N and binormal B, with the osculating circle of radius 1/κ in the plane of T and N; the curvature and torsion come from the curve's exact derivatives.",
  params: [expr("x", "cos(t)", "x(t)"), expr("y", "sin(t)", "y(t)"), expr("z", "0.15 t", "z(t)"), expr("a", "0", "where t starts"), expr("b", "4pi", "where t ends")],
  build(v) {
    const [a, b] = interval(v, "a", "b");
    const [X, Y, Z] = [text(v, "x"), text(v, "y"), text(v, "z")];
    const [xr, yr, zr] = expressionRanges(sampled([X, Y, Z], "t", a, b));
    const L = 0.22 * Math.max(xr![1] - xr![0], yr![1] - yr![0], zr![1] - zr![0]);
    return [
      spaceView(xr!, yr!, zr!, "camera(0.8, 0.35)"),
      `c(t) = point(${X}, ${Y}, ${Z})`,
      `graph(c, ${m7(a)}, ${m7(b)}) n=400 accent thick`,
      "s = param(0, 1) animate 14s loop",
      `tt = ${m7(a)} + ${m7(b - a)} * s`,
      "P = c(tt) ink",
      "T = frenet_t(c, tt) hidden",
      "N = frenet_n(c, tt) hidden",
      "B = frenet_b(c, tt) hidden",
      "k = curvature(c, tt)",
      `vector(P, P + T * ${m7(L)}) red thick`,
      `vector(P, P + N * ${m7(L)}) green thick when k > 1e-9`,
      `vector(P, P + B * ${m7(L)}) purple thick when k > 1e-9`,
      "oc(u) = P + (N * (1 - cos(u)) + T * sin(u)) * (1 / k)",
      "graph(oc, 0, tau) n=120 orange when k > 1e-9",
      ...spaceCaptions(
        [
          { text: "$t = #{tt:3}$: $\\kappa = #{k:4}$, $\\tau = #{torsion(c, tt):4}$" },
          { text: "$T$ red, $N$ green, $B$ purple; the osculating circle orange" },
        ],
        spaceFrame(xr!, yr!),
      ),
    ].join("\n");
  },
};

const osculatingCircle: Scenario = {
  id: "osculating_circle",
  title: "The osculating circle and the evolute",
  topic: "differential geometry",
  level: "undergraduate",
  description:
    "The osculating circle of a plane curve at a point: radius 1/|κ| about the centre of curvature c + N/κ, with the signed curvature from the exact derivatives; the evolute, the curve of the centres, is drawn dashed.",
  params: [expr("x", "2 cos(t)", "x(t)"), expr("y", "sin(t)", "y(t)"), expr("a", "0", "where t starts"), expr("b", "tau", "where t ends"), number("s", 0.6, "the point, by its parameter, at the start")],
  build(v) {
    const [a, b] = interval(v, "a", "b");
    const [X, Y] = [text(v, "x"), text(v, "y")];
    const [xr, yr] = expressionRanges(sampled([X, Y], "t", a, b));
    const view = roomyView(xr!, yr!, 2);
    const s0 = Math.min(b, Math.max(a, num(v, "s")));
    return [
      viewLine(view.x, view.y, { size: [640, view.height], grid: true }),
      `c(t) = point(${X}, ${Y})`,
      `s = slider(${m7(s0)}, ${m7(a)}, ${m7(b)})`,
      `graph(c, ${m7(a)}, ${m7(b)}) n=400 accent thick`,
      "ev(t) = c(t) + frenet_n(c, t) * (1 / curvature(c, t))",
      `graph(ev, ${m7(a)}, ${m7(b)}) n=300 purple dashed`,
      "P = c(s) ink",
      "k = curvature(c, s)",
      "K = P + frenet_n(c, s) * (1 / k) red when abs(k) > 1e-9",
      "circle(K, 1 / abs(k)) red when abs(k) > 1e-9",
      "segment(P, K) red dotted when abs(k) > 1e-9",
      ...spaceCaptions(
        [{ text: "$\\kappa = #{k:4}$, radius $#{1 / abs(k):4}$" }, { text: "the evolute, dashed: the centres of curvature", colour: "purple" }],
        { x: view.x, y: view.y, width: 640, height: view.height },
      ),
    ].join("\n");
  },
};

const surfaceCurvature: Scenario = {
  id: "surface_curvature",
  title: "Gaussian curvature on a surface",
  topic: "differential geometry",
  level: "undergraduate",
  description:
    "A surface r(u, v) coloured by its Gaussian curvature K (orange positive, blue negative) with the tangent plane and the unit normal at a point; K = (LN − M²)/(EG − F²) and the mean curvature H from the first and second fundamental forms.",
  params: [
    expr("x", "(2 + 0.8 cos(v)) cos(u)", "x(u, v)"),
    expr("y", "(2 + 0.8 cos(v)) sin(u)", "y(u, v)"),
    expr("z", "0.8 sin(v)", "z(u, v)"),
    expr("u0", "0", "where u starts"),
    expr("u1", "tau", "where u ends"),
    expr("v0", "0", "where v starts"),
    expr("v1", "tau", "where v ends"),
    number("contrast", 2, "how quickly the colour saturates with |K|", 0.1, 50),
  ],
  build(v) {
    const [u0, u1] = interval(v, "u0", "u1");
    const [v0, v1] = interval(v, "v0", "v1");
    const fns = ["x", "y", "z"].map((c) => numericFunction(text(v, c), ["u", "v"]));
    const grid = fns.map((f) => {
      const out: number[] = [];
      for (let i = 0; i < 31; i++) for (let j = 0; j < 31; j++) out.push(f(u0 + ((u1 - u0) * i) / 30, v0 + ((v1 - v0) * j) / 30));
      return out;
    });
    const [xr, yr, zr] = expressionRanges(grid);
    const L = 0.2 * Math.max(xr![1] - xr![0], yr![1] - yr![0], zr![1] - zr![0]);
    return [
      spaceView(xr!, yr!, zr!, "camera(0.7, 0.5)"),
      `r(u, v) = point(${text(v, "x")}, ${text(v, "y")}, ${text(v, "z")})`,
      `pu = slider(${m7(u0 + 0.3 * (u1 - u0))}, ${m7(u0)}, ${m7(u1)})`,
      `pv = slider(${m7(v0 + 0.2 * (v1 - v0))}, ${m7(v0)}, ${m7(v1)})`,
      `surface(r, ${m7(u0)}, ${m7(u1)}, ${m7(v0)}, ${m7(v1)}) n=24x12 heat=(clamp(0.5 + atan(${m7(num(v, "contrast"))} * gauss(r, u, v)) / pi, 0, 1)) colors=accent,bg,orange opacity=0.92`,
      "P = r(pu, pv) red",
      "Ru = partial(r, 1, pu, pv) hidden",
      "Rv = partial(r, 2, pu, pv) hidden",
      "Nn = normal(r, pu, pv) hidden",
      `tp(a, b) = P + unit(Ru) * a + unit(Rv) * b`,
      `surface(tp, ${m7(-L)}, ${m7(L)}, ${m7(-L)}, ${m7(L)}) n=2 purple opacity=0.5`,
      `vector(P, P + Nn * ${m7(L)}) red thick`,
      ...spaceCaptions(
        [{ text: "$K = #{gauss(r, pu, pv):4}$, $H = #{mean_curvature(r, pu, pv):4}$" }, { text: "orange $K > 0$, blue $K < 0$" }],
        spaceFrame(xr!, yr!),
      ),
    ].join("\n");
  },
};

const stereographicChart: Scenario = {
  id: "stereographic_chart",
  title: "A chart of the sphere: stereographic projection",
  topic: "differential geometry",
  level: "undergraduate",
  description:
    "Stereographic projection from the north pole onto the plane z = −1, and its inverse (a, b) ↦ (4a, 4b, a² + b² − 4)/(a² + b² + 4) mapping a coloured square of the plane onto the patch of the sphere with the same colours; a point of the square is joined to its image through the pole.",
  params: [number("size", 2, "half the side of the square in the plane", 0.5, 6)],
  build(v) {
    const S = num(v, "size");
    const R = Math.max(S, 1.5) + 0.3;
    return [
      spaceView([-R, R], [-R, R], [-1.2, 1.4], "camera(0.6, 0.45)"),
      "sph(u, w) = point(cos(w) cos(u), cos(w) sin(u), sin(w))",
      "surface(sph, 0, tau, -1.5708, 1.5708) n=24x12 muted opacity=0.2",
      "sq(a, b) = point(a, b, -1)",
      "inv(a, b) = point(4 a, 4 b, a^2 + b^2 - 4) * (1 / (a^2 + b^2 + 4))",
      `surface(sq, ${m7(-S)}, ${m7(S)}, ${m7(-S)}, ${m7(S)}) n=16 heat=(clamp((u + ${m7(S)}) / ${m7(2 * S)}, 0, 1)) colors=accent,green,orange opacity=0.7`,
      `surface(inv, ${m7(-S)}, ${m7(S)}, ${m7(-S)}, ${m7(S)}) n=16 heat=(clamp((u + ${m7(S)}) / ${m7(2 * S)}, 0, 1)) colors=accent,green,orange opacity=0.9`,
      'Np = point(0, 0, 1) red label="$N$"',
      "t = param(0, 1) animate 10s loop",
      `A = sq(${m7(0.8 * S)} cos(tau t), ${m7(0.6 * S)} sin(tau t)) ink`,
      `X = inv(${m7(0.8 * S)} cos(tau t), ${m7(0.6 * S)} sin(tau t)) red`,
      "segment(Np, A) red dashed",
      ...spaceCaptions([{ text: "$(a, b) \\mapsto \\frac{(4a,\\, 4b,\\, a^2 + b^2 - 4)}{a^2 + b^2 + 4}$" }], spaceFrame([-R, R], [-R, R])),
    ].join("\n");
  },
};

const vectorFieldFlow: Scenario = {
  id: "vector_field_flow",
  title: "A vector field and its flow",
  topic: "differential geometry",
  level: "undergraduate",
  description:
    "A field V(x, y) = (P, Q) as arrows and its integral curves by Runge–Kutta, started along y = 0.15; the red point is dragged to start a flow line forwards (solid) and backwards (dashed).",
  params: [
    expr("P", "y", "the x-component P(x, y)"),
    expr("Q", "x - x^3", "the y-component Q(x, y)"),
    number("time", 6, "how long each flow line runs", 0.5, 30),
    integer("lines", 8, "flow lines started along y = 0.15", 0, 20),
  ],
  build(v) {
    const T = num(v, "time");
    const x: Range = [-2.5, 2.5];
    const y: Range = [-2, 2.7];
    const height = Math.round((640 * (y[1] - y[0])) / (x[1] - x[0]));
    const n = num(v, "lines");
    const lines = [
      viewLine(x, y, { size: [640, height], grid: true }),
      `V(x, y) = point(${text(v, "P")}, ${text(v, "Q")})`,
      `W(x, y) = point(-(${text(v, "P")}), -(${text(v, "Q")}))`,
      "vectorfield(V, 20) muted",
    ];
    for (let k = 0; k < n; k++) {
      const x0 = -2.2 + (4.4 * (k + 0.5)) / n;
      lines.push(`flowline(V, point(${m7(x0)}, 0.15), ${m7(T)}) accent`);
    }
    lines.push(
      "sx = slider(0.5, -2.5, 2.5)",
      "sy = slider(0.5, -2, 2)",
      "S = point(sx, sy) drag red",
      `flowline(V, S, ${m7(T)}) red thick`,
      `flowline(W, S, ${m7(T)}) red dashed`,
      ...captions([{ text: `$V = (${text(v, "P").replace(/\*/g, "")},\\ ${text(v, "Q").replace(/\*/g, "")})$, time ${m7(T)}` }], { x, y, width: 640, height }),
    );
    return lines.join("\n");
  },
};

// Parallel transport on the sphere.

const LOOPS = ["latitude", "octant", "lune_triangle", "small_circle"] as const;

const fromDegrees = (lon: number, lat: number): Vec3 => {
  const [l, p] = [(lon * Math.PI) / 180, (lat * Math.PI) / 180];
  return [Math.cos(p) * Math.cos(l), Math.cos(p) * Math.sin(l), Math.sin(p)];
};

/** The great-circle arc from a to b, at fraction s. */
function slerp(a: Vec3, b: Vec3, s: number): Vec3 {
  const w = Math.acos(Math.min(1, Math.max(-1, a[0] * b[0] + a[1] * b[1] + a[2] * b[2])));
  const [p, q] = [Math.sin((1 - s) * w) / Math.sin(w), Math.sin(s * w) / Math.sin(w)];
  return [p * a[0] + q * b[0], p * a[1] + q * b[1], p * a[2] + q * b[2]];
}

function triangle(a: Vec3, b: Vec3, c: Vec3): (u: number) => Vec3 {
  return (u) => (u < 1 / 3 ? slerp(a, b, 3 * u) : u < 2 / 3 ? slerp(b, c, 3 * u - 1) : slerp(c, a, Math.min(1, 3 * u - 2)));
}

interface Loop {
  readonly curve: (u: number) => Vec3;
  readonly breaks: number[];
}

function loopOf(v: ScenarioValues): Loop {
  const angle = num(v, "angle");
  switch (text(v, "loop")) {
    case "latitude":
      return { curve: (u) => fromDegrees(360 * u, angle), breaks: [] };
    case "octant":
      return { curve: triangle([1, 0, 0], [0, 1, 0], [0, 0, 1]), breaks: [1 / 3, 2 / 3] };
    case "lune_triangle":
      return { curve: triangle([1, 0, 0], fromDegrees(angle, 0), [0, 0, 1]), breaks: [1 / 3, 2 / 3] };
    case "small_circle": {
      // About the point at latitude 30°, radius `angle` degrees, anticlockwise seen from outside.
      const c = fromDegrees(0, 30);
      const east: Vec3 = [0, 1, 0];
      const north = fromDegrees(180, 60);
      const rho = (angle * Math.PI) / 180;
      return {
        curve: (u) => {
          const th = 2 * Math.PI * u;
          return [0, 1, 2].map((d) => Math.cos(rho) * c[d]! + Math.sin(rho) * (Math.cos(th) * east[d]! + Math.sin(th) * north[d]!)) as Vec3;
        },
        breaks: [],
      };
    }
    default: {
      const lon = numericFunction(text(v, "lon"), ["s"]);
      const lat = numericFunction(text(v, "lat"), ["s"]);
      const message = "the loop must give numbers lon(s), lat(s) for s from 0 to 1";
      for (let i = 0; i <= 200; i++) {
        if (!Number.isFinite(lon(i / 200)) || !Number.isFinite(lat(i / 200))) throw new ScenarioError(message);
      }
      const curve = (u: number) => fromDegrees(lon(u), lat(u));
      const [p, q] = [curve(0), curve(1)];
      if (Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]) > 1e-6) throw new ScenarioError("the loop must end where it starts: lon(1), lat(1) as at s = 0");
      return { curve, breaks: [] };
    }
  }
}

/** The transport of the starting vector round the loop, and the area to its left, ∮(1 − sin φ) dλ. */
export function holonomyOf(v: ScenarioValues) {
  const { curve, breaks } = loopOf(v);
  const c0 = curve(0);
  const d = curve(1e-6);
  const tangent = normalise([d[0] - c0[0], d[1] - c0[1], d[2] - c0[2]]);
  const side = cross(c0, tangent);
  const a = (num(v, "start_angle") * Math.PI) / 180;
  const start = [0, 1, 2].map((k) => Math.cos(a) * tangent[k]! + Math.sin(a) * side[k]!) as Vec3;
  const transport = parallelTransport(curve, start, { breaks });
  let area = 0;
  const N = 20000;
  let prev = curve(0);
  for (let i = 1; i <= N; i++) {
    const next = curve(i / N);
    let dl = Math.atan2(next[1], next[0]) - Math.atan2(prev[1], prev[0]);
    if (dl > Math.PI) dl -= 2 * Math.PI;
    if (dl <= -Math.PI) dl += 2 * Math.PI;
    const phi = Math.asin(Math.max(-1, Math.min(1, (next[2] + prev[2]) / 2)));
    area += (1 - Math.sin(phi)) * dl;
    prev = next;
  }
  return { transport, area };
}

const cross = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const normalise = (a: Vec3): Vec3 => {
  const n = Math.hypot(...a);
  return [a[0] / n, a[1] / n, a[2] / n];
};
const p3 = (p: Vec3) => `point(${m6(p[0])}, ${m6(p[1])}, ${m6(p[2])})`;

const parallelTransportSphere: Scenario = {
  id: "parallel_transport_sphere",
  title: "Parallel transport on the sphere: holonomy equals area",
  topic: "differential geometry",
  level: "graduate",
  description:
    "A tangent vector carried round a loop on the unit sphere by dV/ds = −(V·c′)c (Runge–Kutta): it comes back turned by the holonomy angle, which agrees mod 360° with the area to the left of the loop, ∮(1 − sin φ) dλ, since the curvature is 1; a latitude, a geodesic triangle, a small circle or your own loop.",
  params: [
    choice("loop", [...LOOPS, "custom"], "latitude", "the loop: a latitude, the octant triangle (three right angles), a triangle with its third vertex at the pole, a small circle, or your own"),
    number("angle", 35, "the latitude (degrees), the angle at the pole of the triangle, or the radius of the small circle", 1, 89),
    number("start_angle", 90, "the vector's angle to the loop at the start, in degrees", 0, 180),
    expr("lon", "360 s", "a custom loop: longitude in degrees, s from 0 to 1"),
    expr("lat", "30 + 20 sin(2 tau s)", "a custom loop: latitude in degrees"),
    yesNo("tangent", "yes", "show the loop's own direction, to compare with the carried vector"),
    yesNo("trail", "yes", "leave a faint copy of the vector along the way"),
    seconds(12, "mathematics", "how long one loop takes"),
  ],
  build(v) {
    const { transport, area } = holonomyOf(v);
    const { curve, vectors } = transport;
    const n = curve.length;
    const tangents = curve.map((_, i) => {
      const q = curve[Math.min(n - 1, i + 1)]!;
      const r = curve[Math.max(0, i - 1)]!;
      const d: Vec3 = [q[0] - r[0], q[1] - r[1], q[2] - r[2]];
      return Math.hypot(...d) > 0 ? normalise(d) : ([0, 0, 0] as Vec3);
    });
    const deg = (x: number) => (((x * 180) / Math.PI) % 360 + 360) % 360;
    const lines = [
      spaceView([-1.3, 1.3], [-1.3, 1.3], [-1.3, 1.3], "camera(0.5, 0.5)"),
      "sph(u, w) = point(cos(w) cos(u), cos(w) sin(u), sin(w))",
      "surface(sph, 0, tau, -1.5708, 1.5708) n=24x12 fill=bg opacity=1",
      `C = [${curve.map(p3).join(", ")}]`,
      `VV = [${vectors.map(p3).join(", ")}]`,
      `TT = [${tangents.map(p3).join(", ")}]`,
      "polyline(C) accent thick",
      `s = param(0, 1) animate ${m7(num(v, "seconds"))}s loop`,
      `k = min(floor(s * ${n}), ${n - 1})`,
      "P = C[k] ink",
      "vector(P, P + VV[k] * 0.45) red thick",
    ];
    if (yes(v, "tangent")) lines.push("vector(P, P + TT[k] * 0.35) green");
    if (yes(v, "trail")) lines.push(`for i in range(0, ${n}, 12):`, "  vector(C[i], C[i] + VV[i] * 0.3) red opacity=0.3 when i <= k");
    const rows: CaptionRow[] = [
      { text: `holonomy ${deg(transport.holonomy).toFixed(2)}°`, colour: "red" },
      { text: `area to the left ${deg(area).toFixed(2)}° (mod 360°)` },
    ];
    lines.push(...spaceCaptions(rows, spaceFrame([-1.3, 1.3], [-1.3, 1.3])));
    return lines.join("\n");
  },
  facts(v) {
    const { transport, area } = holonomyOf(v);
    return [
      `Holonomy (computed by transport): ${((transport.holonomy * 180) / Math.PI).toFixed(3)}°.`,
      `Area to the left of the loop: ${area.toFixed(5)}`,
      "(curvature 1, so the two agree mod 2π).",
    ].join("\n");
  },
};

export const DIFFERENTIAL_GEOMETRY_SCENARIOS: readonly Scenario[] = [
  frenetFrame,
  osculatingCircle,
  surfaceCurvature,
  stereographicChart,
  vectorFieldFlow,
  parallelTransportSphere,
];
