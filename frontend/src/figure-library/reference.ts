/**
 * The figure language in one page, in Markdown: the reference the assistant
 * reads, the body of the figure maker's instructions and the figure guide's
 * appendix. Every list on it is built from the language's own tables, so
 * the page never disagrees with what the language accepts.
 */
import {
  CONSTANTS, FRAME_LIMITS, MARK_KINDS, PALETTE, RANGE_LIMIT, datasetProducers, figureReferenceLists, type MarkKind,
} from "../figure-language";
import { scenarioById } from "./library";
import { normaliseScenarioParams } from "./normalise";

/** How each mark is written, in the language's mark order: the reference page and the editor's completions. */
export const MARK_USAGE: Readonly<Record<MarkKind, string>> = {
  point: "P = point(x, y) [drag]: a point; `drag` moves the sliders it is made of",
  segment: "segment(A, B)",
  line: "line(A, B): the whole line through A and B",
  ray: "ray(A, B): from A through B",
  vector: "vector(A, B): an arrow from A to B",
  circle: "circle(C, r) or circle(C, P): by radius or through P",
  polygon: "polygon(A, B, C, …): points or lists of points; closed",
  graph: "graph f, or graph(f, from, to[, s…]): a function's graph, or a curve t ↦ c(t) in the plane or in space (n=400 samples); further arguments go to the function after its first",
  tangent: "tangent(f, x0)",
  area: "area(f, a, b): the area under f",
  label: "label(P, \"text with $maths$\")",
  text: "text(x, y, \"text with $maths$ and #{expr}\")",
  riemann: "riemann(f, a, b, n, \"left\" or \"right\" or \"mid\")",
  ngon: "ngon(O, r, n, phase): a regular n-gon",
  anglemark: "anglemark(A, B, C): the angle at B",
  array: "array(T, s[, x0, y0]): step s of a trace dataset",
  tree: "tree(R[, s[, x0, y0, x1, y1]]): a tree dataset",
  network: "network(N, s, P, x0, y0, x1, y1[, t]): a trained network on the input P",
  field: "field(N, s): a network's output as a heat map",
  contour: "contour(N, s, level)",
  scatter: "scatter(N): a dataset's points",
  curve: "curve(S[, s]) or curve(N, s, x0, y0, x1, y1): a series, or a training run's loss",
  table: "table(T, s[, x0, y0]): a group table dataset",
  rect: "rect(x, y, w, h): from the lower-left corner",
  ellipse: "ellipse(C, rx, ry)",
  arc: "arc(C, r, a0, a1): angles in radians",
  wedge: "wedge(C, r, a0, a1): a closed sector (pie charts)",
  polyline: "polyline(A, B, …): points or lists of points; open",
  path: "SVG path commands M L H V C Q Z (lower case relative) in data coordinates, `#{expr}` putting in a number or a point as two",
  surface: "surface(r, u0, u1, v0, v1[, s…]) over a rectangle, lit; `n=24` or `n=48x12` faces, `lines=8` or `lines=12x6`, `flat`, `opacity=`, `where=(…)` keeps a face and `heat=(…)` colours it through `colors=a,b[,c]`, both with u, v and the face centre x, y, z bound; in a plane view a chart of the parameter grid",
  tube: "tube(c, a, b, radius[, s…]): a tube around the space curve c(t) for t from a to b; styles as for surface",
  implicit: "implicit(F[, c]): the level set F(x, y) = c in a plane view; n=160 cells across",
  vectorfield: "vectorfield(V[, n]): arrows of the field V(x, y) = point(…) on an n-wide grid (15), scaled to fit",
  flowline: "flowline(V, P, T[, steps]): the integral curve of V from P for time T (negative: backwards); V(x, y) in the plane, V(x, y, z) in space",
  glue: "glue(A, B, k): the edge from A to B with k arrowheads at its middle, for gluing diagrams (a torus from a square)",
};

/** The theme's colour names that figures use, so a figure follows the reader's theme. */
export const THEME_COLOURS = ["accent", "secondary", "green", "red", "purple", "orange", "muted", "ink"] as const;

/** The scenarios shown as worked examples at the end of the page. */
export const REFERENCE_EXAMPLES = ["growing_bars", "sierpinski"] as const;

const thousands = (n: number) => n.toLocaleString("en-GB");

/** A usage line that does not show the mark's name is introduced by it. */
function markLine(kind: MarkKind): string {
  const usage = MARK_USAGE[kind];
  const named = usage.startsWith(`${kind} `) || usage.includes(`${kind}(`);
  return `- ${named ? usage : `${kind}: ${usage}`}`;
}

/** A figure text in a `figure` fence that none of its own backtick runs can close. */
export function figureBlock(text: string): string {
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((run) => run.length));
  const marks = "`".repeat(Math.max(3, longest + 1));
  return `${marks}figure\n${text.replace(/\s+$/, "")}\n${marks}`;
}

function examples(): string[] {
  const out: string[] = [];
  for (const id of REFERENCE_EXAMPLES) {
    const scenario = scenarioById(id);
    if (scenario === undefined) continue;
    out.push("", `${scenario.title}:`, "", figureBlock(scenario.build(normaliseScenarioParams(scenario, {}))));
  }
  return out;
}

function build(): string {
  const lists = figureReferenceLists;
  const producers = Object.values(datasetProducers).map((p) => `  - ${p.doc}`);
  const limits =
    `At most ${thousands(FRAME_LIMITS.shapes)} shapes, ${thousands(FRAME_LIMITS.steps)} loop steps and calls, ` +
    `components nested ${FRAME_LIMITS.depth} deep, and lists of ${thousands(RANGE_LIMIT)} from \`range\`, per frame.`;
  return [
    "# The figure language",
    "",
    "One statement per line; `#` starts a comment; a name is defined above the lines that use it; angles are in radians.",
    "",
    "## Statements",
    "",
    "- `view x -3..3, y -2..2`: the plane view, by its x and y ranges; add `grid`, `noaxes`, `size WxH` (pixels), `xlabel=\"…\"`, `ylabel=\"…\"`.",
    "- `view x -2..2, y -2..2, z -2..2`: a view in space; add `camera(az, el)` (radians), `perspective`, `zoom k`, `box`. The reader turns the camera by dragging; marks take points with three coordinates, point(x, y, z), and a point with two lies at z = 0.",
    "- `f(x) = expr`: a function; `f'` is its exact derivative (`f''` the second), and `r(u, v) = point(…)` a curve or surface.",
    "- `a = slider(value, min, max[, step])`: a slider the reader moves; `t = param(min, max) animate 4s loop` (or `bounce`, `once`) a clock that plays.",
    "- `name = expr`: a named value; a point value is drawn unless it is `hidden`.",
    "- A mark (below) on its own line draws; styles follow it, and `when cond` at the end of the line draws it only while cond holds.",
    "- `T = producer(…)`: a dataset the app computes; `s = step(T)` a slider through its steps, shown by a dataset mark such as `array(T, s)`. The producers:",
    ...producers,
    "",
    "## Values",
    "",
    "- Numbers, points `point(x, y)` (and `point(x, y, z)`), and lists `[a, b, c]`; operators + - * / ^ and comparisons; `A.x`, `A.y`, `A.z`; `L[i]` counts from 0; list comprehensions `[expr for k in range(n)]`.",
    `- Constants: ${[...CONSTANTS.keys()].join(", ")}.`,
    "- Functions may return points: curves t ↦ c(t) and surfaces (u, v) ↦ r(u, v), with exact derivatives too.",
    `- Numeric functions: ${lists.numbers.join(", ")}.`,
    `- Geometry: ${lists.geometry.join(", ")}.`,
    `- Calculus (the first argument is an expression in x): ${lists.calculus.join(", ")}.`,
    ...lists.values.map((f) => `- ${f.doc}`),
    ...lists.differential.map((f) => `- ${f.doc}`),
    "",
    "## Marks",
    "",
    ...MARK_KINDS.map(markLine),
    "",
    "## Styles",
    "",
    `- Colours: ${THEME_COLOURS.join(", ")} (the theme's); \`color=\` and \`fill=\` also take a CSS colour word or #rrggbb, and \`fill=palette(i)\` cycles ${PALETTE.join(", ")}.`,
    "- `dashed`, `dotted`, `thick`, `thin`, `hidden`; `label=\"…\"` placed by the words `above`, `below`, `left` or `right` (and `at=below_left` and the like).",
    "- `width=`, `size=`, `opacity=`, `draw=` take a number or a bracketed expression, as in `opacity=(t)`.",
    "- A closed shape is filled only with `fill=`.",
    "",
    "## Blocks",
    "",
    "- A header ends in `:` and its body is indented; names made in a body belong to it.",
    "- `def name(a, b):` a component, called as `name(1, 2)` on a line of its own; `for k in range(n):` and `if cond:`.",
    "- `group translate(x, y) rotate(a[, P]) scale(s[, sy]):` transforms its body, applied right to left; points in a group cannot be dragged.",
    "- Sliders, datasets, functions and `def` only at the top level.",
    "",
    "## Timing",
    "",
    "- A clock: `t = param(0, 1) animate 4s once`.",
    "- `phase(t, a, b)` goes from 0 to 1 while t goes from a to b; `ease(u)` smooths it.",
    "- Stagger n pieces with `phase(t, i / n, i / n + 0.3)`.",
    "",
    "## Limits per frame",
    "",
    limits,
    "Passing one stops that statement with an error.",
    "",
    "## Examples",
    ...examples(),
  ].join("\n");
}

let page: string | null = null;

/** The reference page; built once, as the tables it reads are fixed. */
export function figureReference(): string {
  page ??= build();
  return page;
}
