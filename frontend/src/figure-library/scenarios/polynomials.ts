/**
 * Polynomials by what characterises them: roots, coefficients, vertex form,
 * the depressed cubic and the classical families; every complex root by
 * Aberth's iteration, turning points and inflections from the derivatives.
 */
import { autoYRange, captions, m7, numberList, viewLine, type CaptionRow, type Range } from "../build-kit";
import { ScenarioError, choice, integer, list, num, number, text, type Scenario, type ScenarioValues } from "../scenario";

type Poly = number[]; // coefficients, lowest power first

const mul = (p: Poly, q: Poly): Poly => {
  const out = new Array<number>(p.length + q.length - 1).fill(0);
  p.forEach((a, i) => q.forEach((b, j) => (out[i + j]! += a * b)));
  return out;
};
const add = (p: Poly, q: Poly): Poly => Array.from({ length: Math.max(p.length, q.length) }, (_, i) => (p[i] ?? 0) + (q[i] ?? 0));
const scale = (p: Poly, k: number): Poly => p.map((a) => a * k);
const derivative = (p: Poly): Poly => (p.length <= 1 ? [0] : p.slice(1).map((a, i) => a * (i + 1)));
const evaluate = (p: Poly, x: number) => p.reduceRight((s, a) => s * x + a, 0);

function trim(p: Poly): Poly {
  const q = [...p];
  while (q.length > 1 && q[q.length - 1] === 0) q.pop();
  return q;
}

/** A classical family of degree n by its three-term recurrence. */
function family(kind: string, n: number, k: number): Poly {
  if (kind === "bernstein") {
    const j = Math.min(k, n);
    let p: Poly = [binomial(n, j)];
    for (let i = 0; i < j; i++) p = mul(p, [0, 1]);
    for (let i = 0; i < n - j; i++) p = mul(p, [1, -1]);
    return p;
  }
  let prev: Poly = [1];
  let cur: Poly =
    kind === "chebyshev" ? [0, 1] : kind === "legendre" ? [0, 1] : kind === "hermite" ? [0, 2] : [1, -1];
  if (n === 0) return prev;
  for (let m = 1; m < n; m++) {
    let next: Poly;
    switch (kind) {
      case "chebyshev":
        next = add(scale(mul([0, 2], cur), 1), scale(prev, -1));
        break;
      case "legendre":
        next = scale(add(scale(mul([0, 1], cur), 2 * m + 1), scale(prev, -m)), 1 / (m + 1));
        break;
      case "hermite":
        next = add(mul([0, 2], cur), scale(prev, -2 * m));
        break;
      default:
        // Laguerre: (m + 1) L_{m+1} = (2m + 1 − x) L_m − m L_{m−1}.
        next = scale(add(mul([2 * m + 1, -1], cur), scale(prev, -m)), 1 / (m + 1));
    }
    [prev, cur] = [cur, next];
  }
  return cur;
}

function binomial(n: number, k: number): number {
  let r = 1;
  for (let i = 1; i <= k; i++) r = (r * (n - k + i)) / i;
  return Math.round(r);
}

type C = [number, number];

/** Every complex root of p (degree ≥ 1) by Aberth's simultaneous iteration. */
export function aberth(p: Poly): C[] {
  const q = trim(p);
  const n = q.length - 1;
  if (n < 1) return [];
  const lead = q[n]!;
  const a = q.map((c) => c / lead);
  const bound = 1 + Math.max(...a.slice(0, n).map(Math.abs));
  let z: C[] = Array.from({ length: n }, (_, i) => {
    const t = (2 * Math.PI * i) / n + 0.4;
    return [0.5 * bound * Math.cos(t), 0.5 * bound * Math.sin(t)];
  });
  const da = derivative(a);
  const ev = (c: Poly, [x, y]: C): C => c.reduceRight<C>(([sr, si], co) => [sr * x - si * y + co, sr * y + si * x], [0, 0]);
  const div = ([a1, b1]: C, [a2, b2]: C): C => {
    const d = a2 * a2 + b2 * b2;
    return [(a1 * a2 + b1 * b2) / d, (b1 * a2 - a1 * b2) / d];
  };
  for (let iter = 0; iter < 800; iter++) {
    let biggest = 0;
    const next = z.map((zi, i) => {
      const ratio = div(ev(a, zi), ev(da, zi));
      let [sr, si] = [0, 0];
      z.forEach((zj, j) => {
        if (j === i) return;
        const [r, s] = div([1, 0], [zi[0] - zj[0], zi[1] - zj[1]]);
        sr += r;
        si += s;
      });
      // w = ratio / (1 − ratio · Σ 1/(zᵢ − zⱼ))
      const den: C = [1 - (ratio[0] * sr - ratio[1] * si), -(ratio[0] * si + ratio[1] * sr)];
      const w = div(ratio, den);
      if (!Number.isFinite(w[0]) || !Number.isFinite(w[1])) return zi;
      biggest = Math.max(biggest, Math.hypot(...w) / (1 + Math.hypot(...zi)));
      return [zi[0] - w[0], zi[1] - w[1]] as C;
    });
    z = next;
    if (biggest < 1e-15) break;
  }
  return z;
}

/** Roots grouped by multiplicity (near roots merged, their mean kept), real ones first by size. */
export function groupedRoots(p: Poly): { re: number; im: number; multiplicity: number }[] {
  const roots = aberth(p);
  const groups: { re: number; im: number; multiplicity: number }[] = [];
  const used = new Array<boolean>(roots.length).fill(false);
  roots.forEach((r, i) => {
    if (used[i]) return;
    const members = [r];
    used[i] = true;
    roots.forEach((s, j) => {
      if (!used[j] && Math.hypot(s[0] - r[0], s[1] - r[1]) < 2e-3 * (1 + Math.hypot(...r))) {
        used[j] = true;
        members.push(s);
      }
    });
    const re = members.reduce((t, m) => t + m[0], 0) / members.length;
    const im = members.reduce((t, m) => t + m[1], 0) / members.length;
    groups.push({ re, im: Math.abs(im) < 1e-7 * (1 + Math.abs(re)) ? 0 : im, multiplicity: members.length });
  });
  return groups.sort((a, b) => (a.im === 0 ? 0 : 1) - (b.im === 0 ? 0 : 1) || a.re - b.re || a.im - b.im);
}

/** Real points where q changes sign (the roots of q of odd multiplicity). */
function signChanges(q: Poly): number[] {
  if (trim(q).length <= 1) return [];
  return groupedRoots(q)
    .filter((r) => r.im === 0 && r.multiplicity % 2 === 1)
    .map((r) => r.re);
}

interface Built {
  readonly p: Poly;
  readonly name: string;
  readonly tex: string;
  readonly view?: Range;
}

const KINDS = ["roots", "coefficients", "quadratic", "cubic", "chebyshev", "legendre", "hermite", "laguerre", "bernstein"] as const;

function polynomialOf(v: ScenarioValues): Built {
  const kind = text(v, "kind");
  const n = num(v, "n");
  const f6 = (x: number) => String(Number(x.toPrecision(6)));
  switch (kind) {
    case "roots": {
      const roots = numberList("roots", text(v, "roots"), { max: 10, example: "-2 1 1 3" });
      const lead = num(v, "lead");
      if (lead === 0) throw new ScenarioError("the leading coefficient must not be 0");
      const p = roots.reduce<Poly>((acc, r) => mul(acc, [-r, 1]), [lead]);
      return { p, name: "from its roots", tex: `${f6(lead)}${roots.map((r) => `(x ${r < 0 ? "+" : "-"} ${f6(Math.abs(r))})`).join("")}` };
    }
    case "coefficients": {
      const cs = numberList("coefficients", text(v, "coefficients"), { max: 11, example: "1 0 -4 1" });
      if (cs[0] === 0 && cs.length > 1) throw new ScenarioError("the leading coefficient must not be 0");
      return { p: [...cs].reverse(), name: "from its coefficients", tex: "" };
    }
    case "quadratic": {
      const a = num(v, "a");
      if (a === 0) throw new ScenarioError("a must not be 0 for a quadratic");
      const [h, k] = [num(v, "h"), num(v, "k")];
      return { p: add(scale(mul([-h, 1], [-h, 1]), a), [k]), name: "a quadratic in vertex form", tex: `${f6(a)}(x ${h < 0 ? "+" : "-"} ${f6(Math.abs(h))})^2 ${k < 0 ? "-" : "+"} ${f6(Math.abs(k))}` };
    }
    case "cubic": {
      const [p, q] = [num(v, "p"), num(v, "q")];
      return { p: [q, p, 0, 1], name: "the depressed cubic", tex: `x^3 ${p < 0 ? "-" : "+"} ${f6(Math.abs(p))}x ${q < 0 ? "-" : "+"} ${f6(Math.abs(q))}` };
    }
    default: {
      const k = Math.min(num(v, "index"), n);
      const p = family(kind, n, k);
      const names: Record<string, [string, string, Range]> = {
        chebyshev: [`the Chebyshev polynomial T_${n}`, `T_{${n}}(x)`, [-1.2, 1.2]],
        legendre: [`the Legendre polynomial P_${n}`, `P_{${n}}(x)`, [-1.2, 1.2]],
        hermite: [`the Hermite polynomial H_${n}`, `H_{${n}}(x)`, [-Math.sqrt(2 * n + 1) - 0.8, Math.sqrt(2 * n + 1) + 0.8]],
        laguerre: [`the Laguerre polynomial L_${n}`, `L_{${n}}(x)`, [-1, 4 * n + 4]],
        bernstein: [`the Bernstein polynomial b_${k},${n}`, `b_{${k},${n}}(x)`, [-0.15, 1.15]],
      };
      const [name, tex, view] = names[kind]!;
      return { p, name, tex, view };
    }
  }
}

/** The polynomial in powers of x, for the figure and the facts. */
function expanded(p: Poly): string {
  const terms: string[] = [];
  for (let i = p.length - 1; i >= 0; i--) {
    const c = p[i]!;
    if (c === 0) continue;
    const power = i === 0 ? "" : i === 1 ? " x" : ` x^${i}`;
    terms.push(`${terms.length === 0 ? (c < 0 ? "-" : "") : c < 0 ? " - " : " + "}${m7(Math.abs(c))}${power}`);
  }
  return terms.length === 0 ? "0" : terms.join("");
}

/** The discriminant up to degree 3, from the coefficients as given. */
function discriminant(p: Poly): number | undefined {
  const q = trim(p);
  if (q.length === 3) {
    const [c, b, a] = q as [number, number, number];
    return b * b - 4 * a * c;
  }
  if (q.length === 4) {
    const [d, c, b, a] = q as [number, number, number, number];
    return 18 * a * b * c * d - 4 * b ** 3 * d + b * b * c * c - 4 * a * c ** 3 - 27 * a * a * d * d;
  }
  return undefined;
}

const short = (x: number) => String(Number(x.toPrecision(6)));

export const polynomialShapes: Scenario = {
  id: "polynomial_shapes",
  title: "Polynomials by what characterises them",
  topic: "algebra",
  level: "school",
  description:
    "A polynomial made from its roots and their multiplicities, from its coefficients, in vertex form, as a depressed cubic or from a classical family (Chebyshev, Legendre, Hermite, Laguerre, Bernstein), drawn with its real roots, turning points and inflections; all complex roots are found by Aberth's iteration and grouped by multiplicity, and the discriminant is computed exactly up to degree 3.",
  params: [
    choice("kind", KINDS, "roots", "what the polynomial is made from"),
    list("roots", "-2 1 1 3", "roots: its real roots, one repeated for each time it is a root (at most 10)"),
    number("lead", 0.25, "roots: the leading coefficient"),
    list("coefficients", "1 0 -4 1", "coefficients: aₙ … a₁ a₀, the highest power first (at most 11)"),
    number("a", 1, "quadratic: the leading coefficient of a(x − h)² + k"),
    number("h", 1, "quadratic: the vertex’s x"),
    number("k", -2, "quadratic: the vertex’s y"),
    integer("index", 2, "bernstein: the index k of b_{k,n} (at most n)", 0, 10),
    number("p", -3, "cubic: p in x³ + px + q", -6, 6),
    number("q", 1, "cubic: q in x³ + px + q", -6, 6),
    integer("n", 4, "a family: the degree", 0, 10),
    choice("marks", ["all", "roots", "none"], "all", "mark the roots, turning points and inflections, the roots only, or nothing"),
  ],
  build(v) {
    const { p, name, tex, view } = polynomialOf(v);
    const roots = trim(p).length > 1 ? groupedRoots(p) : [];
    const real = roots.filter((r) => r.im === 0).map((r) => r.re);
    const turning = signChanges(derivative(p));
    const inflections = signChanges(derivative(derivative(p)));
    let x: Range;
    if (view) x = view;
    else {
      const spots = [...real, ...turning, ...inflections];
      const lo = Math.min(-1, ...spots);
      const hi = Math.max(1, ...spots);
      const pad = 0.25 * (hi - lo) + 0.5;
      x = [lo - pad, hi + pad];
    }
    const f = (t: number) => evaluate(p, t);
    const y = autoYRange(f, x[0], x[1]);
    const lines = [viewLine(x, y, { grid: true }), `f(x) = ${expanded(p)}`, "graph f accent thick"];
    const marks = text(v, "marks");
    if (marks !== "none") for (const r of real) lines.push(`point(${m7(r)}, 0) red size=5`);
    if (marks === "all") {
      for (const t of turning) lines.push(`point(${m7(t)}, f(${m7(t)})) green size=5`);
      for (const t of inflections) lines.push(`point(${m7(t)}, f(${m7(t)})) purple size=5`);
    }
    const disc = discriminant(p);
    const rows: CaptionRow[] = [{ text: tex ? `$${tex}$` : name }];
    rows.push({ text: `${real.length} real root${real.length === 1 ? "" : "s"}, ${roots.filter((r) => r.im !== 0).length} complex${disc === undefined ? "" : `; discriminant $${short(disc)}$`}`, colour: "red" });
    if (marks === "all") rows.push({ text: `${turning.length} turning, ${inflections.length} inflection points` });
    lines.push(...captions(rows, { x, y, width: 640, height: 400 }));
    return lines.join("\n");
  },
  facts(v) {
    const { p, name, tex } = polynomialOf(v);
    const roots = trim(p).length > 1 ? groupedRoots(p) : [];
    const fmt = (x: number) => x.toPrecision(8).replace(/\.?0+$/, "");
    const realText = roots.filter((r) => r.im === 0).map((r) => `${fmt(r.re)}${r.multiplicity > 1 ? ` (multiplicity ${r.multiplicity})` : ""}`);
    const complexText = roots.filter((r) => r.im > 0).map((r) => `${fmt(r.re)} ± ${fmt(r.im)}i${r.multiplicity > 1 ? ` (multiplicity ${r.multiplicity})` : ""}`);
    const turning = signChanges(derivative(p)).map((t) => `(${fmt(t)}, ${fmt(evaluate(p, t))})`);
    const inflections = signChanges(derivative(derivative(p))).map((t) => `(${fmt(t)}, ${fmt(evaluate(p, t))})`);
    const disc = discriminant(p);
    return [
      `${name[0]!.toUpperCase()}${name.slice(1)}${tex ? `: ${tex}` : ""}.`,
      `Expanded: ${expanded(p)}.`,
      `Real roots: ${realText.length ? realText.join(", ") : "none"}; complex roots: ${complexText.length ? complexText.join(", ") : "none"}.`,
      `Turning points (P′ = 0 with a change of sign): ${turning.length ? turning.join(", ") : "none"}.`,
      `Inflection points (P″ changes sign): ${inflections.length ? inflections.join(", ") : "none"}.`,
      ...(disc === undefined ? [] : [`Discriminant: ${short(disc)}.`]),
    ].join("\n");
  },
};
