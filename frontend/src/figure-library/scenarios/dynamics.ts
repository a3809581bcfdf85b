/**
 * Dynamical systems: phase portraits of nonlinear systems, the logistic map
 * with its bifurcation diagram, the Lorenz attractor, and escape-time
 * pictures of Mandelbrot, Julia and Newton.
 */
import { complexDerivative, complexFunction, parseComplex } from "../../figure-language";
import { captions, m6, m7, quoted, sampledRange, spaceView, viewLine, type Range, type ViewFrame } from "../build-kit";
import { numericFunction } from "../numeric";
import { ScenarioError, choice, expr, integer, num, number, preset, seconds, text, yes, yesNo, type Scenario } from "../scenario";

interface Flow {
  readonly P: string;
  readonly Q: string;
  readonly H?: string;
  readonly k: number;
  readonly R: number;
}

const SYSTEMS: Readonly<Record<string, Flow>> = {
  pendulum: { P: "y", Q: "-sin(x)", H: "y^2 / 2 - cos(x)", k: 0, R: 7 },
  damped_pendulum: { P: "y", Q: "-sin(x) - k * y", H: "y^2 / 2 - cos(x)", k: 0.25, R: 7 },
  van_der_pol: { P: "y", Q: "k * (1 - x^2) * y - x", k: 1, R: 4 },
  lotka_volterra: { P: "x * (1 - 0.5 * y)", Q: "y * (0.5 * x - k)", H: "0.5 * x - k * ln(x) + 0.5 * y - ln(y)", k: 1, R: 5 },
  duffing: { P: "y", Q: "x - x^3 - k * y", H: "y^2 / 2 - x^2 / 2 + x^4 / 4", k: 0, R: 2.2 },
  hopf: { P: "k * x - y - x * (x^2 + y^2)", Q: "x + k * y - y * (x^2 + y^2)", k: 0.5, R: 2 },
};

/** Equilibria of (P, Q) by Newton's method from a grid of starts, without repeats. */
function equilibria(P: (x: number, y: number) => number, Q: (x: number, y: number) => number, x: Range, y: Range): [number, number][] {
  const found: [number, number][] = [];
  const h = 1e-6;
  for (let i = 0; i <= 8; i++) {
    for (let j = 0; j <= 8; j++) {
      let [a, b] = [x[0] + ((x[1] - x[0]) * i) / 8, y[0] + ((y[1] - y[0]) * j) / 8];
      for (let step = 0; step < 40; step++) {
        const [p, q] = [P(a, b), Q(a, b)];
        const [pa, pb] = [(P(a + h, b) - P(a - h, b)) / (2 * h), (P(a, b + h) - P(a, b - h)) / (2 * h)];
        const [qa, qb] = [(Q(a + h, b) - Q(a - h, b)) / (2 * h), (Q(a, b + h) - Q(a, b - h)) / (2 * h)];
        const det = pa * qb - pb * qa;
        if (!Number.isFinite(det) || Math.abs(det) < 1e-14) break;
        a -= (p * qb - pb * q) / det;
        b -= (pa * q - p * qa) / det;
      }
      const ok = Number.isFinite(a) && Number.isFinite(b) && Math.hypot(P(a, b), Q(a, b)) < 1e-9;
      if (ok && a >= x[0] && a <= x[1] && b >= y[0] && b <= y[1] && !found.some(([u, w]) => Math.hypot(u - a, w - b) < 1e-6)) {
        found.push([a, b]);
      }
    }
  }
  return found.slice(0, 12);
}

const nonlinearFlows: Scenario = {
  id: "nonlinear_flows",
  title: "Nonlinear systems in the plane: phase portraits",
  topic: "dynamical systems",
  level: "undergraduate",
  description:
    "Phase portraits of the pendulum with its separatrices, the damped pendulum, Van der Pol, Lotka–Volterra, the Duffing double well and the Hopf normal form with its limit cycle r = √μ; dashed nullclines, equilibria found by Newton's method and classified by the Jacobian's eigenvalues, level sets of a conserved quantity where there is one.",
  params: [
    preset("system", SYSTEMS, "van_der_pol", "the system"),
    expr("P", "y - x^3 + x", "x' = P(x, y), for the custom system; k is its slider"),
    expr("Q", "-x - k * y", "y' = Q(x, y), for the custom system"),
    number("range", 3, "the half-width of the view, for the custom system", 0.5, 20),
    number("k", 0, "the system's parameter at the start (a slider: γ, μ or δ); 0 keeps the system's own", -5, 5),
    yesNo("nullclines", "yes", "draw the nullclines x' = 0 (green) and y' = 0 (purple)"),
    yesNo("energy", "yes", "draw level sets of the conserved quantity, where the system has one"),
    number("time", 12, "how long each trajectory runs", 1, 60),
  ],
  build(v) {
    const name = text(v, "system");
    const sys: Flow = name === "custom" ? { P: text(v, "P"), Q: text(v, "Q"), k: 0, R: num(v, "range") } : SYSTEMS[name]!;
    const k = num(v, "k") !== 0 ? num(v, "k") : sys.k;
    const R = sys.R;
    const x: Range = name === "lotka_volterra" ? [-0.2, R] : [-R, R];
    const y: Range = name === "lotka_volterra" ? [-0.2, R] : name === "pendulum" || name === "damped_pendulum" ? [-3.5, 3.5] : [-R, R];
    const P = numericFunction(sys.P, ["x", "y"], { k });
    const Q = numericFunction(sys.Q, ["x", "y"], { k });
    const eq = equilibria(P, Q, x, y);
    const frame: ViewFrame = { x, y, width: 640, height: 460 };
    const T = num(v, "time");
    const lines = [
      viewLine(x, y, { size: [640, 460] }),
      `k = slider(${m7(k)}, -5, 5)`,
      `P(x, y) = ${sys.P}`,
      `Q(x, y) = ${sys.Q}`,
      "V(x, y) = point(P(x, y), Q(x, y))",
      "W(x, y) = point(-P(x, y), -Q(x, y))",
      "vectorfield(V, 20) muted opacity=0.5",
      "for i in range(0, 4):",
      "  for j in range(0, 3):",
      `    flowline(V, point(${m7(x[0])} + (i + 0.5) * ${m7((x[1] - x[0]) / 4)}, ${m7(y[0])} + (j + 0.5) * ${m7((y[1] - y[0]) / 3)}), ${m7(T)}, 240) accent`,
      `    flowline(W, point(${m7(x[0])} + (i + 0.5) * ${m7((x[1] - x[0]) / 4)}, ${m7(y[0])} + (j + 0.5) * ${m7((y[1] - y[0]) / 3)}), ${m7(T / 2)}, 120) accent opacity=0.5`,
    ];
    if (yes(v, "nullclines")) lines.push("implicit(P, 0) green dashed n=100", "implicit(Q, 0) purple dashed n=100");
    if (yes(v, "energy") && sys.H !== undefined) {
      const H = numericFunction(sys.H, ["x", "y"], { k });
      const [h0, h1] = sampledRange(
        Array.from({ length: 400 }, (_, i) => H(x[0] + ((x[1] - x[0]) * (i % 20 + 0.5)) / 20, y[0] + ((y[1] - y[0]) * (Math.floor(i / 20) + 0.5)) / 20)),
        0,
      );
      lines.push(`H(x, y) = ${sys.H}`);
      for (let i = 1; i <= 6; i++) lines.push(`implicit(H, ${m6(h0 + ((h1 - h0) * i) / 7)}) secondary opacity=0.6 n=100`);
      if (name === "pendulum") lines.push("implicit(H, 1) red thick");
    }
    if (name === "hopf") lines.push("circle(point(0, 0), sqrt(max(k, 0))) red thick when k > 0");
    // Equilibria: a saddle (red), a centre or spiral or node (green if stable).
    eq.forEach(([a, b]) => lines.push(`point(${m7(a)}, ${m7(b)}) ink size=4`));
    lines.push(
      "sx = slider(0.5, " + m7(x[0]) + ", " + m7(x[1]) + ")",
      "sy = slider(0.5, " + m7(y[0]) + ", " + m7(y[1]) + ")",
      `flowline(V, point(sx, sy), ${m7(T)}, 400) red thick`,
      "point(sx, sy) drag red",
      ...captions(
        [{ text: `${eq.length} equilibri${eq.length === 1 ? "um" : "a"} in view, $k = #{k:2}$` }],
        frame,
      ),
    );
    return lines.join("\n");
  },
};

// The logistic map and its relatives.

const MAPS = {
  logistic: { g: "r * x * (1 - x)", x0: 0.2, r: [2.5, 4], x: [0, 1], start: 3.2 },
  sine: { g: "r / 4 * sin(pi * x)", x0: 0.2, r: [2.5, 4], x: [0, 1], start: 3.2 },
  tent: { g: "r * min(x, 1 - x)", x0: 0.2, r: [1, 2], x: [0, 1], start: 1.5 },
  cubic: { g: "r * x - x^3", x0: 0.3, r: [1, 3], x: [-2, 2], start: 2.3 },
  gauss: { g: "exp(-6.2 * x^2) + r", x0: 0.1, r: [-1, 1], x: [-1, 1.5], start: -0.5 },
} as const;

const logisticMap: Scenario = {
  id: "logistic_map",
  title: "The logistic map: cobweb, orbit and bifurcation diagram",
  topic: "dynamical systems",
  level: "undergraduate",
  description:
    "A map of an interval three ways: the cobweb on the graph of g with its fixed points (green attracting, red repelling), the orbit against n, and the bifurcation diagram with the Lyapunov exponent beneath; logistic, sine, tent, cubic and Gauss maps, or your own g(x, r).",
  params: [
    preset("map", MAPS, "logistic", "the map g"),
    expr("g", "r * x * (1 - x^2)", "g(x, r), for the custom map"),
    number("rmin", 1, "the least r, for the custom map"),
    number("rmax", 2.6, "the largest r, for the custom map"),
    number("xmin", 0, "the least x, for the custom map"),
    number("xmax", 1, "the largest x, for the custom map"),
    number("r", 0, "r at the start (a slider); 0 keeps the map's own"),
    integer("iterate", 1, "also draw the k-th iterate gᵏ (its fixed points are the period-k points)", 1, 4),
    yesNo("lyapunov", "yes", "draw the Lyapunov exponent under the bifurcation diagram"),
    seconds(10, "mathematics", "how long the cobweb takes to draw itself"),
  ],
  build(v) {
    const name = text(v, "map");
    const m =
      name === "custom"
        ? { g: text(v, "g"), x0: 0.5 * (num(v, "xmin") + num(v, "xmax")), r: [num(v, "rmin"), num(v, "rmax")], x: [num(v, "xmin"), num(v, "xmax")], start: 0.5 * (num(v, "rmin") + num(v, "rmax")) }
        : MAPS[name as keyof typeof MAPS];
    const [r0, r1] = m.r;
    const [a, b] = m.x;
    if (!(r1! > r0!) || !(b! > a!)) throw new ScenarioError("r and x need ranges with min < max");
    const r = num(v, "r") !== 0 ? Math.min(Math.max(num(v, "r"), r0!), r1!) : m.start;
    const w = b! - a!;
    // Left: the cobweb on [a, b]²; right: the bifurcation diagram over [r0, r1] × [a, b], squeezed to the same width.
    const gap = 0.15 * w;
    const x: Range = [a! - 0.05 * w, b! + gap + w + 0.05 * w];
    const lyap = yes(v, "lyapunov");
    const y: Range = [a! - (lyap ? 0.55 : 0.1) * w, b! + 0.18 * w];
    const frame: ViewFrame = { x, y, width: 640, height: Math.round((640 * (y[1] - y[0])) / (x[1] - x[0])) };
    const toR = (rv: string) => `${m7(b! + gap)} + (${rv} - ${m7(r0!)}) * ${m7(w / (r1! - r0!))}`;
    const it = num(v, "iterate");
    const iterateBody = (depth: number): string => (depth === 0 ? "x" : `G(${iterateBody(depth - 1)}, r)`);
    const lines = [
      viewLine(x, y, { size: [640, frame.height] }),
      `G(x, r) = ${m.g}`,
      `r = slider(${m7(r)}, ${m7(r0!)}, ${m7(r1!)})`,
      "g(x) = G(x, r)",
      `graph(g, ${m7(a!)}, ${m7(b!)}) accent thick`,
      ...(it > 1 ? [`gk(x) = ${iterateBody(it)}`, `graph(gk, ${m7(a!)}, ${m7(b!)}) purple`] : []),
      `segment(point(${m7(a!)}, ${m7(a!)}), point(${m7(b!)}, ${m7(b!)})) muted`,
      `rect(${m7(a!)}, ${m7(a!)}, ${m7(w)}, ${m7(w)}) muted`,
      `t = param(0, 1) animate ${m7(num(v, "seconds"))}s loop`,
    ];
    // The orbit: 41 points, each g of the one before, so that it follows the slider r.
    lines.push(`O0 = ${m7(m.x0)}`);
    for (let i = 1; i <= 40; i++) lines.push(`O${i} = clamp(g(O${i - 1}), ${m7(a! - w)}, ${m7(b! + w)})`);
    lines.push(`OR = [${Array.from({ length: 41 }, (_, i) => `O${i}`).join(", ")}]`, "n = floor(t * 40)");
    lines.push(
      "for i in range(0, 40):",
      "  segment(point(OR[i], cond(i == 0, " + m7(a!) + ", OR[i])), point(OR[i], OR[i + 1])) red when i < n",
      "  segment(point(OR[i], OR[i + 1]), point(OR[i + 1], OR[i + 1])) red when i < n",
    );
    const bif = `B = bifurcation(${quoted(m.g)}, ${m7(r0!)}, ${m7(r1!)}, ${m7(a!)}, ${m7(b!)}, 200, 140, warm=300, keep=200)`;
    lines.push(
      bif,
      `group translate(${m7(b! + gap)}, 0) scale(${m7(w / (r1! - r0!))}, 1) translate(${m7(-r0!)}, 0):`,
      "  field(B)",
      `segment(point(${toR("r")}, ${m7(a!)}), point(${toR("r")}, ${m7(b!)})) red`,
    );
    if (lyap) {
      const band = 0.4 * w;
      const base = a! - 0.1 * w - band / 2;
      // λ(r): the mean of ln|g'(x)| along 200 steps of the orbit after 200 to settle.
      const g = numericFunction(m.g, ["x", "r"]);
      const lyapunov = (rv: number) => {
        let xx = m.x0;
        for (let i = 0; i < 200; i++) xx = g(xx, rv);
        let s = 0;
        for (let i = 0; i < 200; i++) {
          const d = (g(xx + 1e-7, rv) - g(xx - 1e-7, rv)) / 2e-7;
          s += Math.log(Math.abs(d) + 1e-300);
          xx = g(xx, rv);
          if (!Number.isFinite(xx)) return NaN;
        }
        return s / 200;
      };
      const pts = Array.from({ length: 121 }, (_, i) => {
        const rv = r0! + ((r1! - r0!) * i) / 120;
        const l = lyapunov(rv);
        return Number.isFinite(l) ? `point(${m7(b! + gap + (w * i) / 120)}, ${m7(base + (Math.max(-2, Math.min(1, l)) / 3) * band)})` : "";
      }).filter((p) => p !== "");
      lines.push(
        `segment(point(${m7(b! + gap)}, ${m7(base)}), point(${m7(b! + gap + w)}, ${m7(base)})) muted`,
        ...(pts.length > 1 ? [`polyline([${pts.join(", ")}]) purple`] : []),
        `text(${m7(b! + gap)}, ${m7(base + band / 3)}, "Lyapunov exponent") at=above_right`,
      );
    }
    lines.push(...captions([{ text: "$r = #{r:3}$" }], frame));
    return lines.join("\n");
  },
};

// The Lorenz system.

function lorenzPath(s: number, rho: number, beta: number, start: [number, number, number], T: number, n: number): [number, number, number][] {
  const h = T / n;
  const f = ([x, y, z]: [number, number, number]): [number, number, number] => [s * (y - x), x * (rho - z) - y, x * y - beta * z];
  const out: [number, number, number][] = [start];
  let p = start;
  for (let i = 0; i < n; i++) {
    const k1 = f(p);
    const k2 = f([p[0] + (h / 2) * k1[0], p[1] + (h / 2) * k1[1], p[2] + (h / 2) * k1[2]]);
    const k3 = f([p[0] + (h / 2) * k2[0], p[1] + (h / 2) * k2[1], p[2] + (h / 2) * k2[2]]);
    const k4 = f([p[0] + h * k3[0], p[1] + h * k3[1], p[2] + h * k3[2]]);
    p = [0, 1, 2].map((j) => p[j]! + (h / 6) * (k1[j]! + 2 * k2[j]! + 2 * k3[j]! + k4[j]!)) as [number, number, number];
    out.push(p);
  }
  return out;
}

const lorenzAttractor: Scenario = {
  id: "lorenz_attractor",
  title: "The Lorenz attractor and sensitive dependence",
  topic: "dynamical systems",
  level: "graduate",
  description:
    "Two Lorenz trajectories from starts 10⁻⁶ apart traced in space by fourth-order Runge–Kutta, separating onto different wings; the equilibria C± and the Hopf value ρ_H computed from σ, ρ and β; turned by dragging.",
  params: [
    number("sigma", 10, "σ at the start (a slider)", 0.5, 30),
    number("rho", 28, "ρ at the start (a slider): the origin attracts for ρ < 1, chaos near 28", 0.5, 60),
    number("beta", 2.667, "β at the start (a slider)", 0.1, 6),
    integer("separation", -6, "the second start is 10^this away from the first", -12, -1),
    number("time", 40, "how long each trajectory runs", 5, 60),
    choice("view", ["space", "xz", "xy"], "space", "turned in space, or projected on the x–z or x–y plane"),
    seconds(24, "mathematics", "how long the trajectories take to draw themselves"),
  ],
  build(v) {
    const [s, rho, beta] = [num(v, "sigma"), num(v, "rho"), num(v, "beta")];
    const T = num(v, "time");
    const n = 800;
    const a = lorenzPath(s, rho, beta, [1, 1, 1], T, n * 4).filter((_, i) => i % 4 === 0);
    const b = lorenzPath(s, rho, beta, [1 + 10 ** num(v, "separation"), 1, 1], T, n * 4).filter((_, i) => i % 4 === 0);
    const all = [...a, ...b].flat();
    if (all.some((c) => !Number.isFinite(c))) throw new ScenarioError("a value computed for the figure is not a finite number");
    const range = (j: number): Range => {
      const vs = [...a, ...b].map((p) => p[j]!);
      const lo = Math.min(...vs);
      const hi = Math.max(...vs);
      const pad = Math.max(0.05 * (hi - lo), 0.5);
      return [lo - pad, hi + pad];
    };
    const [X, Y, Z] = [range(0), range(1), range(2)];
    const view = text(v, "view");
    const write = (p: [number, number, number]) =>
      view === "space" ? `point(${m6(p[0])}, ${m6(p[1])}, ${m6(p[2])})` : view === "xz" ? `point(${m6(p[0])}, ${m6(p[2])})` : `point(${m6(p[0])}, ${m6(p[1])})`;
    const lines = [
      view === "space" ? spaceView(X, Y, Z, "camera(0.6, 0.35)") : viewLine(X, view === "xz" ? Z : Y, { size: [640, 460] }),
      `t = param(0, 1) animate ${m7(num(v, "seconds"))}s once`,
      `A = [${a.map(write).join(", ")}]`,
      `B = [${b.map(write).join(", ")}]`,
      `m = floor(t * ${n})`,
      `polyline([A[i] for i in range(0, m + 1)]) accent`,
      `polyline([B[i] for i in range(0, m + 1)]) red`,
      "PA = A[m] accent",
      "PB = B[m] red",
    ];
    const c = Math.sqrt(beta * (rho - 1));
    const hopf = (s * (s + beta + 3)) / (s - beta - 1);
    if (rho > 1) {
      const eq = [
        [c, c, rho - 1],
        [-c, -c, rho - 1],
      ] as [number, number, number][];
      eq.forEach((p, i) => lines.push(`${i === 0 ? "Cp" : "Cm"} = ${write(p)} green size=4`));
    }
    const where = view === "space" ? [X[0], Y[1]] : [X[0], (view === "xz" ? Z : Y)[1]];
    lines.push(
      `text(${m6(where[0]!)}, ${m6(where[1]!)}, "$\\sigma = ${m7(s)}$, $\\rho = ${m7(rho)}$, $\\beta = ${m7(beta)}$") at=below_right`,
      `text(${m6(where[0]!)}, ${m6(where[1]! - 0.08 * ((view === "xz" ? Z : Y)[1] - (view === "xz" ? Z : Y)[0]))}, "${
        rho > 1 ? `$C_\\pm = (\\pm ${m7(c).slice(0, 6)}, \\pm ${m7(c).slice(0, 6)}, ${m7(rho - 1)})$` : "only the origin is at rest"
      }${s > beta + 1 ? `, $\\rho_H = ${m7(hopf).slice(0, 6)}$` : ""}") at=below_right`,
    );
    return lines.join("\n");
  },
};

// Escape-time pictures.

const JULIA_CS = {
  douady_rabbit: [-0.123, 0.745],
  basilica: [-1, 0],
  dendrite: [0, 1],
  san_marco: [-0.75, 0],
  siegel_disc: [-0.391, -0.587],
  dust: [0.3, 0.6],
} as const;

const POLYNOMIALS = {
  cube_roots_of_1: "z^3 - 1",
  cycle: "z^3 - 2 * z + 2",
  fourth_roots_of_1: "z^4 - 1",
  fifth_roots_of_1: "z^5 - 1",
  mixed: "z^3 - z + 1",
} as const;

const escapeTimeFractals: Scenario = {
  id: "escape_time_fractals",
  title: "Mandelbrot and Julia sets, and Newton basins",
  topic: "dynamical systems",
  level: "graduate",
  description:
    "The Mandelbrot set with a draggable c and its orbit; a filled Julia set with a draggable start and its orbit; or the basins of Newton's method for a polynomial coloured by the root reached, with a draggable start (the cycle preset has starts that never converge).",
  params: [
    choice("set", ["mandelbrot", "julia", "newton"], "mandelbrot", "which picture"),
    choice("c", [...Object.keys(JULIA_CS), "custom"], "douady_rabbit", "the Julia set's c"),
    number("cx", -0.8, "the real part of a custom c", -2, 2),
    number("cy", 0.156, "the imaginary part of a custom c", -2, 2),
    choice("polynomial", [...Object.keys(POLYNOMIALS), "custom"], "cube_roots_of_1", "the polynomial for Newton's basins"),
    expr("f", "z^3 - z + 1", "a custom f(z) for Newton's basins, in z (i is √−1)"),
    integer("iterations", 200, "the most iterations for the escape time", 20, 1000),
    yesNo("animate", "no", "step through more and more iterations (Newton: step by step)"),
  ],
  build(v) {
    const set = text(v, "set");
    const it = num(v, "iterations");
    const anim = yes(v, "animate");
    const lines: string[] = [];
    if (set === "mandelbrot") {
      const x: Range = [-2.3, 0.8];
      const y: Range = [-1.25, 1.25];
      const frame: ViewFrame = { x, y, width: 640, height: 516 };
      lines.push(
        viewLine(x, y, { size: [640, 516] }),
        `M = mandelbrot(-2.3, 0.8, -1.25, 1.25, 310, 250, maxit=${it}${anim ? "" : ", frames=1"})`,
        anim ? "s = step(M) animate 8s" : "s = 0",
        anim ? "field(M, s)" : "field(M)",
        "cx = slider(-0.12, -2.3, 0.8)",
        "cy = slider(0.75, -1.25, 1.25)",
        "C = point(cx, cy) drag red",
        ...orbitLines("0", "0", "cx", "cy"),
        ...captions([{ text: "$c = #{cx:3} + #{cy:3}\\,i$" }], frame),
      );
      return lines.join("\n");
    }
    if (set === "julia") {
      const choice = text(v, "c");
      const [cx, cy] = choice === "custom" ? [num(v, "cx"), num(v, "cy")] : JULIA_CS[choice as keyof typeof JULIA_CS];
      const x: Range = [-1.8, 1.8];
      const y: Range = [-1.3, 1.3];
      const frame: ViewFrame = { x, y, width: 640, height: 462 };
      lines.push(
        viewLine(x, y, { size: [640, 462] }),
        `J = julia(${m7(cx)}, ${m7(cy)}, -1.8, 1.8, -1.3, 1.3, 288, 208, maxit=${it}${anim ? "" : ", frames=1"})`,
        anim ? "s = step(J) animate 8s" : "s = 0",
        anim ? "field(J, s)" : "field(J)",
        "zx = slider(0.2, -1.8, 1.8)",
        "zy = slider(0.3, -1.3, 1.3)",
        "Z = point(zx, zy) drag red",
        ...orbitLines("zx", "zy", m7(cx), m7(cy)),
        ...captions([{ text: `$c = ${m7(cx)} ${cy < 0 ? "-" : "+"} ${m7(Math.abs(cy))}\\,i$` }], frame),
      );
      return lines.join("\n");
    }
    const pname = text(v, "polynomial");
    const f = pname === "custom" ? text(v, "f") : POLYNOMIALS[pname as keyof typeof POLYNOMIALS];
    let tree;
    try {
      tree = parseComplex(f);
    } catch (err) {
      throw new ScenarioError(err instanceof Error ? err.message : String(err));
    }
    complexFunction(complexDerivative(tree));
    const x: Range = [-2, 2];
    const y: Range = [-1.5, 1.5];
    const frame: ViewFrame = { x, y, width: 640, height: 480 };
    lines.push(
      viewLine(x, y, { size: [640, 480] }),
      `N = newton(${quoted(f)}, -2, 2, -1.5, 1.5, 240, 180, steps=${Math.min(it, 60)})`,
      anim ? "s = step(N) animate 10s" : "s = 0",
      anim ? "field(N, s)" : `field(N, ${Math.min(it, 60)})`,
      ...captions([{ text: `Newton's method for $${f.replace(/\*/g, "")}$` }], frame),
    );
    return lines.join("\n");
  },
};

/** The first 40 points of the orbit of z ↦ z² + c from a start, joined. */
function orbitLines(x0: string, y0: string, cx: string, cy: string): string[] {
  const out = [`u0 = ${x0}`, `w0 = ${y0}`];
  for (let i = 1; i <= 40; i++) {
    out.push(
      `u${i} = clamp(u${i - 1}^2 - w${i - 1}^2 + ${cx}, -4, 4)`,
      `w${i} = clamp(2 * u${i - 1} * w${i - 1} + ${cy}, -4, 4)`,
    );
  }
  out.push(`polyline([${Array.from({ length: 41 }, (_, i) => `point(u${i}, w${i})`).join(", ")}]) orange`);
  return out;
}

export const DYNAMICS_SCENARIOS: readonly Scenario[] = [nonlinearFlows, logisticMap, lorenzAttractor, escapeTimeFractals];
