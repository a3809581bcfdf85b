/**
 * Numerical analysis: root finding by Newton's method, the secant method and
 * bisection; trapezoid, Simpson and Gauss–Legendre quadrature; polynomial
 * interpolation on equally spaced and Chebyshev nodes.
 */
import { autoYRange, captions, m6, m7, sampledRange, viewLine, type Range, type ViewFrame } from "../build-kit";
import { adaptiveIntegral, derivativeFunction, gaussLegendre, numericFunction } from "../numeric";
import { ScenarioError, choice, expr, integer, num, number, preset, text, yes, yesNo, type Scenario, type ScenarioValues } from "../scenario";

/**
 * A small plot inside the view (an error plot, say): data coordinates mapped
 * onto a region of the view, with a muted frame and a title.
 */
interface Inset {
  readonly lines: string[];
  /** The view's x for a data x, as text. */
  x(v: number): number;
  y(v: number): number;
}

function inset(
  region: { x: Range; y: Range },
  data: { x: Range; y: Range },
  labels: { title: string; ticksX: readonly number[]; ticksY: readonly { at: number; tex: string }[] },
): Inset {
  const sx = (region.x[1] - region.x[0]) / (data.x[1] - data.x[0]);
  const sy = (region.y[1] - region.y[0]) / (data.y[1] - data.y[0]);
  const X = (v: number) => region.x[0] + (v - data.x[0]) * sx;
  const Y = (v: number) => region.y[0] + (v - data.y[0]) * sy;
  const tick = 0.025 * Math.min(region.x[1] - region.x[0], region.y[1] - region.y[0]);
  const lines = [
    `rect(${m6(region.x[0])}, ${m6(region.y[0])}, ${m6(region.x[1] - region.x[0])}, ${m6(region.y[1] - region.y[0])}) muted fill=bg opacity=0.9`,
    `text(${m6((region.x[0] + region.x[1]) / 2)}, ${m6(region.y[1])}, "${labels.title}") at=above`,
    ...labels.ticksX.flatMap((t) => [
      `segment(point(${m6(X(t))}, ${m6(region.y[0])}), point(${m6(X(t))}, ${m6(region.y[0] + tick)})) muted`,
      `text(${m6(X(t))}, ${m6(region.y[0])}, "$${t}$") at=below`,
    ]),
    ...labels.ticksY.flatMap((t) => [
      `segment(point(${m6(region.x[0])}, ${m6(Y(t.at))}), point(${m6(region.x[0] + tick)}, ${m6(Y(t.at))})) muted`,
      `text(${m6(region.x[0])}, ${m6(Y(t.at))}, "$${t.tex}$") at=left`,
    ]),
  ];
  return { lines, x: X, y: Y };
}

/** The roots of f on [a, b]: sign changes among 2,000 samples, each bisected to full precision. */
function rootsByBisection(f: (x: number) => number, a: number, b: number): number[] {
  const roots: number[] = [];
  const n = 2000;
  let x0 = a;
  let f0 = f(a);
  for (let i = 1; i <= n; i++) {
    const x1 = a + ((b - a) * i) / n;
    const f1 = f(x1);
    if (f0 === 0) roots.push(x0);
    else if (Number.isFinite(f0) && Number.isFinite(f1) && f0 * f1 < 0) {
      let [lo, hi, flo] = [x0, x1, f0];
      for (;;) {
        const mid = (lo + hi) / 2;
        if (mid === lo || mid === hi) break;
        const fm = f(mid);
        if (fm === 0) {
          lo = hi = mid;
          break;
        }
        if (fm * flo < 0) hi = mid;
        else [lo, flo] = [mid, fm];
      }
      roots.push((lo + hi) / 2);
    }
    [x0, f0] = [x1, f1];
  }
  if (f0 === 0) roots.push(x0);
  return roots;
}

const PROBLEMS = {
  square_root_of_2: { f: "x^2 - 2", x0: 2.6, x1: 2.2, a: 0, b: 2.8 },
  cosine: { f: "cos(x) - x", x0: 2.2, x1: 1.8, a: 0, b: 2 },
  cycle: { f: "x^3 - 2 * x + 2", x0: 0, x1: 0.5, a: -2.4, b: 1 },
  arctan: { f: "atan(x)", x0: 1.45, x1: 1.2, a: -1.5, b: 3 },
  double_root: { f: "(x - 1)^2 * (x + 2)", x0: 2.2, x1: 2, a: -3, b: 0 },
  three_roots: { f: "x^3 - x", x0: 0.46, x1: 1.4, a: 0.5, b: 1.6 },
} as const;

type Problem = { f: string; x0: number; x1: number; a: number; b: number };

function problemOf(v: ScenarioValues): { problem: Problem; view: Range } {
  const name = text(v, "problem");
  if (name !== "custom") {
    const p = PROBLEMS[name as keyof typeof PROBLEMS];
    const lo = Math.min(p.a, p.x0, p.x1);
    const hi = Math.max(p.b, p.x0, p.x1);
    const pad = 0.15 * (hi - lo);
    return { problem: p, view: [lo - pad, hi + pad] };
  }
  const from = num(v, "from");
  const to = num(v, "to");
  if (!(to > from)) throw new ScenarioError("the view needs from < to");
  const w = to - from;
  return { problem: { f: text(v, "f"), x0: from + 0.8 * w, x1: from + 0.7 * w, a: from, b: to }, view: [from, to] };
}

const STEPS = 12;

/** Iterates while they stay finite: the list ends at the first that is not. */
function iterate(first: readonly number[], next: (xs: number[]) => number): number[] {
  const xs = [...first];
  while (xs.length <= STEPS) {
    const x = next(xs);
    if (!Number.isFinite(x)) break;
    xs.push(x);
  }
  return xs;
}

const newtonMethod: Scenario = {
  id: "newton_method",
  title: "Root finding: Newton's method, the secant method and bisection",
  topic: "numerical analysis",
  level: "undergraduate",
  description:
    "The iterates of Newton's method (tangents), the secant method (chords) and bisection (nested brackets) on the graph of f, each error |xₖ − x*| on a log scale against k; roots by bisection to full precision. Presets: a root of 2, the Dottie number, a Newton cycle 0 → 1 → 0, arctan diverging from |x₀| > 1.39, a double root, three basins.",
  params: [
    preset("problem", PROBLEMS, "square_root_of_2", "the function"),
    expr("f", "exp(x) - 3 * x", "f(x), for the custom problem"),
    number("from", -1, "left end of the view, for the custom problem"),
    number("to", 3, "right end of the view, for the custom problem"),
    choice("method", ["newton", "secant", "bisection", "compare"], "newton", "which method to draw (compare: all three)"),
    integer("steps", 4, "how many steps are drawn at the start (a slider)", 0, 12),
    yesNo("play", "no", "let the clock take the steps one by one"),
  ],
  build(v) {
    const { problem, view } = problemOf(v);
    const method = text(v, "method");
    const f = numericFunction(problem.f, ["x"]);
    const df = derivativeFunction(problem.f, "x");
    const newton = iterate([problem.x0], (xs) => {
      const x = xs[xs.length - 1]!;
      return x - f(x) / df(x);
    });
    const secant = iterate([problem.x0, problem.x1], (xs) => {
      const [p, q] = [xs[xs.length - 2]!, xs[xs.length - 1]!];
      return q - (f(q) * (q - p)) / (f(q) - f(p));
    });
    const fa = f(problem.a);
    const fb = f(problem.b);
    const bracketed = Number.isFinite(fa) && Number.isFinite(fb) && fa * fb <= 0;
    if (method === "bisection" && !bracketed) throw new ScenarioError("f has no root in this view");
    const brackets: [number, number][] = [[problem.a, problem.b]];
    if (bracketed) {
      let [lo, hi, flo] = [problem.a, problem.b, fa];
      for (let k = 0; k < STEPS; k++) {
        const mid = (lo + hi) / 2;
        const fm = f(mid);
        if (fm * flo <= 0) hi = mid;
        else [lo, flo] = [mid, fm];
        brackets.push([lo, hi]);
      }
    }
    const roots = rootsByBisection(f, view[0], view[1]);
    const last = newton[newton.length - 1]!;
    const star = roots.length > 0 ? roots.reduce((p, q) => (Math.abs(q - last) < Math.abs(p - last) ? q : p)) : last;
    const y = autoYRange(f, view[0], view[1]);
    const x: Range = view;
    const frame: ViewFrame = { x, y, width: 640, height: 460 };
    const W = x[1] - x[0];
    const H = y[1] - y[0];
    const plot = inset(
      { x: [x[1] - 0.36 * W, x[1] - 0.03 * W], y: [y[0] + 0.06 * H, y[0] + 0.38 * H] },
      { x: [0, STEPS], y: [-16, 1] },
      {
        title: "$|x_k - x^*|$",
        ticksX: [0, 4, 8, 12],
        ticksY: [
          { at: 0, tex: "1" },
          { at: -8, tex: "10^{-8}" },
          { at: -16, tex: "10^{-16}" },
        ],
      },
    );
    const errorPoints = (xs: readonly number[], mid = false) =>
      xs.map((xk, k) => {
        const e = Math.abs((mid ? xk : xk) - star);
        const ly = Math.max(-16, Math.min(1, Math.log10(Math.max(e, 1e-300))));
        return `point(${m6(plot.x(k))}, ${m6(plot.y(ly))})`;
      });
    const show = (m: string) => method === m || method === "compare";
    const play = yes(v, "play");
    const lines = [
      viewLine(x, y, { size: [640, 460], grid: true }),
      `f(x) = ${problem.f}`,
      play ? `n = param(0, ${STEPS}, 1) animate ${STEPS}s loop` : `n = slider(${num(v, "steps")}, 0, ${STEPS}, 1)`,
      "graph f thick",
    ];
    if (show("newton")) {
      lines.push(
        `XN = [${newton.map(m7).join(", ")}]`,
        `for k in range(0, ${newton.length - 1}):`,
        "  segment(point(XN[k], 0), point(XN[k], f(XN[k]))) muted dashed when k < n",
        "  segment(point(XN[k], f(XN[k])), point(XN[k + 1], 0)) accent when k < n",
        `point(XN[min(n, ${newton.length - 1})], 0) accent`,
      );
    }
    if (show("secant")) {
      lines.push(
        `XS = [${secant.map(m7).join(", ")}]`,
        `for k in range(0, ${secant.length - 2}):`,
        "  segment(point(XS[k], f(XS[k])), point(XS[k + 2], 0)) secondary when k < n",
        `point(XS[min(n + 1, ${secant.length - 1})], 0) secondary`,
      );
    }
    if (show("bisection") && bracketed) {
      const step = 0.025 * H;
      lines.push(
        `AB = [${brackets.map(([lo, hi]) => `point(${m7(lo)}, ${m7(hi)})`).join(", ")}]`,
        `for k in range(0, ${brackets.length}):`,
        `  segment(point(AB[k].x, ${m7(-step)} * (k + 1)), point(AB[k].y, ${m7(-step)} * (k + 1))) green thick when k <= n`,
      );
    }
    lines.push(...plot.lines);
    if (show("newton")) lines.push(`polyline([${errorPoints(newton).join(", ")}]) accent`);
    if (show("secant")) lines.push(`polyline([${errorPoints(secant.slice(1)).join(", ")}]) secondary`);
    if (show("bisection") && bracketed) lines.push(`polyline([${errorPoints(brackets.map(([lo, hi]) => (lo + hi) / 2)).join(", ")}]) green`);
    lines.push(...captions([{ text: `$x^* = ${m7(star)}$` }, { text: "step $k = #{n:0}$" }], frame));
    return lines.join("\n");
  },
  facts(v) {
    const { problem } = problemOf(v);
    const roots = rootsByBisection(numericFunction(problem.f, ["x"]), problem.a, problem.b);
    return `Roots of f(x) = ${problem.f} on [${problem.a}, ${problem.b}] (bisection to full precision): ${
      roots.length === 0 ? "none" : roots.map((r) => String(r)).join(", ")
    }`;
  },
};

// Quadrature.

const INTEGRANDS = {
  exponential: { f: "exp(x)", a: 0, b: 2 },
  sine: { f: "sin(x)", a: 0, b: 3.14159265358979 },
  runge: { f: "1 / (1 + 25 * x^2)", a: -1, b: 1 },
  square_root: { f: "sqrt(x)", a: 0, b: 1 },
  kink: { f: "abs(x - 0.3)", a: 0, b: 1 },
  oscillating: { f: "cos(10 * x) * exp(-x)", a: 0, b: 3 },
} as const;

function integrandOf(v: ScenarioValues): { f: string; a: number; b: number } {
  const name = text(v, "integrand");
  const chosen = name === "custom" ? { f: text(v, "f"), a: num(v, "a"), b: num(v, "b") } : INTEGRANDS[name as keyof typeof INTEGRANDS];
  if (!(chosen.b > chosen.a)) throw new ScenarioError("the integral needs a < b");
  return chosen;
}

function trapezoid(f: (x: number) => number, a: number, b: number, n: number): number {
  const h = (b - a) / n;
  let s = (f(a) + f(b)) / 2;
  for (let i = 1; i < n; i++) s += f(a + i * h);
  return s * h;
}

function simpson(f: (x: number) => number, a: number, b: number, n: number): number {
  const m = n % 2 === 0 ? n : n + 1;
  const h = (b - a) / m;
  let s = f(a) + f(b);
  for (let i = 1; i < m; i++) s += (i % 2 === 1 ? 4 : 2) * f(a + i * h);
  return (s * h) / 3;
}

function gauss(f: (x: number) => number, a: number, b: number, n: number): number {
  const { nodes, weights } = gaussLegendre(n);
  let s = 0;
  for (let i = 0; i < n; i++) s += weights[i]! * f((a + b) / 2 + ((b - a) / 2) * nodes[i]!);
  return (s * (b - a)) / 2;
}

const RULE_NAMES = { trapezoid: "trapezoid", simpson: "Simpson", gauss: "Gauss–Legendre" } as const;

const quadrature: Scenario = {
  id: "quadrature",
  title: "Numerical integration: trapezoid, Simpson, Gauss–Legendre",
  topic: "numerical analysis",
  level: "undergraduate",
  description:
    "The composite trapezoid rule, Simpson's rule and n-point Gauss–Legendre (rectangles whose widths are the weights), with every error against n on log–log axes; the reference integral by adaptive Gauss–Legendre to about 1e-13, nodes and weights by Newton's method on Legendre polynomials.",
  params: [
    preset("integrand", INTEGRANDS, "runge", "the function and interval"),
    expr("f", "x * exp(-x^2)", "f(x), for the custom integrand"),
    number("a", 0, "the lower limit, for the custom integrand"),
    number("b", 2, "the upper limit, for the custom integrand"),
    choice("rule", ["trapezoid", "simpson", "gauss"], "simpson", "the rule drawn on the graph (all three are in the error plot)"),
    integer("n", 4, "intervals (trapezoid, Simpson rounds up to even) or nodes (Gauss) at the start (a slider)", 1, 32),
  ],
  build(v) {
    const { f, a, b } = integrandOf(v);
    const fn = numericFunction(f, ["x"]);
    const exact = adaptiveIntegral(fn, a, b);
    if (!Number.isFinite(exact)) throw new ScenarioError("f must be integrable on [a, b]");
    const rule = text(v, "rule") as keyof typeof RULE_NAMES;
    const w = b - a;
    const x: Range = [a - 0.08 * w, b + 0.08 * w];
    const [y0, y1] = autoYRange(fn, a, b);
    const H = y1 - y0;
    // Room under the graph for the error plot.
    const y: Range = [y0 - 0.75 * H, y1];
    const frame: ViewFrame = { x, y, width: 640, height: 520 };
    const W = x[1] - x[0];
    const plot = inset(
      { x: [x[0] + 0.14 * W, x[1] - 0.06 * W], y: [y[0] + 0.05 * H, y0 - 0.12 * H] },
      { x: [0, Math.log10(32)], y: [-16, 1] },
      {
        title: "errors against $n$",
        ticksX: [],
        ticksY: [
          { at: 0, tex: "1" },
          { at: -8, tex: "10^{-8}" },
          { at: -16, tex: "10^{-16}" },
        ],
      },
    );
    const errs = (method: (f: (x: number) => number, a: number, b: number, n: number) => number) =>
      Array.from({ length: 32 }, (_, i) => {
        const e = Math.abs(method(fn, a, b, i + 1) - exact);
        const ly = Math.max(-16, Math.min(1, Math.log10(Math.max(e, 1e-300))));
        return `point(${m6(plot.x(Math.log10(i + 1)))}, ${m6(plot.y(ly))})`;
      });
    const nodes: string[] = [];
    for (let n = 1; n <= 32; n++) {
      const { nodes: xs, weights } = gaussLegendre(n);
      nodes.push(`[${Array.from(xs, (t, i) => `point(${m7((a + b) / 2 + (w / 2) * t)}, ${m7((weights[i]! * w) / 2)})`).join(", ")}]`);
    }
    const lines = [
      viewLine(x, y, { size: [640, 520], grid: true }),
      `f(x) = ${f}`,
      `n = slider(${num(v, "n")}, 1, 32, 1)`,
      "graph f thick",
    ];
    if (rule === "trapezoid") {
      lines.push(
        `h = ${m7(w)} / n`,
        "for i in range(0, n):",
        `  polygon(point(${m7(a)} + i * h, 0), point(${m7(a)} + i * h, f(${m7(a)} + i * h)), point(${m7(a)} + (i + 1) * h, f(${m7(a)} + (i + 1) * h)), point(${m7(a)} + (i + 1) * h, 0)) accent fill=accent`,
        `Q = ${m7(w)} / n * (sum([f(${m7(a)} + i * h) for i in range(0, n + 1)]) - (f(${m7(a)}) + f(${m7(b)})) / 2)`,
      );
    } else if (rule === "simpson") {
      lines.push(
        "m = 2 * ceil(n / 2)",
        `h = ${m7(w)} / m`,
        `p(i, x) = f(${m7(a)} + 2 * i * h) * (x - ${m7(a)} - (2 * i + 1) * h) * (x - ${m7(a)} - (2 * i + 2) * h) / (2 * h^2) - f(${m7(a)} + (2 * i + 1) * h) * (x - ${m7(a)} - 2 * i * h) * (x - ${m7(a)} - (2 * i + 2) * h) / h^2 + f(${m7(a)} + (2 * i + 2) * h) * (x - ${m7(a)} - 2 * i * h) * (x - ${m7(a)} - (2 * i + 1) * h) / (2 * h^2)`,
        "for i in range(0, m / 2):",
        `  polygon(point(${m7(a)} + 2 * i * h, 0), [point(${m7(a)} + 2 * i * h + j * h / 10, p(i, ${m7(a)} + 2 * i * h + j * h / 10)) for j in range(0, 21)], point(${m7(a)} + (2 * i + 2) * h, 0)) accent fill=accent`,
        `Q = h / 3 * sum([f(${m7(a)} + i * h) * cond(i == 0 || i == m, 1, cond(mod(i, 2) == 1, 4, 2)) for i in range(0, m + 1)])`,
      );
    } else {
      lines.push(
        `G = [${nodes.join(", ")}]`,
        "C = cumsum([G[n - 1][i].y for i in range(0, n)])",
        "for i in range(0, n):",
        `  rect(${m7(a)} + C[i] - G[n - 1][i].y, 0, G[n - 1][i].y, f(G[n - 1][i].x)) accent fill=accent`,
        "  point(G[n - 1][i].x, f(G[n - 1][i].x)) accent",
        "Q = sum([G[n - 1][i].y * f(G[n - 1][i].x) for i in range(0, n)])",
      );
    }
    lines.push(
      ...plot.lines,
      `polyline([${errs(trapezoid).join(", ")}]) accent`,
      `polyline([${errs(simpson).join(", ")}]) secondary`,
      `polyline([${errs(gauss).join(", ")}]) green`,
      ...captions(
        [{ text: `${RULE_NAMES[rule]}: $#{Q:8}$` }, { text: `exact $${m7(exact)}$, error $#{abs(Q - ${m7(exact)}):9}$` }],
        frame,
      ),
    );
    return lines.join("\n");
  },
  facts(v) {
    const { f, a, b } = integrandOf(v);
    const value = adaptiveIntegral(numericFunction(f, ["x"]), a, b);
    return `∫ from ${a} to ${b} of ${f} dx = ${value} (adaptive Gauss–Legendre, about 1e-13).`;
  },
};

// Interpolation.

const FUNCTIONS = {
  runge: { f: "1 / (1 + 25 * x^2)", a: -1, b: 1 },
  absolute_value: { f: "abs(x)", a: -1, b: 1 },
  sine: { f: "sin(pi * x)", a: -1, b: 1 },
  exponential: { f: "exp(x)", a: -1, b: 1 },
  steep: { f: "tanh(10 * x)", a: -1, b: 1 },
} as const;

const interpolation: Scenario = {
  id: "interpolation",
  title: "Polynomial interpolation: Runge's phenomenon and Chebyshev nodes",
  topic: "numerical analysis",
  level: "undergraduate",
  description:
    "The interpolating polynomial of degree n through equally spaced or Chebyshev nodes by the barycentric formula, the largest error on [a, b] for both, and |f − p| on a log scale below: Runge's phenomenon for 1/(1 + 25x²).",
  params: [
    preset("function", FUNCTIONS, "runge", "the function interpolated"),
    expr("f", "exp(-x^2) * cos(4 * x)", "f(x), for the custom function"),
    number("a", -2, "left end, for the custom function"),
    number("b", 2, "right end, for the custom function"),
    choice("nodes", ["equispaced", "chebyshev", "both"], "both", "which nodes"),
    integer("degree", 10, "the degree n at the start (a slider)", 1, 30),
    yesNo("errors", "yes", "draw the errors |f − p| on a log scale below"),
  ],
  build(v) {
    const name = text(v, "function");
    const { f, a, b } = name === "custom" ? { f: text(v, "f"), a: num(v, "a"), b: num(v, "b") } : FUNCTIONS[name as keyof typeof FUNCTIONS];
    if (!(b > a)) throw new ScenarioError("the interval needs a < b");
    const fn = numericFunction(f, ["x"]);
    for (let i = 0; i <= 400; i++) if (!Number.isFinite(fn(a + ((b - a) * i) / 400))) throw new ScenarioError("f must be finite on [a, b]");
    const w = b - a;
    const x: Range = [a - 0.05 * w, b + 0.05 * w];
    const [g0, g1] = sampledRange(Array.from({ length: 401 }, (_, i) => fn(a + (w * i) / 400)), 0.35);
    const errors = yes(v, "errors");
    const H = g1 - g0;
    const y: Range = [errors ? g0 - 0.7 * H : g0, g1];
    const frame: ViewFrame = { x, y, width: 640, height: errors ? 520 : 400 };
    const which = text(v, "nodes");
    // Barycentric weights in closed form: equally spaced (−1)^j C(n, j), Chebyshev points of the second kind.
    const family = (kind: "E" | "C") => {
      const node = kind === "E" ? `${m7(a)} + ${m7(w)} * j / n` : `${m7((a + b) / 2)} - ${m7(w / 2)} * cos(pi * j / n)`;
      const weight = kind === "E" ? "(-1)^j * binom(n, j)" : "(-1)^j * cond(j == 0 || j == n, 0.5, 1)";
      return [
        `${kind}x = [${node} for j in range(0, n + 1)]`,
        `${kind}w = [${weight} for j in range(0, n + 1)]`,
        `${kind}f = [f(${kind}x[j]) for j in range(0, n + 1)]`,
        `p${kind}(x) = cond(min([abs(x - ${kind}x[j]) for j in range(0, n + 1)]) < 1e-14, ${kind}f[floor(0.5 + min([cond(abs(x - ${kind}x[j]) < 1e-14, j, n + 1) for j in range(0, n + 1)]))], sum([${kind}w[j] * ${kind}f[j] / (x - ${kind}x[j]) for j in range(0, n + 1)]) / sum([${kind}w[j] / (x - ${kind}x[j]) for j in range(0, n + 1)]))`,
        `M${kind} = max([abs(f(${m7(a)} + ${m7(w)} * i / 400) - p${kind}(${m7(a)} + ${m7(w)} * i / 400)) for i in range(0, 401)])`,
      ];
    };
    const kinds: ("E" | "C")[] = which === "both" ? ["E", "C"] : which === "equispaced" ? ["E"] : ["C"];
    const colour = { E: "accent", C: "green" } as const;
    const lines = [
      viewLine(x, y, { size: [640, frame.height], grid: true }),
      `f(x) = ${f}`,
      `n = slider(${num(v, "degree")}, 1, 30, 1)`,
      "graph f thick",
      ...kinds.flatMap((k) => [
        ...family(k),
        `graph(p${k}, ${m7(a)}, ${m7(b)}) ${colour[k]}`,
        `for j in range(0, n + 1):`,
        `  point(${k}x[j], ${k}f[j]) ${colour[k]} size=3`,
      ]),
    ];
    if (errors) {
      const top = g0 - 0.08 * H;
      const bottom = y[0] + 0.04 * H;
      // log10 of the error from 1e-16 to 10, onto the band under the graph.
      const level = (e: string) => `${m7(bottom)} + ${m7((top - bottom) / 17)} * (max(-16, min(1, log(max(${e}, 1e-300)))) + 16)`;
      lines.push(
        `rect(${m7(x[0])}, ${m7(bottom)}, ${m7(x[1] - x[0])}, ${m7(top - bottom)}) muted fill=bg opacity=0.9`,
        `text(${m7(x[0])}, ${m7(top)}, "$|f - p|$, log scale") at=below_right`,
        ...kinds.map(
          (k) =>
            `polyline([point(${m7(a)} + ${m7(w)} * i / 240, ${level(`abs(f(${m7(a)} + ${m7(w)} * i / 240) - p${k}(${m7(a)} + ${m7(w)} * i / 240))`)}) for i in range(0, 241)]) ${colour[k]}`,
        ),
      );
    }
    lines.push(
      ...captions(
        kinds.map((k) => ({ text: `${k === "E" ? "equally spaced" : "Chebyshev"}: largest error $#{M${k}:6}$`, colour: colour[k] })),
        frame,
      ),
    );
    return lines.join("\n");
  },
};

export const NUMERICS_SCENARIOS: readonly Scenario[] = [newtonMethod, quadrature, interpolation];
