/**
 * Complex analysis: functions as mappings of the plane, the landscape of |f|
 * with its zeros and poles, and the residue theorem on a movable contour.
 */
import {
  complexDerivative,
  complexFunction,
  complexToFigure,
  parseComplex,
  type ComplexNode,
} from "../../figure-language";
import { captions, m7, quoted, sampledRange, spaceView, viewLine, type Range, type ViewFrame } from "../build-kit";
import { ScenarioError, choice, expr, integer, num, number, seconds, text, yes, yesNo, type Scenario, type ScenarioValues } from "../scenario";

function complexTree(source: string): ComplexNode {
  try {
    return parseComplex(source);
  } catch (err) {
    throw new ScenarioError(err instanceof Error ? err.message : String(err));
  }
}

type C = [number, number];

/** f as a function of two numbers, giving [re, im]. */
function evaluator(tree: ComplexNode): (re: number, im: number) => C {
  const f = complexFunction(tree);
  const out = new Float64Array(2);
  return (re, im) => {
    f(re, im, out);
    return [out[0]!, out[1]!];
  };
}

/** A complex number for a reader: parts below 5e-10 are 0, a zero real part is dropped, ±i for a unit imaginary part. */
export function complexText(re: number, im: number, digits = 10): string {
  const part = (x: number) => String(Number(x.toPrecision(digits)));
  const r = Math.abs(re) < 5e-10 ? 0 : re;
  const i = Math.abs(im) < 5e-10 ? 0 : im;
  if (i === 0) return part(r);
  const imag = Math.abs(i) === 1 ? "i" : `${part(Math.abs(i))}i`;
  if (r === 0) return i < 0 ? `−${imag}` : imag;
  return `${part(r)} ${i < 0 ? "−" : "+"} ${imag}`;
}

export interface Singularity {
  readonly kind: "zero" | "pole";
  readonly at: C;
  readonly order: number;
}

/** How many times f turns round 0 along a small circle about p: positive at a zero, negative at a pole. */
function windingNumber(f: (re: number, im: number) => C, p: C, rho: number): number {
  const n = 256;
  let total = 0;
  let [pr, pi] = f(p[0] + rho, p[1]);
  for (let k = 1; k <= n; k++) {
    const t = (2 * Math.PI * k) / n;
    const [qr, qi] = f(p[0] + rho * Math.cos(t), p[1] + rho * Math.sin(t));
    total += Math.atan2(pr * qi - pi * qr, pr * qr + pi * qi);
    [pr, pi] = [qr, qi];
  }
  return Math.round(total / (2 * Math.PI));
}

/**
 * Zeros and poles of f in a rectangle: Newton's method on f and on 1/f from a
 * grid of starts, repeats removed, each order the winding number of f round it.
 */
export function zerosAndPoles(tree: ComplexNode, x: Range, y: Range): Singularity[] {
  const f = evaluator(tree);
  let df: (re: number, im: number) => C;
  try {
    df = evaluator(complexDerivative(tree));
  } catch {
    const h = 1e-7;
    df = (re, im) => {
      const [a, b] = f(re + h, im);
      const [c, d] = f(re - h, im);
      return [(a - c) / (2 * h), (b - d) / (2 * h)];
    };
  }
  const found: { at: C; pole: boolean }[] = [];
  const size = Math.max(x[1] - x[0], y[1] - y[0]);
  for (const pole of [false, true]) {
    for (let i = 0; i <= 16; i++) {
      for (let j = 0; j <= 16; j++) {
        let [zr, zi] = [x[0] + ((x[1] - x[0]) * (i + 0.37)) / 17, y[0] + ((y[1] - y[0]) * (j + 0.41)) / 17];
        for (let step = 0; step < 80; step++) {
          const [fr, fi] = f(zr, zi);
          const [dr, di] = df(zr, zi);
          const d2 = dr * dr + di * di;
          if (!(d2 > 0) || !Number.isFinite(d2)) break;
          // f / f′; Newton on 1/f moves the other way.
          const qr = (fr * dr + fi * di) / d2;
          const qi = (fi * dr - fr * di) / d2;
          if (!Number.isFinite(qr) || !Number.isFinite(qi)) break;
          zr += pole ? qr : -qr;
          zi += pole ? qi : -qi;
          if (Math.hypot(qr, qi) < 1e-15 * (1 + Math.hypot(zr, zi))) break;
        }
        if (!Number.isFinite(zr) || !Number.isFinite(zi)) continue;
        if (zr < x[0] || zr > x[1] || zi < y[0] || zi > y[1]) continue;
        const [fr, fi] = f(zr, zi);
        const size2 = Math.hypot(fr, fi);
        const landed = pole ? !(size2 < 1e8) : size2 < 1e-8;
        if (landed && !found.some((g) => Math.hypot(g.at[0] - zr, g.at[1] - zi) < 1e-6 * (1 + size))) found.push({ at: [zr, zi], pole });
      }
    }
  }
  const out: Singularity[] = [];
  for (const g of found) {
    const others = found.filter((h) => h !== g).map((h) => Math.hypot(h.at[0] - g.at[0], h.at[1] - g.at[1]));
    const rho = Math.min(1e-3 * (1 + size), ...others.map((d) => d / 3));
    const order = windingNumber(f, g.at, rho);
    if (order === 0 || order > 0 === g.pole) continue;
    const clean = (v: number) => (Math.abs(v) < 1e-12 ? 0 : v);
    out.push({ kind: order > 0 ? "zero" : "pole", at: [clean(g.at[0]), clean(g.at[1])], order: Math.abs(order) });
  }
  return out.sort((a, b) => a.at[0] - b.at[0] || a.at[1] - b.at[1]);
}

/** The residue at a pole: (1/2πi)∮ f dz on a small circle, by the trapezoid rule. */
export function residue(tree: ComplexNode, p: C, rho: number): C {
  const f = evaluator(tree);
  const n = 1024;
  let [sr, si] = [0, 0];
  for (let k = 0; k < n; k++) {
    const t = (2 * Math.PI * k) / n;
    const [er, ei] = [rho * Math.cos(t), rho * Math.sin(t)];
    const [fr, fi] = f(p[0] + er, p[1] + ei);
    sr += fr * er - fi * ei;
    si += fr * ei + fi * er;
  }
  return [sr / n, si / n];
}

// Mappings.

const MAPPINGS = {
  square: "z^2",
  exponential: "exp(z)",
  reciprocal: "1 / z",
  mobius: "(z - i) / (z + i)",
  joukowski: "z + 1 / z",
  sine: "sin(z)",
  square_root: "sqrt(z)",
  logarithm: "log(z)",
} as const;

/** The real and imaginary parts of the chosen map as figure functions Fr and Fi. */
function mapDefinitions(v: ScenarioValues): { lines: string[]; label: string; polar: boolean; f?: (re: number, im: number) => C } {
  const name = text(v, "function");
  if (name === "custom_uv") {
    const u = text(v, "u");
    const w = text(v, "v");
    return { lines: [`Fr(x, y) = ${u}`, `Fi(x, y) = ${w}`], label: `u = ${u}, v = ${w}`, polar: false };
  }
  const source = name === "custom" ? text(v, "f") : MAPPINGS[name as keyof typeof MAPPINGS];
  const tree = complexTree(source);
  return {
    lines: complexToFigure(tree, "F"),
    label: `w = ${source}`,
    polar: name === "square_root" || name === "logarithm",
    f: evaluator(tree),
  };
}

const complexMapping: Scenario = {
  id: "complex_mapping",
  title: "Complex functions as mappings",
  topic: "complex analysis",
  level: "undergraduate",
  description:
    "A grid in the z-plane and its image under w = f(z): z², eᶻ, 1/z, a Möbius map, Joukowski's map, sin z, √z, log z, or your own f or u and v; angles are kept where f′ ≠ 0, and f′ is shown at a draggable point; or the grid morphing from z to f(z).",
  params: [
    choice(
      "function",
      [...Object.keys(MAPPINGS), "custom", "custom_uv"],
      "square",
      "the map w = f(z)",
    ),
    expr("f", "z^3 / 3 - z", "f(z), for the custom map, in z (i is √−1; exp, log, sin, cos, sqrt, …)"),
    expr("u", "x^2 - y^2 + x", "u(x, y), the real part, for the custom_uv map"),
    expr("v", "2 * x * y - y", "v(x, y), the imaginary part, for the custom_uv map"),
    choice("grid", ["auto", "cartesian", "polar"], "auto", "the grid in the z-plane (auto: the map's own)"),
    integer("lines", 12, "grid lines in each family", 3, 24),
    choice("layout", ["side_by_side", "morph"], "side_by_side", "the z- and w-planes side by side, or one plane morphing from z to f(z)"),
    seconds(6, "mathematics", "how long the morph takes"),
  ],
  build(v) {
    // The custom f is parsed by the complex reader, not as a figure expression.
    const map = mapDefinitions(v);
    const L = num(v, "lines");
    const polar = text(v, "grid") === "polar" || (text(v, "grid") === "auto" && map.polar);
    const R = 2;
    // Grid lines as lists of points of the z-plane; offsets keep them off the points where maps blow up.
    const families: string[] = polar
      ? [
          `[[point(${m7(R)} * (i + 0.5) / ${L} * cos(-3.1 + 6.2 * k / 60), ${m7(R)} * (i + 0.5) / ${L} * sin(-3.1 + 6.2 * k / 60)) for k in range(0, 61)] for i in range(0, ${L})]`,
          `[[point((0.05 + 1.95 * k / 40) * cos(-3.1 + 6.2 * (i + 0.5) / ${L}), (0.05 + 1.95 * k / 40) * sin(-3.1 + 6.2 * (i + 0.5) / ${L})) for k in range(0, 41)] for i in range(0, ${L})]`,
        ]
      : [
          `[[point(-2 + 4 * (i + 0.5) / ${L}, -2 + 4 * k / 60) for k in range(0, 61)] for i in range(0, ${L})]`,
          `[[point(-2 + 4 * k / 60, -2 + 4 * (i + 0.5) / ${L}) for k in range(0, 61)] for i in range(0, ${L})]`,
        ];
    // The w-plane's square, from where the grid goes.
    let wc: C = [0, 0];
    let wr = 2.5;
    const probe = map.f ?? null;
    if (probe !== null) {
      const res: number[] = [];
      const ims: number[] = [];
      for (let i = 0; i <= 20; i++)
        for (let j = 0; j <= 20; j++) {
          const [a, b] = probe(-2 + (4 * (i + 0.5)) / 21, -2 + (4 * (j + 0.5)) / 21);
          res.push(a);
          ims.push(b);
        }
      const [r0, r1] = sampledRange(res, 0.05);
      const [i0, i1] = sampledRange(ims, 0.05);
      wc = [(r0 + r1) / 2, (i0 + i1) / 2];
      wr = Math.min(Math.max((r1 - r0) / 2, (i1 - i0) / 2, 0.5), 50);
    }
    const morph = text(v, "layout") === "morph";
    const lines: string[] = [];
    if (morph) {
      const span = Math.max(R, Math.abs(wc[0]) + wr, Math.abs(wc[1]) + wr) * 1.05;
      const x: Range = [-span, span];
      const frame: ViewFrame = { x, y: x, width: 640, height: 640 };
      lines.push(
        viewLine(x, x, { size: [640, 640], grid: true }),
        ...map.lines,
        `t = param(0, 1) animate ${m7(num(v, "seconds"))}s bounce`,
        "s = ease(t)",
      );
      const image = (p: string) => `point(clamp((1 - s) * (${p}).x + s * Fr((${p}).x, (${p}).y), ${m7(-span)}, ${m7(span)}), clamp((1 - s) * (${p}).y + s * Fi((${p}).x, (${p}).y), ${m7(-span)}, ${m7(span)}))`;
      families.forEach((fam, k) => {
        lines.push(`G${k} = ${fam}`, `for i in range(0, ${L}):`, `  polyline([${image(`G${k}[i][j]`)} for j in range(0, len(G${k}[i]))]) ${k === 0 ? "accent" : "secondary"}`);
      });
      lines.push(...captions([{ text: `$${map.label.replace(/\*/g, "")}$, $s = #{s:2}$` }], frame));
      return lines.join("\n");
    }
    // Side by side: the z-plane on the left, the w-plane on the right, each a square of side 4.
    const x: Range = [-4.6, 4.6];
    const y: Range = [-2.3, 2.8];
    const frame: ViewFrame = { x, y, width: 640, height: 355 };
    const sw = 2 / wr;
    const image = (p: string) =>
      `point(2.4 + clamp((Fr((${p}).x, (${p}).y) - ${m7(wc[0])}) * ${m7(sw)}, -2.1, 2.1), clamp((Fi((${p}).x, (${p}).y) - ${m7(wc[1])}) * ${m7(sw)}, -2.1, 2.1))`;
    lines.push(viewLine(x, y, { size: [640, 355], noaxes: true }), ...map.lines, "rect(-4.4, -2, 4, 4) muted", "rect(0.4, -2, 4, 4) muted");
    families.forEach((fam, k) => {
      const colour = k === 0 ? "accent" : "secondary";
      lines.push(
        `G${k} = ${fam}`,
        `for i in range(0, ${L}):`,
        `  polyline([point(G${k}[i][j].x - 2.4, G${k}[i][j].y) for j in range(0, len(G${k}[i]))]) ${colour}`,
        `  polyline([${image(`G${k}[i][j]`)} for j in range(0, len(G${k}[i]))]) ${colour}`,
      );
    });
    lines.push(
      "px = slider(0.7, -1.9, 1.9)",
      "py = slider(0.5, -1.9, 1.9)",
      'point(px - 2.4, py) drag red label="$z$"',
      `${image("point(px, py)")} red`,
      "dr = (Fr(px + 1e-6, py) - Fr(px - 1e-6, py)) / 2e-6",
      "di = (Fi(px + 1e-6, py) - Fi(px - 1e-6, py)) / 2e-6",
      'text(-2.4, 2.05, "$z$-plane") at=above',
      `text(2.4, 2.05, ${quoted(`$w$-plane, centre ${complexText(wc[0], wc[1], 3)}`)}) at=above`,
      ...captions([{ text: "$f'(z) = #{dr:3} + #{di:3}\\,i$" }], frame),
    );
    return lines.join("\n");
  },
};

// The landscape of |f|.

const LANDSCAPES = {
  roots_of_unity: "z^3 - 1",
  zeros_and_poles: "(z^2 - 1) / (z^2 + 1)",
  double_pole: "(z - 1) / (z + 0.5)^2",
  exponential: "exp(z)",
  sine: "sin(z)",
  essential: "exp(1 / z)",
} as const;

function landscapeSource(v: ScenarioValues): string {
  const name = text(v, "function");
  return name === "custom" ? text(v, "f") : LANDSCAPES[name as keyof typeof LANDSCAPES];
}

function singularityText(s: Singularity): string {
  return `${s.kind} of order ${s.order} at ${complexText(s.at[0], s.at[1])}`;
}

const complexLandscape: Scenario = {
  id: "complex_landscape",
  title: "The landscape of a complex function",
  topic: "complex analysis",
  level: "graduate",
  description:
    "|f(z)| (or log |f|) as a surface coloured by arg f in five bands, or flat domain colouring; zeros and poles found by Newton's method, with their orders from the winding number of f round each.",
  params: [
    choice("function", [...Object.keys(LANDSCAPES), "custom"], "zeros_and_poles", "f(z)"),
    expr("f", "(z^3 - 1) / (z - 0.5i)^2", "f(z), for the custom function, in z"),
    choice("height", ["modulus", "log_modulus"], "modulus", "the height: |f| (capped) or log |f|"),
    choice("view", ["surface", "plane"], "surface", "the surface in space, or domain colouring in the plane"),
    number("range", 2, "the half-width of the square in the z-plane", 0.5, 10),
    number("cap", 3, "the largest height drawn", 0.5, 20),
  ],
  build(v) {
    const source = landscapeSource(v);
    const tree = complexTree(source);
    const R = num(v, "range");
    const cap = num(v, "cap");
    const found = zerosAndPoles(tree, [-R, R], [-R, R]);
    const marks = found.map(
      (s) => `point(${m7(s.at[0])}, ${m7(s.at[1])}${text(v, "view") === "surface" ? ", 0" : ""}) ${s.kind === "zero" ? "ink" : "red"} label=${quoted(`${s.kind === "zero" ? "zero" : "pole"} ${s.order}`)}`,
    );
    if (text(v, "view") === "plane") {
      const x: Range = [-R, R];
      return [
        viewLine(x, x, { size: [640, 640] }),
        `P = phaseplot(${quoted(source)}, ${m7(-R)}, ${m7(R)}, ${m7(-R)}, ${m7(R)}, 200, 200, bands=5)`,
        "field(P)",
        ...marks,
      ].join("\n");
    }
    const log = text(v, "height") === "log_modulus";
    const z: Range = log ? [-cap, cap] : [0, cap];
    return [
      spaceView([-R, R], [-R, R], z, "camera(-0.9, 0.55)"),
      ...complexToFigure(tree, "F"),
      log
        ? `H(x, y) = clamp(0.5 * ln(Fr(x, y)^2 + Fi(x, y)^2), ${m7(-cap)}, ${m7(cap)})`
        : `H(x, y) = min(sqrt(Fr(x, y)^2 + Fi(x, y)^2), ${m7(cap)})`,
      "r(u, w) = point(u, w, H(u, w))",
      `surface(r, ${m7(-R)}, ${m7(R)}, ${m7(-R)}, ${m7(R)}) n=40 heat=(floor(5 * (atan2(Fi(x, y), Fr(x, y)) + pi) / tau - 1e-9) / 4) colors=red,green,accent`,
      ...marks,
    ].join("\n");
  },
  facts(v) {
    const source = landscapeSource(v);
    const R = num(v, "range");
    const found = zerosAndPoles(complexTree(source), [-R, R], [-R, R]);
    return `Zeros and poles of f(z) = ${source} in |Re z|, |Im z| ≤ ${R} (Newton's method; order = winding number of f round each): ${
      found.length === 0 ? "none" : found.map(singularityText).join("; ")
    }`;
  },
};

// The residue theorem.

const RESIDUE_FUNCTIONS = {
  two_simple_poles: "1 / (z^2 + 1)",
  three_poles: "1 / (z * (z - 1.5) * (z + 1.2i))",
  double_pole: "exp(z) / z^2",
  cotangent: "cos(z) / sin(z)",
  fourth_roots: "1 / (z^4 + 1)",
} as const;

const BOX: [Range, Range] = [
  [-3.3, 3.3],
  [-2.1, 2.1],
];

function residueSource(v: ScenarioValues): string {
  const name = text(v, "function");
  return name === "custom" ? text(v, "f") : RESIDUE_FUNCTIONS[name as keyof typeof RESIDUE_FUNCTIONS];
}

function polesWithResidues(source: string): { at: C; order: number; res: C }[] {
  const tree = complexTree(source);
  const poles = zerosAndPoles(tree, BOX[0], BOX[1]).filter((s) => s.kind === "pole");
  return poles.map((p) => {
    const others = poles.filter((q) => q !== p).map((q) => Math.hypot(q.at[0] - p.at[0], q.at[1] - p.at[1]));
    const rho = Math.min(0.05, ...others.map((d) => d / 3));
    return { at: p.at, order: p.order, res: residue(tree, p.at, rho) };
  });
}

/** The contour's point and velocity at t ∈ [0, 2π] (twice round: [0, 4π]), about (cx, cy) with size r. */
const CONTOURS = {
  circle: { x: "cx + r * cos(t)", y: "cy + r * sin(t)", dx: "-r * sin(t)", dy: "r * cos(t)", turns: 1 },
  ellipse: { x: "cx + 1.4 * r * cos(t)", y: "cy + 0.7 * r * sin(t)", dx: "-1.4 * r * sin(t)", dy: "0.7 * r * cos(t)", turns: 1 },
  twice_round: { x: "cx + r * cos(t)", y: "cy + r * sin(t)", dx: "-r * sin(t)", dy: "r * cos(t)", turns: 2 },
  limacon: {
    x: "cx + r * (0.6 + 0.4 * cos(t)) * cos(t)",
    y: "cy + r * (0.6 + 0.4 * cos(t)) * sin(t)",
    dx: "-r * 0.4 * sin(t) * cos(t) - r * (0.6 + 0.4 * cos(t)) * sin(t)",
    dy: "-r * 0.4 * sin(t) * sin(t) + r * (0.6 + 0.4 * cos(t)) * cos(t)",
    turns: 1,
  },
} as const;

const residueTheorem: Scenario = {
  id: "residue_theorem",
  title: "The residue theorem",
  topic: "complex analysis",
  level: "graduate",
  description:
    "A movable, resizable contour round the poles of f, each labelled with its residue from a small-circle integral; ∮ f dz by the trapezoid rule beside 2πi Σ n(γ, p) Res(f, p) with the winding numbers counted; optionally the Pólya vector field, the conjugate of f.",
  params: [
    choice("function", [...Object.keys(RESIDUE_FUNCTIONS), "custom"], "three_poles", "f(z)"),
    expr("f", "(z + 2) / ((z - 1) * (z^2 + 2))", "f(z), for the custom function, in z"),
    choice("contour", ["circle", "ellipse", "twice_round", "limacon"], "circle", "the closed contour"),
    yesNo("polya", "no", "draw the Pólya vector field, the conjugate of f"),
  ],
  build(v) {
    const source = residueSource(v);
    const tree = complexTree(source);
    const poles = polesWithResidues(source);
    if (poles.length === 0) throw new ScenarioError("f has no poles in view: every closed contour gives 0");
    const shape = CONTOURS[text(v, "contour") as keyof typeof CONTOURS];
    const x: Range = [-3.6, 3.6];
    const y: Range = [-2.4, 2.9];
    const frame: ViewFrame = { x, y, width: 640, height: 471 };
    const N = 360;
    const T = `${2 * shape.turns} * pi`;
    const lines = [
      viewLine(x, y, { size: [640, 471], grid: true }),
      ...complexToFigure(tree, "F"),
      ...(yes(v, "polya") ? ["PV(x, y) = point(Fr(x, y), -Fi(x, y))", "vectorfield(PV, 24) muted opacity=0.6"] : []),
      "cx = slider(0, -3, 3)",
      "cy = slider(0, -2, 2)",
      "r = slider(1.8, 0.2, 3)",
      `X(t) = ${shape.x}`,
      `Y(t) = ${shape.y}`,
      `DX(t) = ${shape.dx}`,
      `DY(t) = ${shape.dy}`,
      `polyline([point(X(${T} * k / 240), Y(${T} * k / 240)) for k in range(0, 241)]) accent thick`,
      `vector(point(X(0), Y(0)), point(X(0) + 0.15 * DX(0), Y(0) + 0.15 * DY(0))) accent thick`,
      "point(cx, cy) drag accent",
      `dt = ${T} / ${N}`,
      `IR = dt * sum([Fr(X(k * dt), Y(k * dt)) * DX(k * dt) - Fi(X(k * dt), Y(k * dt)) * DY(k * dt) for k in range(0, ${N})])`,
      `II = dt * sum([Fr(X(k * dt), Y(k * dt)) * DY(k * dt) + Fi(X(k * dt), Y(k * dt)) * DX(k * dt) for k in range(0, ${N})])`,
      // n(γ, p): the turning of z − p along the contour, counted in whole turns.
      `wn(a, b) = round(sum([atan2((X(k * dt) - a) * (Y((k + 1) * dt) - b) - (Y(k * dt) - b) * (X((k + 1) * dt) - a), (X(k * dt) - a) * (X((k + 1) * dt) - a) + (Y(k * dt) - b) * (Y((k + 1) * dt) - b)) for k in range(0, ${N})]) / tau)`,
    ];
    poles.forEach((p, k) => {
      lines.push(
        `n${k} = wn(${m7(p.at[0])}, ${m7(p.at[1])})`,
        `point(${m7(p.at[0])}, ${m7(p.at[1])}) red label=${quoted(`Res ${complexText(p.res[0], p.res[1], 4)}`)}`,
      );
    });
    const sumRe = poles.map((p, k) => `n${k} * ${m7(p.res[0])}`).join(" + ");
    const sumIm = poles.map((p, k) => `n${k} * ${m7(p.res[1])}`).join(" + ");
    lines.push(
      `SR = -2 * pi * (${sumIm})`,
      `SI = 2 * pi * (${sumRe})`,
      ...captions(
        [
          { text: "$\\oint f\\,dz = #{IR:4} + #{II:4}\\,i$" },
          { text: "$2\\pi i \\sum n(\\gamma, p)\\,\\mathrm{Res}(f, p) = #{SR:4} + #{SI:4}\\,i$" },
        ],
        frame,
      ),
    );
    return lines.join("\n");
  },
  facts(v) {
    const source = residueSource(v);
    const poles = polesWithResidues(source);
    return poles.length === 0
      ? `f(z) = ${source} has no poles in |Re z| ≤ 3.3, |Im z| ≤ 2.1.`
      : `Poles of f(z) = ${source} in |Re z| ≤ 3.3, |Im z| ≤ 2.1: ${poles
          .map((p) => `order ${p.order} at ${complexText(p.at[0], p.at[1])}, residue ${complexText(p.res[0], p.res[1])}`)
          .join("; ")}`;
  },
};

export const COMPLEX_SCENARIOS: readonly Scenario[] = [complexMapping, complexLandscape, residueTheorem];
