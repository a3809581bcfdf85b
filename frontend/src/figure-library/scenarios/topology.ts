/**
 * Topology: a torus glued from a square, gluing diagrams, the Möbius strip's
 * normal, homotopies of loops, torus knots, knot diagrams, level sets through
 * a saddle, Morse theory on a torus and a covering space with its lifts.
 */
import { captions, m6, m7, roomyView, spaceView, viewLine, type CaptionRow, type Range } from "../build-kit";
import { spaceCaptions } from "./space-captions";
import { numericFunction } from "../numeric";
import { ScenarioError, choice, expr, integer, num, number, seconds, text, yes, yesNo, type Scenario, type ScenarioValues } from "../scenario";
import { knotDiagrams } from "./knots";

const spaceFrame = (x: Range, y: Range) => ({ x, y, width: 640, height: 400, axes: false });

const torusFromSquare: Scenario = {
  id: "torus_from_square",
  title: "A torus glued from a square",
  topic: "topology",
  level: "undergraduate",
  description:
    "A square rolled into a cylinder, so that its red edges meet, and the cylinder bent round into a torus, so that its green edges meet; the two gluings play one after the other and back.",
  params: [
    number("R", 1.2, "the radius of the torus's big circle", 0.5, 3),
    number("r", 0.5, "the radius of its tube", 0.1, 1),
    number("seconds", 8, "how long one way takes", 2, 30),
  ],
  build(v) {
    const [R, r] = [num(v, "R"), num(v, "r")];
    const W = Math.PI * Math.max(R, r) + r;
    return [
      spaceView([-W, W], [-W, W], [-1.5 * Math.max(r, 0.5), 1.5 * Math.max(r, 0.5)], "camera(0.6, 0.55)"),
      `t = param(0, 1) animate ${m7(num(v, "seconds"))}s bounce`,
      "b = ease(phase(t, 0.05, 0.45))",
      "c = ease(phase(t, 0.55, 0.95))",
      `R = ${m7(R)}`,
      `r = ${m7(r)}`,
      // The cross-section rolls up by b; the axis bends round by c.
      "Yc(w) = cond(b < 0.001, r w, r / b * sin(b w))",
      "Zc(w) = cond(b < 0.001, 0, r / b * (1 - cos(b w)) - r b)",
      "Ax(u) = cond(c < 0.001, R u, R / c * sin(c u))",
      "Ay(u) = cond(c < 0.001, 0, R / c * (1 - cos(c u)) - R c)",
      "S(u, w) = point(Ax(u) - sin(c u) * Yc(w), Ay(u) + cos(c u) * Yc(w), Zc(w))",
      "surface(S, -pi, pi, -pi, pi) n=24x12 heat=(u / tau + 0.5) colors=accent,secondary opacity=0.8",
      "er(u) = S(u, pi)",
      "er2(u) = S(u, -pi)",
      "eg(w) = S(pi, w)",
      "eg2(w) = S(-pi, w)",
      "graph(er, -pi, pi) n=48 red thick",
      "graph(er2, -pi, pi) n=48 red thick",
      "graph(eg, -pi, pi) n=48 green thick",
      "graph(eg2, -pi, pi) n=48 green thick",
      ...spaceCaptions([{ text: "red edges meet first (a cylinder), then green ones (a torus)" }], spaceFrame([-W, W], [-W, W])),
    ].join("\n");
  },
};

// Gluing diagrams.

interface Gluing {
  /** Edges as corner pairs (0 bottom left, 1 bottom right, 2 top right, 3 top left), in the arrow's direction, with chevrons and colour. */
  readonly edges: [number, number, number, string][];
  /** The class of each corner once glued. */
  readonly corners: [number, number, number, number];
  readonly name: string;
}

const GLUINGS: Record<string, Gluing> = {
  torus: { edges: [[0, 1, 1, "accent"], [3, 2, 1, "accent"], [0, 3, 2, "red"], [1, 2, 2, "red"]], corners: [0, 0, 0, 0], name: "a torus: $aba^{-1}b^{-1}$" },
  klein: { edges: [[0, 1, 1, "accent"], [3, 2, 1, "accent"], [0, 3, 2, "red"], [2, 1, 2, "red"]], corners: [0, 0, 0, 0], name: "a Klein bottle: $abab^{-1}$" },
  projective: { edges: [[0, 1, 1, "accent"], [2, 3, 1, "accent"], [1, 2, 2, "red"], [3, 0, 2, "red"]], corners: [0, 1, 0, 1], name: "the projective plane: $abab$" },
  sphere: { edges: [[0, 1, 1, "accent"], [0, 3, 1, "accent"], [1, 2, 2, "red"], [3, 2, 2, "red"]], corners: [0, 1, 2, 1], name: "a sphere: $aa^{-1}bb^{-1}$" },
};

const fundamentalPolygon: Scenario = {
  id: "fundamental_polygon",
  title: "Surfaces from a square: gluing diagrams",
  topic: "topology",
  level: "undergraduate",
  description:
    "A square whose edges are glued as their arrows say, into a torus, a Klein bottle, a projective plane or a sphere; corners that become one point share a colour, and V − E + F is counted from the gluing.",
  params: [choice("surface", Object.keys(GLUINGS), "torus", "which gluing")],
  build(v) {
    const g = GLUINGS[text(v, "surface")]!;
    const corner: [number, number][] = [[-2, -2], [2, -2], [2, 2], [-2, 2]];
    const x: Range = [-3.2, 3.2];
    const y: Range = [-2.8, 3.9];
    const height = Math.round((640 * (y[1] - y[0])) / (x[1] - x[0]));
    const lines = [viewLine(x, y, { size: [640, height], noaxes: true }), "polygon(point(-2, -2), point(2, -2), point(2, 2), point(-2, 2)) muted fill=accent opacity=0.15"];
    for (const [a, b, k, colour] of g.edges) {
      lines.push(`glue(point(${corner[a]![0]}, ${corner[a]![1]}), point(${corner[b]![0]}, ${corner[b]![1]}), ${k}) ${colour} thick`);
    }
    const palette = ["orange", "green", "purple", "secondary"];
    corner.forEach(([cx, cy], i) => lines.push(`point(${cx}, ${cy}) ${palette[g.corners[i]!]} size=8`));
    const V = new Set(g.corners).size;
    lines.push(...captions([{ text: g.name }, { text: `$V - E + F = ${V} - 2 + 1 = ${V - 1}$` }], { x, y, width: 640, height, axes: false }));
    return lines.join("\n");
  },
};

const mobiusNormal: Scenario = {
  id: "mobius_normal",
  title: "The Möbius strip is not orientable",
  topic: "topology",
  level: "undergraduate",
  description:
    "A unit normal carried once round the centre line of a band with k half-twists: it comes back reversed when k is odd (a Möbius strip, not orientable) and unchanged when k is even.",
  params: [integer("twists", 1, "half-twists k", 0, 5), number("width", 0.4, "half the width of the band", 0.1, 0.8)],
  build(v) {
    const k = num(v, "twists");
    const w = num(v, "width");
    return [
      spaceView([-2.9, 2.9], [-2.9, 2.9], [-1.2, 1.2], "camera(0.7, 0.6)"),
      `k = ${k}`,
      // The band's direction across turns by k half-turns about the tangent as the centre line goes round.
      "D(u) = point(cos(k u / 2) cos(u), cos(k u / 2) sin(u), sin(k u / 2))",
      "Nv(u) = point(-sin(k u / 2) cos(u), -sin(k u / 2) sin(u), cos(k u / 2))",
      `band(u, s) = point(2 cos(u), 2 sin(u), 0) + D(u) * (s * ${m7(w)})`,
      "surface(band, 0, tau, -1, 1) n=64x3 heat=(u / tau) colors=accent,secondary opacity=0.85",
      "t = param(0, 1) animate 8s loop",
      "P = point(2 cos(tau t), 2 sin(tau t), 0) ink",
      "vector(P, P + Nv(tau t) * 0.8) red thick",
      "vector(point(2, 0, 0), point(2, 0, 0) + Nv(0) * 0.8) muted dashed",
      ...spaceCaptions([{ text: `${k} half-twist${k === 1 ? "" : "s"}: after one turn the normal is ${k % 2 === 1 ? "reversed" : "unchanged"}` }], spaceFrame([-2.9, 2.9], [-2.9, 2.9])),
    ].join("\n");
  },
};

const homotopyLoops: Scenario = {
  id: "homotopy_loops",
  title: "A homotopy of loops, and a hole",
  topic: "topology",
  level: "graduate",
  description:
    "The straight-line homotopy (1 − s)γ₀ + sγ₁ between two loops, with the winding number about the hole computed in the figure by adding up small turns as s runs; where it jumps, the deformation passed through the hole.",
  params: [
    expr("x0", "cos(t)", "γ0: x(t), t from 0 to 2π"),
    expr("y0", "sin(t)", "γ0: y(t)"),
    expr("x1", "2.3 + 0.6 cos(t)", "γ1: x(t)"),
    expr("y1", "0.6 sin(t)", "γ1: y(t)"),
    number("hx", 0, "the hole: x"),
    number("hy", 0, "the hole: y"),
  ],
  build(v) {
    const fs = ["x0", "y0", "x1", "y1"].map((n) => numericFunction(text(v, n), ["t"]));
    const xs: number[] = [];
    const ys: number[] = [];
    for (let i = 0; i <= 240; i++) {
      const t = (2 * Math.PI * i) / 240;
      xs.push(fs[0]!(t), fs[2]!(t));
      ys.push(fs[1]!(t), fs[3]!(t));
    }
    if (![...xs, ...ys].every(Number.isFinite)) throw new ScenarioError("the loops must give numbers x(t), y(t) for t from 0 to 2π");
    const [hx, hy] = [num(v, "hx"), num(v, "hy")];
    const view = roomyView([Math.min(...xs, hx) - 0.3, Math.max(...xs, hx) + 0.3], [Math.min(...ys, hy) - 0.3, Math.max(...ys, hy) + 0.3], 2);
    return [
      viewLine(view.x, view.y, { size: [640, view.height] }),
      `g0x(t) = ${text(v, "x0")}`,
      `g0y(t) = ${text(v, "y0")}`,
      `g1x(t) = ${text(v, "x1")}`,
      `g1y(t) = ${text(v, "y1")}`,
      "s = param(0, 1) animate 8s bounce",
      "Hx(t) = (1 - s) g0x(t) + s g1x(t)",
      "Hy(t) = (1 - s) g0y(t) + s g1y(t)",
      "G0(t) = point(g0x(t), g0y(t))",
      "G1(t) = point(g1x(t), g1y(t))",
      "H(t) = point(Hx(t), Hy(t))",
      "graph(G0, 0, tau) muted dashed",
      "graph(G1, 0, tau) muted dashed",
      "graph(H, 0, tau) n=240 accent thick",
      `hole = point(${m7(hx)}, ${m7(hy)}) red size=6`,
      // The winding number: small turns of H(t) − hole added up over 240 steps.
      `ang(t) = atan2(Hy(t) - ${m7(hy)}, Hx(t) - ${m7(hx)})`,
      "wind = round(sum([mod(ang(tau * (k + 1) / 240) - ang(tau * k / 240) + pi, tau) - pi for k in range(0, 240)]) / tau)",
      ...captions([{ text: "$s = #{s:2}$: winding number about the hole $#{wind:0}$" }, { text: "$H_s = (1 - s)\\gamma_0 + s\\gamma_1$", colour: "accent" }], { x: view.x, y: view.y, width: 640, height: view.height }),
    ].join("\n");
  },
};

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

const torusKnot: Scenario = {
  id: "torus_knot",
  title: "A torus knot as a tube",
  topic: "topology",
  level: "graduate",
  description:
    "The (p, q) torus knot, p turns around the axis and q through the hole, drawn as a tube carried by rotation-minimising frames; (2, 3) is the trefoil; when p and q share a factor d it is a torus link of d components, each drawn.",
  params: [
    integer("p", 2, "turns around the axis", 1, 9),
    integer("q", 3, "turns through the hole", 1, 9),
    number("radius", 0.22, "the tube's radius", 0.05, 0.5),
    yesNo("torus", "yes", "show the torus it lies on"),
  ],
  build(v) {
    const [p, q] = [num(v, "p"), num(v, "q")];
    const d = gcd(p, q);
    const [pd, qd] = [p / d, q / d];
    const colours = ["accent", "secondary", "green", "orange", "purple", "red", "teal", "ink", "muted"];
    // The samples are shared among the components, so that a link of many stays within a frame's shapes.
    const samples = Math.max(60, Math.round(Math.min(400, 60 * Math.max(p, q)) / d));
    const lines = [spaceView([-3.3, 3.3], [-3.3, 3.3], [-1.4, 1.4], "camera(0.6, 0.7)")];
    if (yes(v, "torus")) lines.push("tor(u, w) = point((2 + cos(w)) cos(u), (2 + cos(w)) sin(u), sin(w))", "surface(tor, 0, tau, 0, tau) n=40x16 muted opacity=0.18");
    for (let k = 0; k < d; k++) {
      const a = `(${qd} * t - ${m6((2 * Math.PI * k) / (d * pd))})`;
      lines.push(`c${k}(t) = point((2 + cos${a}) cos(${pd} * t), (2 + cos${a}) sin(${pd} * t), -sin${a})`, `tube(c${k}, 0, tau, ${m7(num(v, "radius"))}) n=${samples}x10 ${colours[k % colours.length]}`);
    }
    const name = p === 2 && q === 3 ? "the trefoil" : d > 1 ? `a torus link of ${d} components` : p === 1 || q === 1 ? "an unknot" : "a torus knot";
    lines.push(...spaceCaptions([{ text: `$(${p}, ${q})$: ${name}` }], spaceFrame([-3.3, 3.3], [-3.3, 3.3])));
    return lines.join("\n");
  },
};

const levelSets: Scenario = {
  id: "level_sets",
  title: "Level sets through a saddle",
  topic: "topology",
  level: "undergraduate",
  description:
    "Level sets F(x, y) = c of the double well x⁴ − 2x² + y² as c rises: two curves round the minima grow and join at the saddle (c = 0) into one; the level is a slider between the lowest and highest levels.",
  params: [expr("F", "x^4 - 2x^2 + y^2", "F(x, y)"), number("c", -0.4, "the level at the start"), number("lo", -1, "the lowest level"), number("hi", 1.5, "the highest level")],
  build(v) {
    let [lo, hi] = [num(v, "lo"), num(v, "hi")];
    if (lo > hi) [lo, hi] = [hi, lo];
    if (lo === hi) hi = lo + 1;
    const c = Math.min(hi, Math.max(lo, num(v, "c")));
    const x: Range = [-2, 2];
    const y: Range = [-1.6, 2];
    const height = Math.round((640 * (y[1] - y[0])) / (x[1] - x[0]));
    const levels = Array.from({ length: 6 }, (_, i) => lo + ((hi - lo) * i) / 5);
    return [
      viewLine(x, y, { size: [640, height], grid: true }),
      `F(x, y) = ${text(v, "F")}`,
      `c = slider(${m7(c)}, ${m7(lo)}, ${m7(hi)})`,
      ...levels.map((l) => `implicit(F, ${m6(l)}) muted thin n=64`),
      "implicit(F, c) accent thick n=120",
      ...captions([{ text: "level $F(x, y) = #{c:3}$" }], { x, y, width: 640, height }),
    ].join("\n");
  },
};

const morseTorus: Scenario = {
  id: "morse_torus",
  title: "Sublevel sets of a torus (Morse theory)",
  topic: "topology",
  level: "graduate",
  description:
    "The part of an upright torus below height c as c rises: it changes only at the four critical heights −(R + r), −(R − r), R − r and R + r, from a disc to a cylinder, a torus with a hole and the whole torus.",
  params: [number("R", 2, "the radius of the big circle", 0.5, 4), number("r", 0.8, "the radius of the tube", 0.1, 2)],
  build(v) {
    const [R, r] = [num(v, "R"), num(v, "r")];
    const top = R + r;
    const crit = [-(R + r), -Math.abs(R - r), Math.abs(R - r), R + r];
    return [
      spaceView([-top - 0.3, top + 0.3], [-r - 0.5, r + 0.5], [-top - 0.3, top + 0.3], "camera(1.25, 0.25)"),
      `c = slider(${m7(-0.3 * top)}, ${m7(-top - 0.1)}, ${m7(top + 0.1)}) animate 16s bounce`,
      `tor(u, w) = point((${m7(R)} + ${m7(r)} cos(w)) cos(u), ${m7(r)} sin(w), (${m7(R)} + ${m7(r)} cos(w)) sin(u))`,
      "surface(tor, 0, tau, 0, tau) n=28x14 where=(z <= c) heat=(clamp((z + " + m7(top) + ") / " + m7(2 * top) + ", 0, 1)) colors=accent,secondary opacity=1",
      ...crit.map((h) => `point(0, 0, ${m6(h)}) red size=5`),
      ...spaceCaptions(
        [
          [
            { text: "$c = #{c:3}$: empty", when: `c < ${m6(crit[0]!)}` },
            { text: "$c = #{c:3}$: a disc", when: `c >= ${m6(crit[0]!)} && c < ${m6(crit[1]!)}` },
            { text: "$c = #{c:3}$: a cylinder", when: `c >= ${m6(crit[1]!)} && c < ${m6(crit[2]!)}` },
            { text: "$c = #{c:3}$: a torus with a hole", when: `c >= ${m6(crit[2]!)} && c < ${m6(crit[3]!)}` },
            { text: "$c = #{c:3}$: the whole torus", when: `c >= ${m6(crit[3]!)}` },
          ],
          { text: `critical heights ${crit.map((h) => m6(Number(h.toFixed(3)))).join(", ")}`, colour: "red" },
        ],
        spaceFrame([-top - 0.3, top + 0.3], [-r - 0.5, r + 0.5]),
      ),
    ].join("\n");
  },
};

// A covering space.

const PATHS: Record<string, { x: string; y: string } | undefined> = {
  once: { x: "cos(tau s)", y: "sin(tau s)" },
  twice: { x: "(1 + 0.3 cos(tau s)) cos(2 tau s)", y: "(1 + 0.3 cos(tau s)) sin(2 tau s)" },
  minus_once: { x: "cos(tau s)", y: "-sin(tau s)" },
  back_and_forth: { x: "cos(tau cond(s < 0.5, 2 s, 2 - 2 s))", y: "(1 + 0.2 sin(tau s)) sin(tau cond(s < 0.5, 2 s, 2 - 2 s))" },
  small_loop: { x: "1.5 + 0.5 cos(tau s)", y: "0.5 sin(tau s)" },
  inner_loop: { x: "0.8 (cos(2 tau s) + 0.6 cos(tau s))", y: "0.8 (sin(2 tau s) + 0.6 sin(tau s))" },
  custom: undefined,
};

/** The path's samples and the lift's levels: the angle found by adding up small turns, in turns. */
export function liftOf(v: ScenarioValues): { pts: [number, number][]; turns: number[] } {
  const chosen = PATHS[text(v, "loop")] ?? { x: text(v, "x"), y: text(v, "y") };
  const X = numericFunction(chosen.x, ["s"]);
  const Y = numericFunction(chosen.y, ["s"]);
  const pts: [number, number][] = [];
  for (let i = 0; i <= 400; i++) {
    const p: [number, number] = [X(i / 400), Y(i / 400)];
    if (!p.every(Number.isFinite)) throw new ScenarioError("the path must give numbers x(s), y(s) for s from 0 to 1");
    if (Math.hypot(...p) < 1e-9) throw new ScenarioError("the path passes through the origin, where it has no direction on the circle");
    pts.push(p);
  }
  const turns = [Math.atan2(pts[0]![1], pts[0]![0]) / (2 * Math.PI)];
  for (let i = 1; i < pts.length; i++) {
    let d = Math.atan2(pts[i]![1], pts[i]![0]) - Math.atan2(pts[i - 1]![1], pts[i - 1]![0]);
    d = ((((d + Math.PI) % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI)) - Math.PI;
    turns.push(turns[i - 1]! + d / (2 * Math.PI));
  }
  return { pts, turns };
}

const coveringSpace: Scenario = {
  id: "covering_space",
  title: "A covering space: the helix over the circle, and lifts of paths",
  topic: "topology",
  level: "graduate",
  description:
    "A loop in the punctured plane pushed onto the circle and lifted to the helix ℝ → S¹ from a chosen level, the lift found by adding up small turns: it ends as many levels higher as the loop's degree; or the n-fold cover z ↦ zⁿ of the circle, where the lift ends d sheets on, mod n.",
  params: [
    choice("cover", ["helix", "n_fold"], "helix", "the helix ℝ → S¹ (the universal cover), or the circle covering itself n times"),
    integer("sheets", 3, "n, for the n-fold cover", 2, 6),
    choice("loop", Object.keys(PATHS), "twice", "the path below: once or twice round, backwards, round and back, a loop beside the origin (degree 0), a curve with an inner loop round the origin (degree 2), or your own"),
    expr("x", "cos(tau s) + 0.5 cos(3 tau s)", "a custom path: x(s), s from 0 to 1 (it must miss the origin)"),
    expr("y", "sin(tau s) - 0.5 sin(3 tau s)", "a custom path: y(s)"),
    integer("start", 0, "where the lift starts: the level of the helix (or the sheet) over the path's first point", -1, 1),
    seconds(10, "mathematics", "how long the point takes along the path"),
  ],
  build(v) {
    const { pts, turns } = liftOf(v);
    const start = num(v, "start");
    const helix = text(v, "cover") === "helix";
    const n = num(v, "sheets");
    const degree = Math.round(turns.at(-1)! - turns[0]!);
    const reach = Math.max(1.2, ...pts.map((p) => Math.hypot(...p))) + 0.2;
    const H = 0.8;
    // Heights: the helix rises H per turn; the n-fold cover goes round n times, H per sheet, closing back down.
    const lo = helix ? Math.min(start, start + Math.min(...turns.map((t) => t - turns[0]!))) - 0.5 : 0;
    const hi = helix ? Math.max(start, start + Math.max(...turns.map((t) => t - turns[0]!))) + 1.5 : n;
    const floor = lo * H - 1.2;
    const lift = turns.map((t) => {
      const rel = t - turns[0]!;
      if (helix) return [Math.cos(2 * Math.PI * t), Math.sin(2 * Math.PI * t), (start + rel + turns[0]!) * H];
      // z ↦ zⁿ: a lift of angle θ is θ/n plus whole sheets; the sheet index runs mod n.
      const phi = (2 * Math.PI * (t + (((start % n) + n) % n))) / n;
      const level = (((t + (((start % n) + n) % n)) % n) + n) % n;
      return [Math.cos(phi), Math.sin(phi), level * H];
    });
    const lines = [
      spaceView([-reach, reach], [-reach, reach], [floor - 0.1, hi * H + 0.3], "camera(0.6, 0.35)"),
      `s = param(0, 1) animate ${m7(num(v, "seconds"))}s loop`,
      `k = min(floor(s * 400), 400)`,
      `PTH = [${pts.map(([a, b]) => `point(${m6(a)}, ${m6(b)}, ${m6(floor)})`).join(", ")}]`,
      `LFT = [${lift.map(([a, b, c]) => `point(${m6(a)}, ${m6(b)}, ${m6(c)})`).join(", ")}]`,
      `circ(u) = point(cos(u), sin(u), ${m6(floor)})`,
      "graph(circ, 0, tau) muted",
      "polyline(PTH) accent thick",
      `point(0, 0, ${m6(floor)}) red size=5`,
    ];
    if (helix) {
      lines.push(`hel(u) = point(cos(u), sin(u), u / tau * ${H})`, `graph(hel, ${m6(2 * Math.PI * (lo - 0.5))}, ${m6(2 * Math.PI * (hi + 0.5))}) n=600 muted`);
    } else {
      lines.push(`cov(u) = point(cos(u / ${n}), sin(u / ${n}), mod(u / tau, ${n}) * ${H})`, `graph(cov, 0, ${m6(2 * Math.PI * n - 0.001)}) n=600 muted`);
    }
    lines.push(
      "polyline([LFT[i] for i in range(0, k + 1)]) red thick",
      "P = PTH[k] accent",
      "Q = LFT[k] red",
      `segment(Q, point(Q.x, Q.y, ${m6(floor)})) muted dashed`,
    );
    const rows: CaptionRow[] = [
      { text: `degree ${degree}: the lift ends ${helix ? `${Math.abs(degree)} level${Math.abs(degree) === 1 ? "" : "s"} ${degree < 0 ? "lower" : "higher"}` : `${((degree % n) + n) % n} sheet${(((degree % n) + n) % n) === 1 ? "" : "s"} on (mod ${n})`}` },
    ];
    lines.push(...spaceCaptions(rows, spaceFrame([-reach, reach], [-reach, reach])));
    return lines.join("\n");
  },
};

export const TOPOLOGY_SCENARIOS: readonly Scenario[] = [
  torusFromSquare,
  fundamentalPolygon,
  mobiusNormal,
  homotopyLoops,
  torusKnot,
  knotDiagrams,
  levelSets,
  morseTorus,
  coveringSpace,
];
