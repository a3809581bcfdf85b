/**
 * Curves and solids from single-variable calculus: polar curves with the
 * area they sweep, and solids of revolution by discs, washers and shells.
 */
import { captions, m6, m7, roomyView, spaceView, viewLine, type Range, type ViewFrame } from "../build-kit";
import { adaptiveIntegral, numericFunction } from "../numeric";
import { ScenarioError, choice, expr, integer, num, number, seconds, text, type Scenario, type ScenarioValues } from "../scenario";

interface PolarCurve {
  readonly r: string;
  readonly t0: string;
  readonly t1: string;
  /** The curve's own shape parameter, used while the option k is 0. */
  readonly k: number;
}

const POLAR: Readonly<Record<string, PolarCurve>> = {
  rose: { r: "a * cos(k * t)", t0: "0", t1: "cond(mod(k, 2) == 1, pi, tau)", k: 3 },
  cardioid: { r: "a * (1 + cos(t))", t0: "0", t1: "tau", k: 1 },
  limacon: { r: "a * (k + cos(t))", t0: "0", t1: "tau", k: 0.5 },
  archimedean_spiral: { r: "a * t / tau", t0: "0", t1: "tau * k", k: 2 },
  log_spiral: { r: "a * exp(k * t)", t0: "-4 * pi", t1: "pi", k: 0.15 },
  lemniscate: { r: "a * sqrt(cos(2 * t))", t0: "0", t1: "tau", k: 1 },
  circle: { r: "2 * a * cos(t)", t0: "0", t1: "pi", k: 1 },
  butterfly: { r: "a / 3 * (exp(sin(t)) - 2 * cos(4 * t) + sin((2 * t - pi) / 24)^5)", t0: "0", t1: "12 * pi", k: 1 },
};

function polarOf(v: ScenarioValues): PolarCurve {
  const name = text(v, "curve");
  return name === "custom" ? { r: text(v, "r"), t0: text(v, "from"), t1: text(v, "to"), k: 1 } : POLAR[name]!;
}

const polarCurves: Scenario = {
  id: "polar_curves",
  title: "Polar curves and the area they sweep",
  topic: "calculus",
  level: "school",
  description:
    "r(θ) traced as θ turns, the radius vector sweeping a shaded region whose area ½∫r² dθ grows (a petal traced twice counts twice): roses, the cardioid, the limaçon, Archimedean and logarithmic spirals, the lemniscate, a circle, Fay's butterfly or your own, optionally beside the graph of r against θ.",
  params: [
    choice(
      "curve",
      [...Object.keys(POLAR), "custom"],
      "rose",
      "which curve",
    ),
    expr("r", "a * (1 + 2 * sin(k * t))", "r(θ), writing θ as t, for the custom curve; a and k are its size and slider"),
    expr("from", "0", "where θ starts, for the custom curve"),
    expr("to", "2pi", "where θ ends, for the custom curve"),
    number("a", 2, "the size a", 0.2, 10),
    number(
      "k",
      0,
      "the shape parameter at the start (a slider): petals k, the limaçon's b, the spiral's turns or growth b; 0 keeps the curve's own",
      0,
      12,
    ),
    choice("view", ["polar", "with_graph"], "polar", "the polar picture alone, or with the graph of r against θ beside it"),
    seconds(10, "mathematics", "how long one tracing takes"),
  ],
  build(v) {
    const curve = polarOf(v);
    const a = num(v, "a");
    const k = num(v, "k") > 0 ? num(v, "k") : curve.k;
    const constants = { a, k };
    const t0 = numericFunction(curve.t0, [], constants)();
    const t1 = numericFunction(curve.t1, [], constants)();
    if (!Number.isFinite(t0) || !Number.isFinite(t1) || !(t1 > t0)) throw new ScenarioError("θ must end after it starts");
    const R = numericFunction(curve.r, ["t"], constants);
    let reach = 0;
    let points = 0;
    for (let i = 0; i <= 800; i++) {
      const t = t0 + ((t1 - t0) * i) / 800;
      const r = R(t);
      if (Number.isFinite(r)) {
        points++;
        reach = Math.max(reach, Math.abs(r));
      }
    }
    if (points === 0) throw new ScenarioError("r(θ) gives no points on this range");
    reach = Math.max(reach, 1e-3) * 1.05;
    const withGraph = text(v, "view") === "with_graph";
    // With the graph, r against θ sits to the right, squeezed into a box as wide as the polar picture.
    const view = roomyView([-reach, withGraph ? 3.3 * reach : reach], [-reach, reach], 2);
    const frame: ViewFrame = { x: view.x, y: view.y, width: 640, height: view.height };
    const kMax = Math.max(12, k);
    const lines = [
      viewLine(view.x, view.y, { size: [640, view.height] }),
      `a = ${m7(a)}`,
      `k = slider(${m7(k)}, 0, ${m7(kMax)})`,
      `R(t) = ${curve.r}`,
      `T0 = ${curve.t0}`,
      `T1 = ${curve.t1}`,
      `u = param(0, 1) animate ${m7(num(v, "seconds"))}s loop`,
      "th = T0 + (T1 - T0) * u",
      // The swept region: the pole and the traced part of the curve.
      "O = point(0, 0) hidden",
      "polygon(O, [point(R(T0 + (th - T0) * j / 200) * cos(T0 + (th - T0) * j / 200), R(T0 + (th - T0) * j / 200) * sin(T0 + (th - T0) * j / 200)) for j in range(0, 201)]) accent fill=accent opacity=0.2",
      "polyline([point(R(T0 + (T1 - T0) * j / 600) * cos(T0 + (T1 - T0) * j / 600), R(T0 + (T1 - T0) * j / 600) * sin(T0 + (T1 - T0) * j / 600)) for j in range(0, 601)]) muted",
      "polyline([point(R(T0 + (th - T0) * j / 300) * cos(T0 + (th - T0) * j / 300), R(T0 + (th - T0) * j / 300) * sin(T0 + (th - T0) * j / 300)) for j in range(0, 301)]) accent thick",
      "P = point(R(th) * cos(th), R(th) * sin(th)) red",
      "segment(O, P) red",
      "A = 0.5 * integral(R(x)^2, T0, th)",
    ];
    if (withGraph) {
      const left = 1.3 * reach;
      const width = 2 * reach;
      lines.push(
        `segment(point(${m7(left)}, 0), point(${m7(left + width)}, 0)) muted`,
        `segment(point(${m7(left)}, ${m7(-reach)}), point(${m7(left)}, ${m7(reach)})) muted`,
        `polyline([point(${m7(left)} + ${m7(width)} * j / 400, R(T0 + (T1 - T0) * j / 400)) for j in range(0, 401)]) muted`,
        `polyline([point(${m7(left)} + ${m7(width)} * u * j / 200, R(T0 + (th - T0) * j / 200)) for j in range(0, 201)]) accent thick`,
        `point(${m7(left)} + ${m7(width)} * u, R(th)) red`,
        `text(${m7(left + width)}, 0, "$\\theta$") at=below_left`,
      );
    }
    lines.push(...captions([{ text: "$\\theta = #{th:2}$, $r = #{R(th):3}$" }, { text: "swept area $\\frac12\\int r^2\\,d\\theta = #{A:4}$" }], frame));
    return lines.join("\n");
  },
};

// Solids of revolution.

const solidOfRevolution: Scenario = {
  id: "solid_of_revolution",
  title: "Solids of revolution: discs, washers and shells",
  topic: "calculus",
  level: "school",
  description:
    "The region between g and f on [a, b] turned about the x-axis (discs or washers) or the y-axis (shells); n slices whose volumes make a Riemann sum beside the exact volume; turned by dragging.",
  params: [
    expr("f", "sqrt(4 - (x - 2)^2)", "the upper curve f(x) (a semicircle: the solid is a ball)"),
    expr("g", "0", "the lower curve g(x) (0 for discs; another curve makes washers)"),
    number("a", 0, "left end"),
    number("b", 4, "right end"),
    choice("axis", ["x", "y"], "x", "turn about the x-axis (discs or washers) or the y-axis (shells; needs a ≥ 0)"),
    integer("slices", 6, "the number of discs or shells at the start (a slider)", 1, 30),
    choice("show", ["solid", "slices", "both"], "both", "the solid, its slices, or both"),
    seconds(6, "mathematics", "how long the region takes to turn once"),
  ],
  build(v) {
    const f = text(v, "f");
    const g = text(v, "g");
    const a = num(v, "a");
    const b = num(v, "b");
    if (!(b > a)) throw new ScenarioError("b must be greater than a");
    const shells = text(v, "axis") === "y";
    if (shells && a < 0) throw new ScenarioError("turning about the y-axis needs a ≥ 0: the region must lie on one side of the axis");
    const F = numericFunction(f, ["x"]);
    const G = numericFunction(g, ["x"]);
    let top = 0;
    let bottom = 0;
    for (let i = 0; i <= 200; i++) {
      const x = a + ((b - a) * i) / 200;
      const [fv, gv] = [F(x), G(x)];
      if (!Number.isFinite(fv) || !Number.isFinite(gv)) throw new ScenarioError("f and g must have values on all of [a, b]");
      if (fv < gv - 1e-12) throw new ScenarioError("f must lie above g on [a, b]");
      top = Math.max(top, Math.abs(fv), Math.abs(gv));
      bottom = Math.min(bottom, fv, gv);
    }
    const exact = shells
      ? 2 * Math.PI * adaptiveIntegral((x) => x * (F(x) - G(x)), a, b)
      : Math.PI * adaptiveIntegral((x) => F(x) ** 2 - G(x) ** 2, a, b);
    const show = text(v, "show");
    const solid = show !== "slices";
    const slices = show !== "solid";
    const reach = shells ? Math.max(Math.abs(a), Math.abs(b)) : Math.max(top, 0.5);
    const xr: Range = shells ? [-reach, reach] : [Math.min(a, 0), Math.max(b, 0)];
    const yr: Range = shells ? [Math.min(bottom, 0), Math.max(top, 0.5)] : [-reach, reach];
    const box = spaceView(xr, yr, [-reach, reach], "camera(-0.6, 0.45)");
    const lines = [
      box,
      `f(x) = ${f}`,
      `g(x) = ${g}`,
      `n = slider(${num(v, "slices")}, 1, 30, 1)`,
      `t = param(0, 1) animate ${m7(num(v, "seconds"))}s loop`,
      "w = tau * t",
      `d = ${m7(b - a)} / n`,
    ];
    if (shells) {
      // About the y-axis: the curves at radius x, height f(x) or g(x).
      lines.push(
        ...(solid
          ? [
              `top(u, s) = point(u * cos(s), f(u), u * sin(s))`,
              `bot(u, s) = point(u * cos(s), g(u), u * sin(s))`,
              `surface(top, ${m7(a)}, ${m7(b)}, 0, w) n=20x16 accent opacity=0.55`,
              `surface(bot, ${m7(a)}, ${m7(b)}, 0, w) n=20x16 secondary opacity=0.4`,
            ]
          : []),
        ...(slices
          ? [
              "shell(s, h, i) = point((" + m7(a) + " + (i + 0.5) * d) * cos(s), g(" + m7(a) + " + (i + 0.5) * d) + h * (f(" + m7(a) + " + (i + 0.5) * d) - g(" + m7(a) + " + (i + 0.5) * d)), (" + m7(a) + " + (i + 0.5) * d) * sin(s))",
              "for i in range(0, n):",
              "  surface(shell, 0, w, 0, 1, i) n=16x1 orange opacity=0.6",
            ]
          : []),
        `V = 2 * pi * sum([(${m7(a)} + (i + 0.5) * d) * (f(${m7(a)} + (i + 0.5) * d) - g(${m7(a)} + (i + 0.5) * d)) * d for i in range(0, n)])`,
      );
    } else {
      lines.push(
        ...(solid
          ? [
              "outer(u, s) = point(u, f(u) * cos(s), f(u) * sin(s))",
              `surface(outer, ${m7(a)}, ${m7(b)}, 0, w) n=20x16 accent opacity=0.55`,
              // With g = 0 the inner wall lies on the axis: its faces, unstroked at this opacity, paint
              // nothing and are left out of every frame, so it is not worked out on every frame either.
              ...(ZERO.test(g)
                ? []
                : ["inner(u, s) = point(u, g(u) * cos(s), g(u) * sin(s))", `surface(inner, ${m7(a)}, ${m7(b)}, 0, w) n=20x16 secondary opacity=0.4`]),
            ]
          : []),
        ...(slices
          ? [
              "disc(u, s, i) = point(" + m7(a) + " + (i + u) * d, f(" + m7(a) + " + (i + 0.5) * d) * cos(s), f(" + m7(a) + " + (i + 0.5) * d) * sin(s))",
              "for i in range(0, n):",
              "  surface(disc, 0, 1, 0, w, i) n=1x16 orange opacity=0.6",
            ]
          : []),
        `V = pi * sum([(f(${m7(a)} + (i + 0.5) * d)^2 - g(${m7(a)} + (i + 0.5) * d)^2) * d for i in range(0, n)])`,
      );
    }
    lines.push(
      `polyline([point(${m7(a)} + ${m7(b - a)} * j / 100, f(${m7(a)} + ${m7(b - a)} * j / 100), 0) for j in range(0, 101)]) ink thick`,
      // A text in space is placed on the screen, read in the view's x and y ranges.
      `text(${m6(xr[0])}, ${m6(yr[1])}, "${shells ? "shells" : "discs"}: $#{V:4}$, exact $${m6(exact)}$") at=below_right`,
    );
    return lines.join("\n");
  },
};

/** A curve's text that is the number 0. */
const ZERO = /^\s*[+-]?(?:0+(?:\.0*)?|\.0+)\s*$/;

export const CURVE_SCENARIOS: readonly Scenario[] = [polarCurves, solidOfRevolution];
