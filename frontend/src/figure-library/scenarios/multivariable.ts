/**
 * Calculus of several variables: a function of two variables with its
 * contours and gradient, Lagrange multipliers on a constraint curve, and
 * Green's theorem on a closed curve.
 */
import { captions, m6, m7, roomyView, sampledRange, spaceView, viewLine, type Range, type ViewFrame } from "../build-kit";
import { derivativeText, gaussLegendre, numericFunction, partialFunction } from "../numeric";
import { ScenarioError, choice, expr, integer, num, number, preset, seconds, text, yes, yesNo, type Scenario, type ScenarioValues } from "../scenario";

const SURFACES: Readonly<Record<string, { f: string; R: number }>> = {
  paraboloid: { f: "x^2 + y^2", R: 2 },
  saddle: { f: "x^2 - y^2", R: 2 },
  monkey_saddle: { f: "x^3 - 3 * x * y^2", R: 1.5 },
  peaks: {
    f: "3 * (1 - x)^2 * exp(-x^2 - (y + 1)^2) - 10 * (x / 5 - x^3 - y^5) * exp(-x^2 - y^2) - exp(-(x + 1)^2 - y^2) / 3",
    R: 3,
  },
  ripple: { f: "cos(2 * sqrt(x^2 + y^2)) * exp(-(x^2 + y^2) / 8)", R: 4.5 },
  egg_crate: { f: "sin(x) * cos(y)", R: 3.2 },
  two_bumps: { f: "2 * exp(-((x - 1)^2 + (y - 0.5)^2)) + exp(-2 * ((x + 1)^2 + (y + 0.6)^2))", R: 2.6 },
};

/** Values of F on an n × n grid of the square [−R, R]². */
function gridValues(F: (x: number, y: number) => number, R: number, n = 41): number[] {
  const out: number[] = [];
  for (let i = 0; i < n; i++) for (let j = 0; j < n; j++) out.push(F(-R + (2 * R * i) / (n - 1), -R + (2 * R * j) / (n - 1)));
  return out;
}

/** About `count` level values spread over the middle of the sampled values. */
function levelsOf(values: readonly number[], count: number): number[] {
  const [lo, hi] = sampledRange(values, 0);
  return Array.from({ length: count }, (_, i) => lo + ((hi - lo) * (i + 0.5)) / count);
}

const surfacePlot: Scenario = {
  id: "surface_plot",
  title: "A function of two variables: surface, contours, gradient",
  topic: "calculus",
  level: "undergraduate",
  description:
    "z = f(x, y) as a height-coloured surface with the tangent plane at (x₀, y₀), or as a contour map with ∇f and the directional derivative in a direction turned by a slider; exact partial derivatives, contours by marching squares.",
  params: [
    preset("surface", SURFACES, "peaks", "the function"),
    expr("f", "x * y * exp(-(x^2 + y^2) / 2)", "f(x, y), for the custom surface"),
    number("range", 3, "the half-width of the square domain, for the custom surface", 0.5, 20),
    choice("view", ["surface", "contours"], "surface", "the surface in space, or the contour map in the plane"),
    integer("levels", 12, "about how many contour levels", 3, 30),
    yesNo("plane", "yes", "draw the tangent plane at the point (surface view)"),
    yesNo("gradient", "yes", "draw the gradient: at the point, and as a field on the contour map"),
    number("x0", 1.5, "the point: x at the start (a slider)"),
    number("y0", 0.5, "the point: y at the start (a slider)"),
  ],
  build(v) {
    const name = text(v, "surface");
    const chosen = name === "custom" ? { f: text(v, "f"), R: num(v, "range") } : SURFACES[name]!;
    const { f, R } = chosen;
    const F = numericFunction(f, ["x", "y"]);
    const values = gridValues(F, R);
    if (values.every((z) => !Number.isFinite(z))) throw new ScenarioError("the expressions give no numbers on these ranges");
    const [z0, z1] = sampledRange(values, 0.05);
    if (z1 - z0 < 1e-9) throw new ScenarioError("f is constant here: nothing to draw");
    const clampTo = (t: number) => Math.max(-R, Math.min(R, t));
    const [x0, y0] = [clampTo(num(v, "x0")), clampTo(num(v, "y0"))];
    const fx = derivativeText(f, "x", "F", ["x", "y"]);
    const fy = derivativeText(f, "y", "F", ["x", "y"]);
    const common = [
      `F(x, y) = ${f}`,
      `Fx(x, y) = ${fx}`,
      `Fy(x, y) = ${fy}`,
      `px = slider(${m7(x0)}, ${m7(-R)}, ${m7(R)})`,
      `py = slider(${m7(y0)}, ${m7(-R)}, ${m7(R)})`,
    ];
    const levels = levelsOf(values, num(v, "levels"));
    if (text(v, "view") === "surface") {
      const z: Range = [z0, z1];
      const lines = [
        spaceView([-R, R], [-R, R], z, "camera(-0.8, 0.5)"),
        ...common,
        "r(u, w) = point(u, w, F(u, w))",
        `surface(r, ${m7(-R)}, ${m7(R)}, ${m7(-R)}, ${m7(R)}) n=36 heat=(clamp((z - ${m7(z0)}) / ${m7(z1 - z0)}, 0, 1)) colors=accent,green,orange opacity=0.9`,
        "P = point(px, py, F(px, py)) red",
        `point(px, py, ${m7(z0)}) muted`,
        `segment(point(px, py, ${m7(z0)}), P) muted dashed`,
      ];
      if (yes(v, "plane")) {
        const d = 0.25 * R;
        lines.push(
          "tp(u, w) = point(px + u, py + w, F(px, py) + Fx(px, py) * u + Fy(px, py) * w)",
          `surface(tp, ${m7(-d)}, ${m7(d)}, ${m7(-d)}, ${m7(d)}) n=4 purple opacity=0.55`,
        );
      }
      if (yes(v, "gradient")) lines.push(`vector(point(px, py, ${m7(z0)}), point(px + 0.3 * Fx(px, py), py + 0.3 * Fy(px, py), ${m7(z0)})) red thick`);
      lines.push(
        `text(${m7(-R)}, ${m7(R)}, "$f = #{F(px, py):3}$, $\\nabla f = (#{Fx(px, py):3}, #{Fy(px, py):3})$") at=below_right`,
      );
      return lines.join("\n");
    }
    const x: Range = [-R, R];
    const frame: ViewFrame = { x, y: x, width: 640, height: 640 };
    const lines = [
      viewLine(x, x, { size: [640, 640] }),
      ...common,
      ...levels.map((c, i) => `implicit(F, ${m6(c)}) ${i < levels.length / 2 ? "accent" : "orange"} opacity=0.8 n=100`),
      "G(x, y) = point(Fx(x, y), Fy(x, y))",
      ...(yes(v, "gradient") ? ["vectorfield(G, 16) muted opacity=0.6"] : []),
      "phi = slider(0.6, 0, 6.283)",
      "P = point(px, py) drag red",
      `vector(P, P + ${m7(0.2 * R)} * point(cos(phi), sin(phi))) purple thick`,
      ...(yes(v, "gradient") ? [`vector(P, P + ${m7(0.08 * R)} * G(px, py)) red thick`] : []),
      ...captions(
        [
          { text: "$f = #{F(px, py):3}$, $\\nabla f = (#{Fx(px, py):3}, #{Fy(px, py):3})$" },
          { text: "$D_u f = #{Fx(px, py) * cos(phi) + Fy(px, py) * sin(phi):3}$", colour: "purple" },
        ],
        frame,
      ),
    ];
    return lines.join("\n");
  },
};

// Lagrange multipliers.

const PROBLEMS: Readonly<Record<string, { f: string; g: string; R: number }>> = {
  linear_on_circle: { f: "x + 2 * y", g: "x^2 + y^2 - 1", R: 1.8 },
  product_on_line: { f: "x * y", g: "x + y - 4", R: 5 },
  distance_to_ellipse: { f: "x^2 + y^2", g: "x^2 / 4 + y^2 - 1", R: 2.6 },
  nearest_on_parabola: { f: "x^2 + (y - 2)^2", g: "y - x^2", R: 3 },
  budget: { f: "sqrt(x * y)", g: "2 * x + y - 8", R: 8.5 },
};

/** Points along g = 0 in the square [−R, R]², in order: found on a grid, then followed by steps along the tangent. */
function traceCurve(g: (x: number, y: number) => number, R: number): [number, number][] {
  const h = 1e-6;
  const grad = (x: number, y: number): [number, number] => [(g(x + h, y) - g(x - h, y)) / (2 * h), (g(x, y + h) - g(x, y - h)) / (2 * h)];
  const project = (x: number, y: number): [number, number] => {
    for (let i = 0; i < 30; i++) {
      const [gx, gy] = grad(x, y);
      const n2 = gx * gx + gy * gy;
      if (!(n2 > 0)) break;
      const d = g(x, y) / n2;
      x -= d * gx;
      y -= d * gy;
      if (Math.abs(d) * Math.sqrt(n2) < 1e-13) break;
    }
    return [x, y];
  };
  // A first point: a sign change along a row of the grid.
  let start: [number, number] | undefined;
  for (let j = 0; j <= 40 && start === undefined; j++) {
    const y = -R + (2 * R * (j + 0.5)) / 41;
    for (let i = 0; i < 80 && start === undefined; i++) {
      const [xa, xb] = [-R + (2 * R * i) / 80, -R + (2 * R * (i + 1)) / 80];
      if (g(xa, y) * g(xb, y) <= 0) start = project((xa + xb) / 2, y);
    }
  }
  if (start === undefined || !Number.isFinite(start[0])) return [];
  const ds = R / 120;
  const walk = (sign: number): [number, number][] => {
    const pts: [number, number][] = [];
    let p = start!;
    for (let k = 0; k < 2000; k++) {
      const [gx, gy] = grad(p[0], p[1]);
      const n = Math.hypot(gx, gy);
      if (!(n > 0)) break;
      const q = project(p[0] - (sign * ds * gy) / n, p[1] + (sign * ds * gx) / n);
      if (!Number.isFinite(q[0]) || !Number.isFinite(q[1]) || Math.abs(q[0]) > R || Math.abs(q[1]) > R) break;
      pts.push(q);
      p = q;
      // Back at the start: a closed curve.
      if (k > 10 && Math.hypot(q[0] - start![0], q[1] - start![1]) < ds * 0.75) return pts;
    }
    return pts;
  };
  const forward = walk(1);
  const closed = forward.length > 10 && Math.hypot(forward.at(-1)![0] - start[0], forward.at(-1)![1] - start[1]) < ds;
  if (closed) return [start, ...forward];
  return [...walk(-1).reverse(), start, ...forward];
}

interface CriticalPoint {
  readonly x: number;
  readonly y: number;
  readonly lambda: number;
  readonly value: number;
  readonly kind: string;
}

/** Constrained critical points: Newton's method on ∇f = λ∇g, g = 0 from the extrema of f sampled along the curve. */
export function lagrangePoints(f: string, g: string, R: number): CriticalPoint[] {
  const F = numericFunction(f, ["x", "y"]);
  const G = numericFunction(g, ["x", "y"]);
  const curve = traceCurve(G, R);
  const values = curve.map(([x, y]) => F(x, y));
  const [Fx, Fy, Gx, Gy] = [
    partialFunction(f, "x", ["x", "y"]),
    partialFunction(f, "y", ["x", "y"]),
    partialFunction(g, "x", ["x", "y"]),
    partialFunction(g, "y", ["x", "y"]),
  ];
  const d = (H: "F" | "G", x: number, y: number): [number, number] => (H === "F" ? [Fx(x, y), Fy(x, y)] : [Gx(x, y), Gy(x, y)]);
  const found: CriticalPoint[] = [];
  const n = values.length;
  for (let i = 0; i < n; i++) {
    const [a, b, c] = [values[(i - 1 + n) % n]!, values[i]!, values[(i + 1) % n]!];
    if (i === 0 || i === n - 1) continue;
    // A flat stretch (f constant along the curve) has no strict extremum to start from.
    const isMax = (b > a && b >= c) || (b >= a && b > c);
    const isMin = (b < a && b <= c) || (b <= a && b < c);
    if (!isMax && !isMin) continue;
    let [x, y] = curve[i]!;
    const [fx0, fy0] = d("F", x, y);
    const [gx0, gy0] = d("G", x, y);
    let lambda = (fx0 * gx0 + fy0 * gy0) / (gx0 * gx0 + gy0 * gy0);
    for (let step = 0; step < 50; step++) {
      // Residuals r = (Fx − λGx, Fy − λGy, G) and their Jacobian by differences.
      const res = (p: [number, number, number]): [number, number, number] => {
        const [fx, fy] = d("F", p[0], p[1]);
        const [gx, gy] = d("G", p[0], p[1]);
        return [fx - p[2] * gx, fy - p[2] * gy, G(p[0], p[1])];
      };
      const p: [number, number, number] = [x, y, lambda];
      const r0 = res(p);
      const J: number[][] = [0, 1, 2].map((j) => {
        const e = 1e-6 * (1 + Math.abs(p[j]!));
        const q: [number, number, number] = [...p];
        q[j] += e;
        const r1 = res(q);
        return r1.map((rv, k) => (rv - r0[k]!) / e);
      });
      // J[j][k] = ∂r_k/∂p_j; solve Σ_j J[j][k] δ_j = −r_k by Cramer's rule.
      const A = [0, 1, 2].map((k) => [J[0]![k]!, J[1]![k]!, J[2]![k]!]);
      const det3 = (M: number[][]) =>
        M[0]![0]! * (M[1]![1]! * M[2]![2]! - M[1]![2]! * M[2]![1]!) -
        M[0]![1]! * (M[1]![0]! * M[2]![2]! - M[1]![2]! * M[2]![0]!) +
        M[0]![2]! * (M[1]![0]! * M[2]![1]! - M[1]![1]! * M[2]![0]!);
      const D = det3(A);
      if (!(Math.abs(D) > 0)) break;
      const delta = [0, 1, 2].map((j) => det3(A.map((row, k) => row.map((e, c) => (c === j ? -r0[k]! : e)))) / D);
      [x, y, lambda] = [x + delta[0]!, y + delta[1]!, lambda + delta[2]!];
      if (Math.hypot(...delta) < 1e-14) break;
    }
    if (![x, y, lambda].every(Number.isFinite) || Math.abs(G(x, y)) > 1e-9 || Math.abs(x) > R || Math.abs(y) > R) continue;
    if (found.some((q) => Math.hypot(q.x - x, q.y - y) < 1e-7)) continue;
    found.push({ x, y, lambda, value: F(x, y), kind: isMax ? "maximum" : "minimum" });
  }
  return found.sort((p, q) => q.value - p.value);
}

function problemOf(v: ScenarioValues) {
  const name = text(v, "problem");
  return name === "custom" ? { f: text(v, "f"), g: text(v, "g"), R: num(v, "range") } : PROBLEMS[name]!;
}

const lagrangeMultipliers: Scenario = {
  id: "lagrange_multipliers",
  title: "Lagrange multipliers: extrema on a constraint",
  topic: "calculus",
  level: "undergraduate",
  description:
    "Level curves of f, the constraint g = 0 and a point moving along it carrying ∇f and ∇g; the constrained extrema and λ solved by Newton's method from the extrema of f sampled along the curve.",
  params: [
    preset("problem", PROBLEMS, "linear_on_circle", "f and the constraint"),
    expr("f", "x^2 + 3 * y^2", "f(x, y), for the custom problem"),
    expr("g", "x^2 + y^2 - 2 * x - 1", "the constraint g(x, y) = 0, for the custom problem"),
    number("range", 3, "the half-width of the view, for the custom problem", 0.5, 20),
    integer("levels", 12, "about how many level curves of f", 3, 30),
    seconds(16, "mathematics", "how long the point takes to run along the constraint"),
  ],
  build(v) {
    const { f, g, R } = problemOf(v);
    const F = numericFunction(f, ["x", "y"]);
    const curve = traceCurve(numericFunction(g, ["x", "y"]), R);
    if (curve.length < 3) throw new ScenarioError("g = 0 does not cross this view");
    const points = lagrangePoints(f, g, R);
    // Every 4th point of the traced curve is enough for the moving point.
    const path = curve.filter((_, i) => i % 4 === 0);
    const x: Range = [-R, R];
    const frame: ViewFrame = { x, y: x, width: 640, height: 640 };
    const levels = levelsOf(gridValues(F, R), num(v, "levels"));
    const lines = [
      viewLine(x, x, { size: [640, 640], grid: true }),
      `F(x, y) = ${f}`,
      `G(x, y) = ${g}`,
      `Fx(x, y) = ${derivativeText(f, "x", "F", ["x", "y"])}`,
      `Fy(x, y) = ${derivativeText(f, "y", "F", ["x", "y"])}`,
      `Gx(x, y) = ${derivativeText(g, "x", "G", ["x", "y"])}`,
      `Gy(x, y) = ${derivativeText(g, "y", "G", ["x", "y"])}`,
      ...levels.map((c) => `implicit(F, ${m6(c)}) muted n=100`),
      "implicit(G, 0) red thick",
      `C = [${path.map(([a, b]) => `point(${m7(a)}, ${m7(b)})`).join(", ")}]`,
      `t = param(0, 1) animate ${m7(num(v, "seconds"))}s loop`,
      `P = C[min(floor(t * ${path.length}), ${path.length - 1})] ink`,
      `vector(P, P + ${m7(0.15 * R)} * unit(point(Fx(P.x, P.y), Fy(P.x, P.y)))) accent thick`,
      `vector(P, P + ${m7(0.15 * R)} * unit(point(Gx(P.x, P.y), Gy(P.x, P.y)))) red thick`,
      ...points.map((p) => `point(${m7(p.x)}, ${m7(p.y)}) ${p.kind === "maximum" ? "green" : "purple"} size=5`),
      ...captions(
        [
          { text: "$f = #{F(P.x, P.y):3}$ at the point", colour: "accent" },
          ...points.slice(0, 3).map((p) => ({
            text: `${p.kind} $f = ${m7(p.value).slice(0, 8)}$, $\\lambda = ${m7(p.lambda).slice(0, 8)}$`,
            colour: p.kind === "maximum" ? "green" : "purple",
          })),
        ],
        frame,
      ),
    ];
    return lines.join("\n");
  },
  facts(v) {
    const { f, g, R } = problemOf(v);
    const points = lagrangePoints(f, g, R);
    if (points.length === 0) return `No constrained critical point of f = ${f} on ${g} = 0 in view.`;
    const d = (x: number) => x.toPrecision(12);
    return points.map((p) => `${p.kind}: f = ${d(p.value)} at (${d(p.x)}, ${d(p.y)}), λ = ${d(p.lambda)}`).join("\n");
  },
};

// Green's theorem.

const FIELDS: Readonly<Record<string, { P: string; Q: string }>> = {
  rotation: { P: "-y", Q: "x" },
  shear: { P: "y", Q: "0" },
  source: { P: "x", Q: "y" },
  whirlpool: { P: "-y * exp(-(x^2 + y^2) / 2)", Q: "x * exp(-(x^2 + y^2) / 2)" },
  swirl_and_sink: { P: "-y - 0.4 * x * (x^2 + y^2)", Q: "x - 0.4 * y * (x^2 + y^2)" },
  vortex: { P: "-y / (x^2 + y^2)", Q: "x / (x^2 + y^2)" },
};

const CURVES: Readonly<Record<string, { x: string; y: string }>> = {
  circle: { x: "1.5 * cos(t)", y: "1.5 * sin(t)" },
  ellipse: { x: "1.8 * cos(t)", y: "sin(t)" },
  trefoil_blob: { x: "(1.3 + 0.35 * cos(3 * t)) * cos(t)", y: "(1.3 + 0.35 * cos(3 * t)) * sin(t)" },
  cardioid: { x: "0.9 * (1 + cos(t)) * cos(t) - 0.6", y: "0.9 * (1 + cos(t)) * sin(t)" },
};

const greenTheorem: Scenario = {
  id: "green_theorem",
  title: "Green's theorem: circulation and flux",
  topic: "calculus",
  level: "undergraduate",
  description:
    "A field F = (P, Q), a closed curve run anticlockwise and the region inside coloured by the curl (or the divergence); the line integral by Simpson's rule against the double integral by Gauss–Legendre; the curve's centre is dragged; the vortex field shows the failure when F is undefined inside.",
  params: [
    preset("field", FIELDS, "whirlpool", "the vector field F"),
    expr("P", "x * y", "P(x, y), for the custom field"),
    expr("Q", "x^2 - y", "Q(x, y), for the custom field"),
    preset("curve", CURVES, "trefoil_blob", "the closed curve, about its centre"),
    expr("x", "cos(t) + 0.2 * cos(2 * t)", "x(t), t from 0 to 2π, for the custom curve: anticlockwise, and every point of D seen from the centre"),
    expr("y", "sin(t)", "y(t), for the custom curve"),
    choice("form", ["circulation", "flux"], "circulation", "circulation with the curl, or flux with the divergence"),
    yesNo("particle", "yes", "a point running around C with F and the tangent T at it"),
  ],
  build(v) {
    const field = text(v, "field") === "custom" ? { P: text(v, "P"), Q: text(v, "Q") } : FIELDS[text(v, "field")]!;
    const curve = text(v, "curve") === "custom" ? { x: text(v, "x"), y: text(v, "y") } : CURVES[text(v, "curve")]!;
    const flux = text(v, "form") === "flux";
    const X = numericFunction(curve.x, ["t"]);
    const Y = numericFunction(curve.y, ["t"]);
    const reach = Math.max(
      ...Array.from({ length: 121 }, (_, i) => Math.hypot(X((2 * Math.PI * i) / 120), Y((2 * Math.PI * i) / 120))).filter(Number.isFinite),
      0,
    );
    if (!(reach > 0)) throw new ScenarioError("the expressions give no numbers on these ranges");
    const view = roomyView([-reach - 1.2, reach + 1.2], [-reach - 1, reach + 1], 2);
    const frame: ViewFrame = { x: view.x, y: view.y, width: 640, height: view.height };
    const dens = flux
      ? `${derivativeText(field.P, "x", "P", ["x", "y"])} + (${derivativeText(field.Q, "y", "Q", ["x", "y"])})`
      : `${derivativeText(field.Q, "x", "Q", ["x", "y"])} - (${derivativeText(field.P, "y", "P", ["x", "y"])})`;
    const gl = gaussLegendre(10);
    const nodes = Array.from(gl.nodes, (t) => m7((t + 1) / 2));
    const weights = Array.from(gl.weights, (w) => m7(w / 2));
    const N = 120;
    const lines = [
      viewLine(view.x, view.y, { size: [640, view.height] }),
      `P(x, y) = ${field.P}`,
      `Q(x, y) = ${field.Q}`,
      `D(x, y) = ${dens}`,
      `cx = slider(0, ${m7(view.x[0] + reach)}, ${m7(view.x[1] - reach)})`,
      `cy = slider(0, ${m7(view.y[0] + reach)}, ${m7(view.y[1] - reach)})`,
      `CX(t) = cx + ${curve.x}`,
      `CY(t) = cy + ${curve.y}`,
      "DX(t) = (CX(t + 1e-6) - CX(t - 1e-6)) / 2e-6",
      "DY(t) = (CY(t + 1e-6) - CY(t - 1e-6)) / 2e-6",
      // The region as rays from the centre, coloured by the density at each face.
      "reg(u, s) = point(cx + s * (CX(u) - cx), cy + s * (CY(u) - cy))",
      "surface(reg, 0, tau, 0, 1) n=36x6 heat=(clamp(0.5 + D(x, y) / 4, 0, 1)) colors=accent,bg,red opacity=0.55",
      "F(x, y) = point(P(x, y), Q(x, y))",
      "vectorfield(F, 18) muted opacity=0.7",
      `polyline([point(CX(tau * k / 200), CY(tau * k / 200)) for k in range(0, 201)]) ink thick`,
      "point(cx, cy) drag",
      `h = tau / ${N}`,
      // The line integral by Simpson's rule.
      flux
        ? `LI = h / 3 * sum([cond(k == 0 || k == ${N}, 1, cond(mod(k, 2) == 1, 4, 2)) * (P(CX(k * h), CY(k * h)) * DY(k * h) - Q(CX(k * h), CY(k * h)) * DX(k * h)) for k in range(0, ${N + 1})])`
        : `LI = h / 3 * sum([cond(k == 0 || k == ${N}, 1, cond(mod(k, 2) == 1, 4, 2)) * (P(CX(k * h), CY(k * h)) * DX(k * h) + Q(CX(k * h), CY(k * h)) * DY(k * h)) for k in range(0, ${N + 1})])`,
      // The double integral over rays: ∫∫ D · s · |(γ − c) × γ′| ds du, Gauss–Legendre in s on 10 nodes, the rectangle rule in u.
      `GS = [${nodes.join(", ")}]`,
      `GW = [${weights.join(", ")}]`,
      "J(u) = abs((CX(u) - cx) * DY(u) - (CY(u) - cy) * DX(u))",
      `DI = h * sum([J(k * h) * sum([GW[i] * GS[i] * D(cx + GS[i] * (CX(k * h) - cx), cy + GS[i] * (CY(k * h) - cy)) for i in range(0, 10)]) for k in range(0, ${N})])`,
    ];
    if (yes(v, "particle")) {
      lines.push(
        "t = param(0, 1) animate 12s loop",
        "M = point(CX(tau * t), CY(tau * t)) ink",
        "vector(M, M + 0.4 * F(M.x, M.y)) accent thick",
        "vector(M, M + 0.5 * unit(point(DX(tau * t), DY(tau * t)))) green thick",
      );
    }
    lines.push(
      ...captions(
        [
          { text: flux ? "$\\oint_C P\\,dy - Q\\,dx = #{LI:4}$" : "$\\oint_C P\\,dx + Q\\,dy = #{LI:4}$" },
          { text: flux ? "$\\iint_D \\operatorname{div} F\\,dA = #{DI:4}$" : "$\\iint_D \\operatorname{curl} F\\,dA = #{DI:4}$" },
        ],
        frame,
      ),
    );
    return lines.join("\n");
  },
};

export const MULTIVARIABLE_SCENARIOS: readonly Scenario[] = [surfacePlot, lagrangeMultipliers, greenTheorem];
