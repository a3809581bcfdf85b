/**
 * Differential equations: slope fields with Euler, Heun and Runge–Kutta
 * steps, linear systems in the plane, and the heat and wave equations by
 * Fourier series.
 */
import { captions, m6, m7, numberList, sampledRange, spaceView, viewLine, type Range, type ViewFrame } from "../build-kit";
import { numericFunction } from "../numeric";
import { ScenarioError, choice, expr, integer, list, num, number, preset, seconds, text, yes, yesNo, type Scenario, type ScenarioValues } from "../scenario";

interface Equation {
  readonly f: string;
  readonly exact?: string;
  readonly x0: number;
  readonly y0: number;
  readonly h: number;
}

const EQUATIONS: Readonly<Record<string, Equation>> = {
  logistic: { f: "y * (1 - y)", exact: "1 / (1 + (1 / y0 - 1) * exp(-(x - x0)))", x0: 0, y0: 0.08, h: 0.8 },
  linear: { f: "x - y", exact: "x - 1 + (y0 - x0 + 1) * exp(-(x - x0))", x0: 0, y0: 2.5, h: 0.5 },
  exponential: { f: "y", exact: "y0 * exp(x - x0)", x0: 0, y0: 1, h: 0.5 },
  gaussian: { f: "-x * y", exact: "y0 * exp((x0^2 - x^2) / 2)", x0: 0, y0: 1, h: 0.5 },
  forced: { f: "cos(x) - y", exact: "(cos(x) + sin(x)) / 2 + (y0 - (cos(x0) + sin(x0)) / 2) * exp(x0 - x)", x0: 0, y0: 1.6, h: 0.8 },
  stiff: {
    f: "-15 * (y - cos(x))",
    exact: "(225 * cos(x) + 15 * sin(x)) / 226 + (y0 - (225 * cos(x0) + 15 * sin(x0)) / 226) * exp(15 * (x0 - x))",
    x0: 0,
    y0: 1.8,
    h: 0.14,
  },
  riccati: { f: "x^2 + y^2", x0: -2, y0: -0.5, h: 0.4 },
};

/** RK4 with a fine step, for sizing the view: the values at n + 1 points of [x0, x1]. */
function fineSolution(F: (x: number, y: number) => number, x0: number, y0: number, x1: number, n = 600): number[] {
  const h = (x1 - x0) / n;
  const ys = [y0];
  let [x, y] = [x0, y0];
  for (let i = 0; i < n; i++) {
    const k1 = F(x, y);
    const k2 = F(x + h / 2, y + (h / 2) * k1);
    const k3 = F(x + h / 2, y + (h / 2) * k2);
    const k4 = F(x + h, y + h * k3);
    y += (h / 6) * (k1 + 2 * k2 + 2 * k3 + k4);
    x += h;
    if (!Number.isFinite(y)) break;
    ys.push(y);
  }
  return ys;
}

/**
 * The slope field as one path: a segment of fixed screen length at each cell
 * centre, its run in x shrinking as the slope grows. It follows no slider,
 * so it is worked out once, here.
 */
function slopePath(F: (x: number, y: number) => number, x: Range, y: Range, cols: number, rows: number): string {
  const dx = (x[1] - x[0]) / cols;
  const dy = (y[1] - y[0]) / rows;
  const half = 0.38 * dx;
  const ratio = dx / dy;
  const data: string[] = [];
  for (let i = 0; i < cols; i++) {
    for (let j = 0; j < rows; j++) {
      const [cx, cy] = [x[0] + dx * (i + 0.5), y[0] + dy * (j + 0.5)];
      const slope = F(cx, cy);
      if (!Number.isFinite(slope)) continue;
      const run = half / Math.sqrt(1 + (slope * ratio) ** 2);
      data.push(`M ${m6(cx - run)} ${m6(cy - run * slope)} L ${m6(cx + run)} ${m6(cy + run * slope)}`);
    }
  }
  return `path("${data.join(" ")}") muted`;
}

const slopeField: Scenario = {
  id: "slope_field",
  title: "Slope fields and Euler's method",
  topic: "differential equations",
  level: "undergraduate",
  description:
    "The slope field of dy/dx = f(x, y), solution curves, and Euler, Heun and fourth-order Runge–Kutta solutions from a draggable start with step h against the exact (or a fine Runge–Kutta) solution, their final errors computed; the stiff preset shows Euler unstable for h > 2/15.",
  params: [
    preset("equation", EQUATIONS, "logistic", "the differential equation"),
    expr("f", "sin(x * y)", "f(x, y) in dy/dx = f(x, y), for the custom equation"),
    number("range", 3, "the half-width of the view, for the custom equation", 0.5, 20),
    choice("method", ["euler", "heun", "rk4", "all"], "all", "which numerical method to draw"),
    number("h", 0, "the step h at the start (a slider); 0 keeps the equation's own", 0, 2),
    yesNo("family", "yes", "draw a family of solution curves through the left edge"),
  ],
  build(v) {
    const name = text(v, "equation");
    const R = num(v, "range");
    const eq: Equation = name === "custom" ? { f: text(v, "f"), x0: -R, y0: 0.5, h: 0.25 * R } : EQUATIONS[name]!;
    const F = numericFunction(eq.f, ["x", "y"]);
    const x: Range = name === "custom" ? [-R, R] : [eq.x0 - 0.4, eq.x0 + (name === "logistic" ? 9 : name === "riccati" ? 3.2 : 6)];
    let y: Range;
    if (name === "custom") y = [-R, R];
    else {
      const ys = fineSolution(F, eq.x0, eq.y0, x[1]);
      const [lo, hi] = sampledRange([...ys, eq.y0], 0.35);
      y = [Math.max(lo, -8), Math.min(hi, 8)];
    }
    const frame: ViewFrame = { x, y, width: 640, height: 440 };
    const h0 = num(v, "h") > 0 ? num(v, "h") : eq.h;
    const method = text(v, "method");
    const show = (m: string) => method === m || method === "all";
    // Figures evaluate no recurrences, so Euler's and Heun's steps are worked
    // out here, for a ladder of step sizes the slider picks from.
    const steps = [...new Set([0.05, 0.1, 0.14, 0.2, 0.25, 0.3, 0.4, 0.5, 0.6, 0.8, 1, 1.25, 1.5, 2, h0])].sort((a, b) => a - b);
    const pick = steps.indexOf(h0);
    const walk = (h: number, heun: boolean) => {
      const pts: string[] = [];
      let [px, py] = [eq.x0, eq.y0];
      pts.push(`point(${m7(px)}, ${m7(py)})`);
      while (px + h <= x[1] + 1e-9 && pts.length < 400) {
        const k1 = F(px, py);
        const next = heun ? py + (h / 2) * (k1 + F(px + h, py + h * k1)) : py + h * k1;
        if (!Number.isFinite(next) || Math.abs(next) > 1e6) break;
        [px, py] = [px + h, next];
        pts.push(`point(${m7(px)}, ${m7(py)})`);
      }
      return `[${pts.join(", ")}]`;
    };
    const [cols, rows] = [22, 15];
    const lines = [
      viewLine(x, y, { size: [640, 440], grid: false }),
      `F(x, y) = ${eq.f}`,
      `HS = [${steps.map(m7).join(", ")}]`,
      `hk = slider(${pick}, 0, ${steps.length - 1}, 1)`,
      "h = HS[hk]",
      `px = ${m7(eq.x0)}`,
      `py = ${m7(eq.y0)}`,
      "x0 = px",
      "y0 = py",
      slopePath(F, x, y, cols, rows),
      "V(x, y) = point(1, F(x, y))",
    ];
    if (yes(v, "family")) {
      lines.push(
        "for j in range(0, 7):",
        `  flowline(V, point(${m7(x[0])}, ${m7(y[0] + (y[1] - y[0]) / 8)} + j * ${m7((y[1] - y[0]) / 8)}), ${m7(x[1] - x[0])}, 300) muted opacity=0.6`,
      );
    }
    lines.push(
      eq.exact === undefined ? `flowline(V, point(px, py), ${m7(x[1])} - px, 600) ink thick` : `ex(x) = ${eq.exact}`,
      ...(eq.exact === undefined ? [] : [`graph(ex, px, ${m7(x[1])}) ink thick`]),
      `K = max(1, floor((${m7(x[1])} - px) / h + 1e-9))`,
      ...(show("euler") ? [`EL = [${steps.map((h) => walk(h, false)).join(", ")}]`, "polyline(EL[hk]) red thick", "EY = EL[hk][len(EL[hk]) - 1] hidden"] : []),
      ...(show("heun") ? [`HL = [${steps.map((h) => walk(h, true)).join(", ")}]`, "polyline(HL[hk]) green thick", "HY = HL[hk][len(HL[hk]) - 1] hidden"] : []),
      ...(show("rk4") ? ["flowline(V, point(px, py), K * h, K) accent thick"] : []),
      "point(px, py) ink",
    );
    const at = (list: string) => `ex(${list}.x)`;
    const rows2 = [
      { text: "$h = #{h:3}$, $K = #{K:0}$ steps" },
      ...(eq.exact === undefined
        ? []
        : [
            {
              text: `errors at the end: ${show("euler") ? `Euler $#{abs(EY.y - ${at("EY")}):4}$ ` : ""}${show("heun") ? `Heun $#{abs(HY.y - ${at("HY")}):4}$` : ""}`,
            },
          ]),
    ];
    lines.push(...captions(rows2, frame));
    return lines.join("\n");
  },
};

type M2 = readonly [number, number, number, number];

const SYSTEMS: Readonly<Record<string, M2>> = {
  saddle: [1, 0, 0, -1],
  stable_node: [-2, 0, 0, -1],
  unstable_node: [2, 0, 0, 1],
  stable_spiral: [-0.3, 1, -1, -0.3],
  unstable_spiral: [0.3, 1, -1, 0.3],
  centre: [0, 1, -1, 0],
  star: [-1, 0, 0, -1],
  degenerate_node: [-1, 1, 0, -1],
  line_of_equilibria: [0, 0, 0, -1],
};

const linearPhasePortrait: Scenario = {
  id: "linear_phase_portrait",
  title: "Linear systems x' = Ax: phase portraits",
  topic: "differential equations",
  level: "undergraduate",
  description:
    "The phase portrait of x' = Ax with A's entries on sliders: trajectories started on a circle around the origin, the real eigenvectors as invariant lines and a draggable start, beside the trace–determinant plane with its parabola Δ = τ²/4; eigenvalues and the type of the origin computed.",
  params: [
    preset("preset", SYSTEMS, "saddle", "the matrix A"),
    list("A", "0 1 -1 -0.3", "a b c d, the entries of A = [[a, b], [c, d]], for the custom preset"),
    number("time", 5, "how long each trajectory runs, forwards and backwards", 1, 20),
    integer("trajectories", 12, "how many trajectories start on a circle around the origin", 0, 30),
    yesNo("eigenvectors", "yes", "draw the real eigenvectors as invariant lines"),
    seconds(8, "mathematics", "how long the red trajectory takes to draw itself"),
  ],
  build(v) {
    const name = text(v, "preset");
    let A: M2;
    if (name === "custom") {
      let values: number[];
      try {
        values = numberList("A", text(v, "A"), { max: 4, example: "0 1 -1 -0.3" });
      } catch {
        throw new ScenarioError("A takes four numbers a b c d");
      }
      if (values.length !== 4) throw new ScenarioError("A takes four numbers a b c d");
      A = values as unknown as M2;
    } else A = SYSTEMS[name]!;
    const T = num(v, "time");
    const n = num(v, "trajectories");
    // The phase plane on the left, the trace–determinant plane on the right.
    const x: Range = [-3, 6.4];
    const y: Range = [-3, 3.4];
    const frame: ViewFrame = { x, y, width: 640, height: 436 };
    const lines = [
      viewLine(x, y, { size: [640, 436] }),
      ...["a", "b", "c", "d"].map((k, i) => `${k} = slider(${m7(Math.max(-3, Math.min(3, A[i]!)))}, -3, 3)`),
      "V(x, y) = point(a * x + b * y, c * x + d * y)",
      "W(x, y) = point(-(a * x + b * y), -(c * x + d * y))",
      "tr = a + d",
      "det = a * d - b * c",
      "disc = tr^2 - 4 * det",
      "rect(-3, -3, 5.6, 6) muted",
    ];
    if (n > 0) {
      lines.push(
        `for k in range(0, ${n}):`,
        `  flowline(V, point(2 * cos(2 * pi * k / ${n}), 2 * sin(2 * pi * k / ${n})), ${m7(T)}, 160) muted`,
        `  flowline(W, point(2 * cos(2 * pi * k / ${n}), 2 * sin(2 * pi * k / ${n})), ${m7(T)}, 160) muted`,
      );
    }
    if (yes(v, "eigenvectors")) {
      for (const [l, sign] of [["l1", "+"], ["l2", "-"]] as const) {
        lines.push(
          `${l} = (tr ${sign} sqrt(max(disc, 0))) / 2`,
          `${l}v = cond(abs(b) + abs(${l} - a) > 1e-9, point(b, ${l} - a), cond(abs(${l} - d) + abs(c) > 1e-9, point(${l} - d, c), point(${sign === "+" ? "1, 0" : "0, 1"})))`,
          `segment(point(0, 0) - 2.9 * unit(${l}v), point(0, 0) + 2.9 * unit(${l}v)) secondary dashed when disc >= 0`,
        );
      }
    }
    lines.push(
      "sx = slider(1.5, -2.8, 2.4)",
      "sy = slider(1, -2.8, 2.8)",
      `u = param(0, 1) animate ${m7(num(v, "seconds"))}s loop`,
      `flowline(V, point(sx, sy), ${m7(T)} * max(u, 0.01), 300) red thick`,
      "point(sx, sy) drag red",
      // The trace–determinant plane: τ across, Δ up, squeezed into the right panel.
      "segment(point(2.9, 0), point(6.3, 0)) muted",
      "segment(point(4.6, -2.9), point(4.6, 2.9)) muted",
      "polyline([point(4.6 + s / 4, s^2 / 16 / 1.2) for s in [k / 10 for k in range(-68, 69)]]) green",
      'point(4.6 + clamp(tr, -6.8, 6.8) / 4, clamp(det, -3.4, 3.4) / 1.2 / 4) red label="$A$"',
      'text(6.3, 0, "$\\tau$") at=below_left',
      'text(4.6, 2.9, "$\\Delta$") at=below_right',
      ...captions(
        [
          [
            { text: "$\\lambda = #{(tr + sqrt(max(disc, 0))) / 2:3}$, $#{(tr - sqrt(max(disc, 0))) / 2:3}$", when: "disc >= 0" },
            { text: "$\\lambda = #{tr / 2:3} \\pm #{sqrt(max(-disc, 0)) / 2:3}\\,i$", when: "disc < 0" },
          ],
          [
            { text: "a saddle", when: "det < 0" },
            { text: "a centre", when: "det > 0 && tr == 0" },
            { text: "a spiral", when: "det > 0 && tr != 0 && disc < 0" },
            { text: "a node", when: "det > 0 && disc >= 0" },
            { text: "a line of equilibria", when: "det == 0" },
          ],
        ],
        frame,
      ),
    );
    return lines.join("\n");
  },
};

// The heat and the wave equation on [0, 1], by Fourier series.

const HEAT_STARTS = {
  step: "cond(abs(x - 0.5) < 0.25, 1, 0)",
  tent: "1 - abs(2 * x - 1)",
  two_modes: "sin(pi * x) + 0.5 * sin(3 * pi * x)",
  hot_spot: "exp(-200 * (x - 0.3)^2)",
  two_bumps: "exp(-150 * (x - 0.25)^2) + 0.6 * exp(-150 * (x - 0.7)^2)",
} as const;

/** Sine or cosine coefficients on [0, 1] by the midpoint rule on 2,000 points. */
function coefficients(f: (x: number) => number, terms: number, kind: "sine" | "cosine"): number[] {
  const M = 2000;
  const fx = Array.from({ length: M }, (_, j) => f((j + 0.5) / M));
  if (fx.some((y) => !Number.isFinite(y))) throw new ScenarioError("the initial condition must be finite on [0, 1]");
  const out: number[] = [];
  for (let k = kind === "sine" ? 1 : 0; k <= terms; k++) {
    let s = 0;
    for (let j = 0; j < M; j++) s += fx[j]! * (kind === "sine" ? Math.sin(k * Math.PI * ((j + 0.5) / M)) : Math.cos(k * Math.PI * ((j + 0.5) / M)));
    out.push(((kind === "cosine" && k === 0 ? 1 : 2) * s) / M);
  }
  return out;
}

/** u(x, t) of a series solution as a surface over x and the time s in [0, 1], coloured by height. */
function surfaceOverTime(z: Range, definitions: readonly string[], u: string, faces: string): string {
  return [
    spaceView([0, 1], [0, 1], z, "camera(-2.2, 0.5)"),
    ...definitions,
    `U(x, s) = ${u}`,
    "r(x, s) = point(x, s, U(x, s))",
    `surface(r, 0, 1, 0, 1) n=${faces} heat=(z) colors=secondary,red opacity=0.9`,
  ].join("\n");
}

function startOf(v: ScenarioValues, table: Readonly<Record<string, string>>): string {
  const name = text(v, "initial");
  return name === "custom" ? text(v, "f") : table[name]!;
}

const heatEquation: Scenario = {
  id: "heat_equation",
  title: "The heat equation by Fourier series",
  topic: "differential equations",
  level: "undergraduate",
  description:
    "u_t = κ u_xx on [0, 1] with the ends held at 0 (a sine series) or insulated (a cosine series, the total heat kept); the initial temperature's coefficients are computed, and the solution is animated in time or drawn as the surface u(x, t).",
  params: [
    preset("initial", HEAT_STARTS, "step", "the initial temperature u(x, 0)"),
    expr("f", "x * (1 - x) * (1 + 4 * x)", "u(x, 0) on [0, 1], for the custom initial condition"),
    choice("ends", ["held_at_zero", "insulated"], "held_at_zero", "the boundary conditions: u = 0 at the ends (Dirichlet) or no flux (Neumann)"),
    number("kappa", 1, "the diffusivity κ at the start (a slider)", 0.05, 5),
    integer("terms", 40, "how many terms of the series", 1, 60),
    choice("view", ["animation", "surface"], "animation", "u(x, t) as an animation, or as a surface over (x, t)"),
    yesNo("modes", "no", "draw the first three modes of the solution (animation)"),
    seconds(10),
  ],
  build(v) {
    const f = startOf(v, HEAT_STARTS);
    const fn = numericFunction(f, ["x"]);
    const sine = text(v, "ends") === "held_at_zero";
    const terms = num(v, "terms");
    const c = coefficients(fn, terms, sine ? "sine" : "cosine");
    const first = sine ? 1 : 0;
    const [lo, hi] = sampledRange(Array.from({ length: 201 }, (_, i) => fn(i / 200)), 0.15);
    const y: Range = [Math.min(lo, -0.1), Math.max(hi, 0.1)];
    const basis = sine ? "sin" : "cos";
    const series = (t: string) =>
      `sum([C[k] * exp(-kappa * (pi * (k + ${first}))^2 * ${t}) * ${basis}((k + ${first}) * pi * x) for k in range(0, ${c.length})])`;
    const common = [`C = [${c.map(m6).join(", ")}]`, `kappa = slider(${m7(num(v, "kappa"))}, 0.05, 5)`, `f(x) = ${f}`];
    if (text(v, "view") === "surface") return surfaceOverTime(y, common, series("s * 0.25 / kappa"), "30x20");
    const x: Range = [-0.05, 1.05];
    const frame: ViewFrame = { x, y, width: 640, height: 400 };
    const lines = [
      viewLine(x, y, { grid: true }),
      ...common,
      `t = param(0, 1) animate ${m7(num(v, "seconds"))}s loop`,
      "T = 0.25 * t^2 / kappa",
      `U(x) = ${series("T")}`,
      "graph(f, 0, 1) muted dashed",
      "graph(U, 0, 1) red thick",
    ];
    if (yes(v, "modes")) {
      ["accent", "green", "purple"].forEach((colour, k) => {
        if (k < c.length) lines.push(`m${k}(x) = C[${k}] * exp(-kappa * (pi * ${k + first})^2 * T) * ${basis}(${k + first} * pi * x)`, `graph(m${k}, 0, 1) ${colour}`);
      });
    }
    lines.push(
      ...captions(
        [
          { text: "$t = #{T:4}$, $\\kappa = #{kappa:2}$" },
          ...(sine ? [] : [{ text: `total heat $\\int u\\,dx = ${m6(c[0]!).slice(0, 7)}$, kept` }]),
        ],
        frame,
      ),
    );
    return lines.join("\n");
  },
};

const WAVE_STARTS = {
  pluck: "cond(x < 0.3, x / 0.3, (1 - x) / 0.7)",
  fundamental: "sin(pi * x)",
  two_modes: "sin(pi * x) + 0.5 * sin(4 * pi * x)",
  pulse: "exp(-300 * (x - 0.3)^2)",
  square_pulse: "cond(abs(x - 0.5) < 0.1, 1, 0)",
} as const;

const waveEquation: Scenario = {
  id: "wave_equation",
  title: "The vibrating string: the wave equation",
  topic: "differential equations",
  level: "undergraduate",
  description:
    "u_tt = c² u_xx on [0, 1] with fixed ends, by Fourier series from the initial shape or, for a struck string, the initial velocity; d'Alembert's two travelling waves reflecting upside down; animated over one period 2/c or drawn as the surface u(x, t).",
  params: [
    preset("initial", WAVE_STARTS, "pluck", "the initial shape (or velocity, for a struck string)"),
    expr("f", "x * (1 - x) * sin(3 * pi * x)", "the initial profile on [0, 1], for the custom choice"),
    choice(
      "start",
      ["plucked", "struck"],
      "plucked",
      "plucked: the profile is the initial shape at rest; struck: the string is flat and the profile is its initial velocity",
    ),
    number("c", 1, "the wave speed c at the start (a slider)", 0.2, 4),
    integer("terms", 40, "how many terms of the series", 1, 60),
    choice("view", ["animation", "surface"], "animation", "the string moving, or the surface u(x, t) over one period"),
    yesNo("dalembert", "yes", "draw d'Alembert's two travelling waves (plucked string)"),
    seconds(6, "mathematics", "how long one period of the animation takes"),
  ],
  build(v) {
    const f = startOf(v, WAVE_STARTS);
    const fn = numericFunction(f, ["x"]);
    const struck = text(v, "start") === "struck";
    const b = coefficients(fn, num(v, "terms"), "sine");
    // A struck string's mode k has amplitude b_k / (kπc): written per unit speed, divided by c in the figure.
    const amps = struck ? b.map((bk, i) => bk / ((i + 1) * Math.PI)) : b;
    const top = struck ? Math.max(0.1, ...amps.map(Math.abs)) * 1.6 * Math.max(1, Math.sqrt(b.length)) : 1;
    const [lo, hi] = struck ? [-top, top] : sampledRange(Array.from({ length: 201 }, (_, i) => fn(i / 200)), 0.2);
    const reach = Math.max(Math.abs(lo), Math.abs(hi), 0.2);
    const y: Range = [-reach, reach];
    const term = struck ? "sin" : "cos";
    const series = (t: string) => `sum([B[k] * ${term}((k + 1) * pi * c * ${t}) * sin((k + 1) * pi * x) for k in range(0, ${amps.length})])${struck ? " / c" : ""}`;
    const common = [`B = [${amps.map(m6).join(", ")}]`, `c = slider(${m7(num(v, "c"))}, 0.2, 4)`, `f(x) = ${f}`];
    if (text(v, "view") === "surface") return surfaceOverTime(y, common, series("s * 2 / c"), "30x24");
    const x: Range = [-0.05, 1.05];
    const frame: ViewFrame = { x, y, width: 640, height: 400 };
    const lines = [
      viewLine(x, y, { grid: true }),
      ...common,
      `t = param(0, 1) animate ${m7(num(v, "seconds"))}s loop`,
      "T = 2 * t / c",
      `U(x) = ${series("T")}`,
      "graph(U, 0, 1) accent thick",
      "point(0, 0) ink",
      "point(1, 0) ink",
    ];
    if (yes(v, "dalembert") && !struck) {
      // The odd 2-periodic extension of the shape, moving right and left at speed c.
      lines.push(
        "g(x) = cond(mod(x, 2) <= 1, f(mod(x, 2)), -f(2 - mod(x, 2)))",
        "R(x) = g(x - c * T) / 2",
        "L(x) = g(x + c * T) / 2",
        "graph(R, 0, 1) red dashed",
        "graph(L, 0, 1) green dashed",
      );
    }
    lines.push(...captions([{ text: "$t = #{T:3}$ of the period $2/c = #{2 / c:3}$" }], frame));
    return lines.join("\n");
  },
};

export const DIFFEQ_SCENARIOS: readonly Scenario[] = [slopeField, linearPhasePortrait, heatEquation, waveEquation];
