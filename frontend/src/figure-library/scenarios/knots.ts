/**
 * Knots and their diagrams: named curves, torus knots and links, twist knots
 * and 2-bridge knots drawn as Schubert's 4-plat, each analysed from above for
 * its crossings, determinant and 3-colourings.
 */
import { knotDiagram, knotSummary, type KnotDiagram } from "../../figure-language";
import { m6, type CaptionRow } from "../build-kit";
import { spaceCaptions } from "./space-captions";
import { ScenarioError, choice, integer, list, num, number, text, type Scenario, type ScenarioValues } from "../scenario";


const NAMED: Record<string, string> = {
  unknot: "2.4 cos(t), 2.4 sin(t), 0",
  unknot_kink: "2.6 sin(t), 1.6 sin(2 t), 0.7 cos(t)",
  trefoil: "sin(t) + 2 sin(2 t), cos(t) - 2 cos(2 t), -sin(3 t)",
  figure_eight: "(1.8 + 1.35 cos(2 t)) cos(3 t), (1.8 + 1.35 cos(2 t)) sin(3 t), sin(4 t)",
};

const NAMED_TITLES: Record<string, string> = {
  unknot: "the unknot",
  unknot_kink: "the unknot, drawn with kinks",
  trefoil: "the trefoil $3_1$",
  figure_eight: "the figure-eight knot $4_1$",
};

const TORUS_NAMES: Record<string, string> = { "2,3": "3_1", "2,5": "5_1", "2,7": "7_1", "2,9": "9_1", "3,4": "8_{19}", "3,5": "10_{124}" };
const TWIST_NAMES = ["3_1", "4_1", "5_2", "6_1", "7_2", "8_1", "9_2", "10_1"];

/** The diagrams already worked out, by curve text; the oldest is dropped past the limit. */
export const KNOT_CACHE_LIMIT = 24;
const cache = new Map<string, KnotDiagram>();

export function cachedDiagram(coordinates: string): KnotDiagram {
  const known = cache.get(coordinates);
  if (known !== undefined) return known;
  let diagram: KnotDiagram;
  try {
    diagram = knotDiagram(coordinates);
  } catch (err) {
    throw new ScenarioError(err instanceof Error ? err.message : String(err));
  }
  cache.set(coordinates, diagram);
  if (cache.size > KNOT_CACHE_LIMIT) cache.delete(cache.keys().next().value!);
  return diagram;
}

/** How many diagrams are kept now (for tests of the bound). */
export const knotCacheSize = () => cache.size;

/** The terms of a 2-bridge fraction: whole numbers other than 0, kept while their sizes sum to at most 14. */
export function fractionTerms(given: string): number[] {
  const terms: number[] = [];
  let total = 0;
  for (const word of given.split(/[\s,]+/)) {
    if (!/^[+-]?\d+$/.test(word)) continue;
    const a = Number(word);
    if (a === 0) continue;
    if (total + Math.abs(a) > 14) break;
    terms.push(a);
    total += Math.abs(a);
  }
  return terms.length > 0 ? terms : [3, 1, 2];
}

/** p/q of the continued fraction a₁ + 1/(a₂ + 1/(…)). */
export function fractionValue(terms: readonly number[]): [number, number] {
  let [p, q] = [terms[terms.length - 1]!, 1];
  for (let i = terms.length - 2; i >= 0; i--) [p, q] = [terms[i]! * p + q, p];
  return q < 0 ? [-p, -q] : [p, q];
}

type P3 = [number, number, number];

/**
 * Schubert's 4-plat of a continued fraction: four strands at heights 0 … 3,
 * the middle pair twisted by a₁, the top pair by a₂, and so on, closed by caps
 * joining 0–1 and 2–3 at both ends. Each component is its list of points.
 */
export function fourPlat(given: readonly number[]): P3[][] {
  // The plat closes as drawn only for an odd number of terms: [… a, ±1] is [… a ± 1], and [… a] is [… a ∓ 1, ±1].
  const terms = [...given];
  if (terms.length % 2 === 0) {
    const last = terms.pop()!;
    if (Math.abs(last) === 1) terms[terms.length - 1]! += last;
    else terms.push(last - Math.sign(last), Math.sign(last));
  }
  // The crossings in order: the pair's lower position and whether the strand going up passes over.
  const crossings: [number, boolean][] = [];
  terms.forEach((a, i) => {
    const pair = i % 2 === 0 ? 1 : 0;
    const upOver = (i % 2 === 0) === a > 0;
    for (let k = 0; k < Math.abs(a); k++) crossings.push([pair, upOver]);
  });
  const C = crossings.length;
  const per = 20;
  // Each strand from its left position, as points.
  const strands: { from: number; to: number; pts: P3[] }[] = [0, 1, 2, 3].map((start) => {
    let pos = start;
    const pts: P3[] = [];
    crossings.forEach(([pair, upOver], col) => {
      const moving = pos === pair || pos === pair + 1;
      const up = pos === pair;
      for (let s = 0; s < per; s++) {
        const u = s / per;
        const e = 0.5 - 0.5 * Math.cos(Math.PI * u);
        if (!moving) {
          pts.push([col + u, pos, 0]);
          continue;
        }
        const y = up ? pair + e : pair + 1 - e;
        const over = up === upOver;
        pts.push([col + u, y, (over ? 0.5 : -0.5) * Math.sin(Math.PI * u)]);
      }
      if (moving) pos = up ? pair + 1 : pair;
    });
    pts.push([C, pos, 0]);
    return { from: start, to: pos, pts };
  });
  const cap = (x: number, low: number, side: number, reverse: boolean): P3[] => {
    const pts: P3[] = [];
    for (let s = 1; s < per; s++) {
      const th = (Math.PI * s) / per;
      pts.push([x + side * 0.5 * Math.sin(th), low + 0.5 - 0.5 * Math.cos(th), 0]);
    }
    return reverse ? pts.reverse() : pts;
  };
  const used = new Set<number>();
  const components: P3[][] = [];
  for (let first = 0; first < 4; first++) {
    if (used.has(first)) continue;
    const pts: P3[] = [];
    let left = first;
    for (let guard = 0; guard < 8; guard++) {
      const strand = strands.find((s) => s.from === left)!;
      used.add(strand.from);
      pts.push(...strand.pts);
      const r = strand.to;
      const r2 = r ^ 1;
      pts.push(...cap(C, Math.min(r, r2), 1, r > r2));
      const back = strands.find((s) => s.to === r2)!;
      used.add(back.from);
      pts.push(...[...back.pts].reverse());
      const l = back.from;
      const l2 = l ^ 1;
      pts.push(...cap(0, Math.min(l, l2), -1, l > l2));
      left = l2;
      if (left === first) break;
    }
    components.push(pts);
  }
  // Into the view: x across ±2.9, y about 0, z halved.
  const sx = 5.6 / Math.max(C + 1, 5);
  return components.map((pts) => pts.map(([x, y, z]) => [(x - C / 2) * sx, (1.5 - y) * 1.1, z] as P3));
}

/**
 * A closed polyline as a periodic point formula in t, linear between `m`
 * samples taken evenly along the list: once with the lists written in (for
 * the analysis, which knows no other names) and once naming them.
 */
function piecewise(pts: readonly P3[], m: number, prefix: string): { coordinates: string; named: string; lists: string[]; samples: number } {
  const n = pts.length;
  const take = Math.min(n, m);
  const chosen = Array.from({ length: take }, (_, i) => pts[Math.floor((i * n) / take)]!);
  chosen.push(chosen[0]!);
  const lists = [0, 1, 2].map((d) => `[${chosen.map((p) => m6(p[d]!)).join(", ")}]`);
  const u = `mod(t / tau * ${take}, ${take})`;
  const at = (L: string) => `lerp(${L}[floor(${u})], ${L}[floor(${u}) + 1], ${u} - floor(${u}))`;
  const names = ["X", "Y", "Z"].map((c) => `${prefix}${c}`);
  return {
    coordinates: lists.map(at).join(", "),
    named: names.map(at).join(", "),
    lists: names.map((name, i) => `${name} = ${lists[i]}`),
    samples: take,
  };
}

interface KnotCurves {
  readonly name: string;
  /** One point formula in t per component, for the analysis. */
  readonly components: string[];
  /** The same formulas for the figure, naming lists it defines first. */
  readonly figure: string[];
  readonly lists: string[];
  readonly samples: number;
}

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

export function knotCurves(v: ScenarioValues): KnotCurves {
  const knot = text(v, "knot");
  if (NAMED[knot] !== undefined) return { name: NAMED_TITLES[knot]!, components: [NAMED[knot]!], figure: [NAMED[knot]!], lists: [], samples: 160 };
  if (knot === "torus") {
    const [p, q] = [num(v, "p"), num(v, "q")];
    const d = gcd(p, q);
    const [pd, qd] = [p / d, q / d];
    const components = Array.from({ length: d }, (_, k) => {
      const a = `(${qd} * t - ${m6((2 * Math.PI * k) / (d * pd))})`;
      return `(2 + cos${a}) cos(${pd} * t), (2 + cos${a}) sin(${pd} * t), -sin${a}`;
    });
    const table = TORUS_NAMES[`${Math.min(p, q)},${Math.max(p, q)}`];
    const name = `the $(${p}, ${q})$ torus ${d > 1 ? "link" : "knot"}${table ? ` $${table}$` : ""}`;
    // The samples are shared among a link's components, so that it stays within a frame's shapes.
    return { name, components, figure: components, lists: [], samples: Math.max(60, Math.round(Math.min(400, 60 * Math.max(p, q)) / d)) };
  }
  const terms = knot === "twist" ? [num(v, "n"), 2] : fractionTerms(text(v, "fraction"));
  const [p, q] = fractionValue(terms);
  const parts = fourPlat(terms);
  const pieces = parts.reduce((s, c) => s + Math.round(c.length / 20), 0);
  const m = Math.min(900, Math.max(160, 20 * pieces));
  const curves = parts.map((c, i) => piecewise(c, Math.round((m * c.length) / parts.reduce((s, x) => s + x.length, 0)), `K${i}`));
  const name =
    knot === "twist"
      ? `the twist knot with ${num(v, "n")} half-twist${num(v, "n") === 1 ? "" : "s"} $${TWIST_NAMES[num(v, "n") - 1]}$`
      : `the 2-bridge ${parts.length > 1 ? "link" : "knot"} of $[${terms.join(", ")}] = ${p}/${q}$`;
  return {
    name,
    components: curves.map((c) => c.coordinates),
    figure: curves.map((c) => c.named),
    lists: curves.flatMap((c) => c.lists),
    samples: Math.max(...curves.map((c) => c.samples)),
  };
}

const COLOURS = ["accent", "secondary", "green", "orange", "purple", "red", "teal"];

export const knotDiagrams: Scenario = {
  id: "knot_diagrams",
  title: "Knots and their diagrams",
  topic: "topology",
  level: "graduate",
  description:
    "A knot as a tube, seen from above as a knot diagram or turned in space: named curves, torus knots and links, twist knots and 2-bridge knots from a continued fraction (Schubert's 4-plat). The diagram is computed from the curve seen from above: its crossings with the arc over and the arcs beneath, the arcs numbered along the curve, the determinant from the colouring matrix and the 3-colourings.",
  params: [
    choice("knot", ["unknot", "unknot_kink", "trefoil", "figure_eight", "torus", "twist", "two_bridge"], "trefoil", "a named knot, or a family made from the parameters below"),
    integer("p", 2, "torus: turns around the axis", 1, 7),
    integer("q", 5, "torus: turns through the hole", 1, 7),
    integer("n", 3, "twist: the half-twists (1 the trefoil, 2 the figure-eight, 3 the knot 5₂)", 1, 8),
    list("fraction", "3 1 2", "two_bridge: the continued fraction a₁ a₂ … (whole numbers other than 0, at most 14 crossings in all): 3 1 2 is 6₂"),
    choice("view", ["diagram", "space"], "diagram", "from above, as a knot diagram, or turned in space"),
    choice("labels", ["arcs", "none"], "arcs", "number the arcs, as the computed relations name them"),
    number("radius", 0.16, "the tube's radius", 0.05, 0.4),
  ],
  build(v) {
    const { name, components, figure, lists, samples } = knotCurves(v);
    const camera = text(v, "view") === "diagram" ? "camera(-1.5708, 1.55) noaxes" : "camera(0.6, 0.8)";
    const lines = [`view x -3.2..3.2, y -3.2..3.2, z -1.4..1.4 zoom 1.25 size 600x500 ${camera}`, ...lists];
    const radius = m6(num(v, "radius"));
    const rows: CaptionRow[] = [{ text: name }];
    if (components.length > 1) {
      figure.forEach((c, i) => lines.push(`c${i}(t) = point(${c})`, `tube(c${i}, 0, tau, ${radius}) n=${samples}x10 ${COLOURS[i % COLOURS.length]}`));
      rows.push({ text: `a link of ${components.length} components, not a knot` });
    } else {
      const diagram = cachedDiagram(components[0]!);
      lines.push(`c(t) = point(${figure[0]})`, `tube(c, 0, tau, ${radius}) n=${samples}x10 heat=(0.5 - 0.5 cos(u)) colors=accent,secondary`);
      if (text(v, "labels") === "arcs" && diagram.crossings.length > 0) {
        diagram.arcs.forEach((arc, i) => {
          const [sx, sy] = arc.side;
          const place = Math.abs(sx) > Math.abs(sy) ? (sx > 0 ? "right" : "left") : sy > 0 ? "above" : "below";
          lines.push(`label(point(${m6(arc.mid[0] + 0.3 * sx)}, ${m6(arc.mid[1] + 0.3 * sy)}, 1.2), "${i + 1}") ink ${place}`);
        });
      }
      const i = diagram.crossings.length;
      rows.push({ text: `${i} crossing${i === 1 ? "" : "s"}, determinant ${diagram.determinant}, ${diagram.colourings > 3 ? "tricolourable" : "not tricolourable"}` });
    }
    lines.push(...spaceCaptions(rows, { x: [-3.2, 3.2], y: [-3.2, 3.2], width: 600, height: 500, axes: false }));
    return lines.join("\n");
  },
  facts(v) {
    const { name, components } = knotCurves(v);
    const plain = name.replace(/\$/g, "");
    if (components.length > 1) return `${plain[0]!.toUpperCase()}${plain.slice(1)}: a link of ${components.length} components, whose colouring facts are not given.`;
    return `${plain[0]!.toUpperCase()}${plain.slice(1)}.\n${knotSummary(cachedDiagram(components[0]!))}`;
  },
};
