/**
 * Scenarios of calculus, analysis, trigonometry, linear algebra and complex
 * numbers: a graph with its tangent, Riemann sums, Taylor polynomials, the
 * ε–δ definition of a limit, roots of unity, the sum of two vectors.
 */
import { autoYRange, captions, m7, quoted, r3, viewLine, type Range, type ViewFrame } from "../build-kit";
import { numericFunction, robustRange } from "../numeric";
import { ScenarioError, choice, expr, integer, num, number, preset, text, yesNo, type Scenario, type ScenarioValues } from "../scenario";

const fOfX = (byDefault: string) => expr("f", byDefault, "f as an expression in x");

/** The width of [a, b] for sizing, counted as 1 when the ends meet. */
function span(a: number, b: number): number {
  return a === b ? 1 : Math.abs(b - a);
}

const functionGraph: Scenario = {
  id: "function_graph",
  title: "Graph of a function",
  topic: "calculus",
  level: "school",
  description:
    "The graph of f with a point you can drag along it; captions give its coordinates and the slope f′(x₀), and the tangent there is drawn. The y-range is chosen from 401 samples of f.",
  params: [fOfX("sin(x)"), number("from", -6.3, "left end of the x range"), number("to", 6.3, "right end of the x range")],
  build(v) {
    const f = text(v, "f");
    const [lo, hi] = ordered(num(v, "from"), num(v, "to"));
    if (!(hi > lo)) throw new ScenarioError("the view needs from < to");
    const fn = numericFunction(f, ["x"]);
    const y = autoYRange(fn, lo, hi);
    const x: Range = [lo, hi];
    const frame: ViewFrame = { x, y, width: 640, height: 400 };
    const start = (lo + hi) / 2;
    return [
      viewLine(x, y, { grid: true }),
      `f(x) = ${f}`,
      `x0 = slider(${m7(start)}, ${m7(lo)}, ${m7(hi)})`,
      "graph f thick",
      "tangent(f, x0) accent",
      `P = point(x0, f(x0)) drag accent`,
      ...captions(
        [{ text: "$x_0 = #{x0:3}$, $f(x_0) = #{f(x0):3}$" }, { text: "slope $f'(x_0) = #{f'(x0):3}$" }],
        frame,
      ),
    ].join("\n");
  },
};

function ordered(a: number, b: number): [number, number] {
  return a <= b ? [a, b] : [b, a];
}

const secantTangent: Scenario = {
  id: "secant_tangent",
  title: "Secant and tangent (Mean Value Theorem)",
  topic: "calculus",
  level: "school",
  description:
    "The secant through A and B, both draggable, and a tangent sliding between them on a bouncing clock; the point c where the derivative equals the secant's slope is found by root-finding in the figure.",
  params: [fOfX("x^3 - x"), number("a", 0, "left end"), number("b", 2, "right end")],
  build(v) {
    const f = text(v, "f");
    const a = num(v, "a");
    const b = num(v, "b");
    if (!(b > a)) throw new ScenarioError("b must be greater than a");
    const fn = numericFunction(f, ["x"]);
    const pad = 0.25 * (b - a);
    const x: Range = [a - pad, b + pad];
    const y = autoYRange(fn, x[0], x[1]);
    const frame: ViewFrame = { x, y, width: 640, height: 400 };
    const gap = 0.05 * (b - a);
    return [
      viewLine(x, y, { grid: true }),
      `f(x) = ${f}`,
      `a = slider(${m7(a)}, ${m7(x[0])}, ${m7(b - gap)})`,
      `b = slider(${m7(b)}, ${m7(a + gap)}, ${m7(x[1])})`,
      "t = param(0, 1) animate 7s bounce",
      "m = (f(b) - f(a)) / (b - a)",
      "s = a + t * (b - a)",
      "c = root(f'(x) - m, a, b)",
      "graph f thick",
      'A = point(a, f(a)) drag label="$A$"',
      'B = point(b, f(b)) drag label="$B$"',
      "line(A, B) muted",
      "tangent(f, s) secondary dashed",
      "tangent(f, c) accent when c == c",
      'point(c, f(c)) accent label="$c$" when c == c',
      ...captions([{ text: "secant slope $#{m:3}$" }, { text: "$f'(c) = #{f'(c):3}$ at $c = #{c:3}$" }], frame),
    ].join("\n");
  },
};

const RULES = ["left", "right", "mid"] as const;
const SUMS: Record<(typeof RULES)[number], string> = { left: "lsum", right: "rsum", mid: "msum" };

const riemannSum: Scenario = {
  id: "riemann_sum",
  title: "Riemann sum",
  topic: "calculus",
  level: "school",
  description:
    "Left, right or midpoint rectangles under f on [a, b], with the number of intervals n on a slider from 1 to 64; the sum and the integral beside it are computed in the figure.",
  params: [
    fOfX("x^2"),
    number("a", 0, "left end"),
    number("b", 1, "right end"),
    integer("n", 8, "starting number of intervals (a slider from 1 to 64)", 1, 64),
    choice("rule", RULES, "left", "where each rectangle takes its height"),
  ],
  build(v) {
    const f = text(v, "f");
    const a = num(v, "a");
    const b = num(v, "b");
    const rule = text(v, "rule") as (typeof RULES)[number];
    // The view runs from low to high whichever way the interval is given;
    // the sums keep the orientation of [a, b].
    const [lo, hi] = ordered(a, b);
    const d = span(a, b);
    const x: Range = [lo - 0.1 * d, hi + 0.1 * d];
    const y = autoYRange(numericFunction(f, ["x"]), x[0], x[1]);
    const frame: ViewFrame = { x, y, width: 640, height: 400 };
    return [
      viewLine(x, y, { grid: true }),
      `f(x) = ${f}`,
      `n = slider(${num(v, "n")}, 1, 64, 1)`,
      `riemann(f, ${m7(a)}, ${m7(b)}, n, ${quoted(rule)}) accent`,
      "graph f thick",
      `S = ${SUMS[rule]}(f(x), ${m7(a)}, ${m7(b)}, n)`,
      `I = integral(f(x), ${m7(a)}, ${m7(b)})`,
      ...captions([{ text: `${rule} sum $#{S:4}$, integral $#{I:4}$` }], frame),
    ].join("\n");
  },
};

const taylorPolynomial: Scenario = {
  id: "taylor_polynomial",
  title: "Taylor polynomials",
  topic: "analysis",
  level: "undergraduate",
  description:
    "f and its Taylor polynomial of degree n at x₀, built from exact derivatives, with the degree on a slider from 0 to 15.",
  params: [
    fOfX("sin(x)"),
    number("x0", 0, "the centre"),
    integer("n", 3, "starting degree (a slider from 0 to 15)", 0, 15),
    number("from", -7, "left end of the x range"),
    number("to", 7, "right end of the x range"),
  ],
  build(v) {
    const f = text(v, "f");
    const x0 = num(v, "x0");
    const [lo, hi] = ordered(num(v, "from"), num(v, "to"));
    if (!(hi > lo)) throw new ScenarioError("the view needs from < to");
    const fn = numericFunction(f, ["x"]);
    if (!Number.isFinite(fn(x0))) throw new ScenarioError("f must be finite on [a, b]");
    const x: Range = [lo, hi];
    const y = autoYRange(fn, lo, hi);
    const frame: ViewFrame = { x, y, width: 640, height: 400 };
    return [
      viewLine(x, y, { grid: true }),
      `f(x) = ${f}`,
      `n = slider(${num(v, "n")}, 0, 15, 1)`,
      `T(x) = taylor(f, ${m7(x0)}, n, x)`,
      "graph f thick",
      "graph T accent",
      `point(${m7(x0)}, f(${m7(x0)})) accent`,
      ...captions([{ text: `degree $n = #{n:0}$ at $x_0 = ${m7(x0)}$` }], frame),
    ].join("\n");
  },
};

// The ε–δ definition of a limit.

const LIMIT_PRESETS = {
  quadratic: { f: "x^2", a: 1.5 },
  sinc: { f: "sin(x) / x", a: 0 },
  x_sin_inverse: { f: "x * sin(1 / x)", a: 0 },
  square_root: { f: "sqrt(x)", a: 0 },
  jump: { f: "sign(x)", a: 0 },
} as const;

/** L from f on either side of a: their mean, or the one that is finite. */
function limitNear(fn: (x: number) => number, a: number): number {
  const h = 1e-12 * (1 + Math.abs(a));
  const left = fn(a - h);
  const right = fn(a + h);
  if (Number.isFinite(left) && Number.isFinite(right)) return (left + right) / 2;
  if (Number.isFinite(left)) return left;
  if (Number.isFinite(right)) return right;
  throw new ScenarioError("f has no finite value near a on either side");
}

const limitEpsilonDelta: Scenario = {
  id: "limit_epsilon_delta",
  title: "The ε–δ definition of a limit",
  topic: "analysis",
  level: "undergraduate",
  description:
    "The band L ± ε around the limit and the largest δ that keeps f inside it, searched live in the figure on a geometric grid of distances and refined by root-finding, so that δ follows ε as you move it.",
  params: [
    preset(
      "preset",
      LIMIT_PRESETS,
      "quadratic",
      "the function and point: x² at 1.5, sin x / x at 0, x sin(1/x) at 0, √x at 0, sign x at 0, or your own",
    ),
    expr("f", "x^3 - x", "f(x), for the custom preset"),
    number("a", 1, "the point a, for the custom preset"),
    number("epsilon", 0.5, "ε at the start (a slider)", 0.01, 3),
    number("window", 1.5, "half the width of the x range around a", 0.05, 10),
    yesNo("shrink", "no", "animate ε shrinking towards 0, to watch δ follow"),
  ],
  build(v: ScenarioValues) {
    const name = text(v, "preset");
    const chosen = name === "custom" ? { f: text(v, "f"), a: num(v, "a") } : LIMIT_PRESETS[name as keyof typeof LIMIT_PRESETS];
    const { f, a } = chosen;
    const eps = num(v, "epsilon");
    const w = num(v, "window");
    const fn = numericFunction(f, ["x"]);
    const L = limitNear(fn, a);
    const sampled: number[] = [L - 1.3 * eps, L + 1.3 * eps];
    for (let i = 0; i <= 400; i++) sampled.push(fn(a - w + (2 * w * i) / 400));
    const [y0, y1] = robustRange(sampled, 0.06);
    const height = 460;
    // Raised so that two caption lines fit above the drawing.
    const band = (2.45 * 26) / height;
    const top = y0 + (y1 - y0) / (1 - band);
    const x: Range = [a - w, a + w];
    const y: Range = [y0, top];
    const frame: ViewFrame = { x, y, width: 640, height };
    const epsMax = Math.max(2 * eps, 0.45 * (Number(r3(top)) - Number(r3(y0))));
    const ratio = `10^(4 / 599)`;
    const distances = (side: string) =>
      `min([cond(abs(f(a ${side} w * 10^(-4 + 4 * k / 599)) - L) >= eps, w * 10^(-4 + 4 * k / 599), 2 * w) for k in range(0, 600)])`;
    const lines = [
      viewLine(x, y, { size: [640, height], grid: true }),
      `f(x) = ${f}`,
      `a = ${m7(a)}`,
      `w = ${m7(w)}`,
      "h = 1e-12 * (1 + abs(a))",
      "fl = f(a - h)",
      "fr = f(a + h)",
      "L = cond(abs(fl) < 1e308, cond(abs(fr) < 1e308, (fl + fr) / 2, fl), fr)",
      `e0 = slider(${m7(eps)}, 0.005, ${m7(epsMax)})`,
      ...(text(v, "shrink") === "yes"
        ? ["t = param(0, 1) animate 12s bounce", "eps = e0 * 10^(-1.5 * t)"]
        : ["eps = e0"]),
      `q = ${ratio}`,
      `dp = ${distances("+")}`,
      `dm = ${distances("-")}`,
      "s = cond(dp <= dm, 1, -1)",
      "d0 = min(dp, dm)",
      "r = root(abs(f(a + s * x) - L) - eps, d0 / q, d0)",
      "delta = cond(d0 > w, w, cond(d0 <= w * 10^(-4), 0, cond(r == r, r, d0 / q)))",
      `rect(a - w, L - eps, 2 * w, 2 * eps) fill=green opacity=0.12 width=0`,
      `segment(point(a - w, L + eps), point(a + w, L + eps)) green dashed`,
      `segment(point(a - w, L - eps), point(a + w, L - eps)) green dashed`,
      `label(point(a + w, L + eps), "$L + \\varepsilon$") green at=above_left`,
      `label(point(a + w, L - eps), "$L - \\varepsilon$") green at=below_left`,
      `rect(a - delta, ${m7(y0)}, 2 * delta, ${m7(top - y0)}) fill=accent opacity=0.1 width=0 when delta > 0`,
      `segment(point(a - delta, ${m7(y0)}), point(a - delta, ${m7(top)})) accent dashed when delta > 0`,
      `segment(point(a + delta, ${m7(y0)}), point(a + delta, ${m7(top)})) accent dashed when delta > 0`,
      "rect(a - delta, L - eps, 2 * delta, 2 * eps) green thick when delta > 0",
      "graph f thick",
      "graph(f, a - delta, a + delta) green thick when delta > 0",
      'point(a, L) label="$(a, L)$"',
      "Q = point(a + s * d0, f(a + s * d0)) red when delta < w",
      ...captions(
        [
          { text: "$L = #{L:4}$, $\\varepsilon = #{eps:3}$" },
          [
            { text: "$|f(x) - L| < \\varepsilon$ whenever $0 < |x - a| < \\delta = #{delta:4}$", when: "delta > 0 && delta < w" },
            { text: "every $x$ in the window is within $\\varepsilon$: any $\\delta$ up to $#{w:3}$ works", when: "delta >= w" },
            {
              text: "no $\\delta > 0$ works: the one-sided limits are $#{fl:3}$ and $#{fr:3}$",
              when: "delta <= 0",
              colour: "red",
            },
          ],
        ],
        frame,
      ),
    ];
    return lines.join("\n");
  },
};

const rootsOfUnity: Scenario = {
  id: "roots_of_unity",
  title: "Roots of unity",
  topic: "complex numbers",
  level: "undergraduate",
  description: "The n-th roots of unity as the corners of a regular n-gon on the unit circle, with n on a slider from 2 to 24.",
  params: [integer("n", 5, "starting n (a slider from 2 to 24)", 2, 24)],
  build(v) {
    const x: Range = [-1.6, 1.6];
    const y: Range = [-1.35, 1.55];
    const frame: ViewFrame = { x, y, width: 640, height: 580 };
    return [
      viewLine(x, y, { size: [640, 580], grid: true }),
      `n = slider(${num(v, "n")}, 2, 24, 1)`,
      "circle(point(0, 0), 1) muted",
      "ngon(point(0, 0), 1, n) accent",
      'point(1, 0) label="$1$" at=right',
      'point(cos(2 * pi / n), sin(2 * pi / n)) secondary label="$\\omega$" at=above_right',
      ...captions([{ text: "$z^{#{n:0}} = 1$: $\\omega = e^{2\\pi i/#{n:0}}$" }], frame),
    ].join("\n");
  },
};

const vectorSum: Scenario = {
  id: "vector_sum",
  title: "Adding vectors",
  topic: "linear algebra",
  level: "school",
  description: "Two vectors u and v from the origin that you can drag, their parallelogram and the sum u + v.",
  params: [],
  build() {
    const x: Range = [-1, 5];
    const y: Range = [-1, 4];
    const frame: ViewFrame = { x, y, width: 640, height: 533 };
    return [
      viewLine(x, y, { size: [640, 533], grid: true }),
      "ux = slider(3, -1, 5)",
      "uy = slider(1, -1, 4)",
      "vx = slider(1, -1, 5)",
      "vy = slider(2, -1, 4)",
      "O = point(0, 0) hidden",
      'U = point(ux, uy) drag accent label="$u$"',
      'V = point(vx, vy) drag secondary label="$v$"',
      'W = point(ux + vx, uy + vy) purple label="$u + v$"',
      "vector(O, U) accent thick",
      "vector(O, V) secondary thick",
      "vector(O, W) purple thick",
      "segment(U, W) secondary dashed",
      "segment(V, W) accent dashed",
      ...captions([{ text: "$u + v = (#{ux + vx:2}, #{uy + vy:2})$" }], frame),
    ].join("\n");
  },
};

export const ANALYSIS_SCENARIOS: readonly Scenario[] = [
  functionGraph,
  secantTangent,
  riemannSum,
  taylorPolynomial,
  limitEpsilonDelta,
  rootsOfUnity,
  vectorSum,
];
