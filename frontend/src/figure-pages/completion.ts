/**
 * Completion of figure code: the entries (statements, marks, datasets,
 * functions, constants, styles, colours), the names the figure defined above
 * the cursor, the context the cursor is in, and the ranking between them.
 * Templates are snippet templates whose fields the Tab key walks.
 */
import {
  CONSTANTS,
  datasetProducers,
  figureReferenceLists,
  isDatasetProducer,
  MARK_KINDS,
} from "../figure-language";
import { MARK_USAGE, THEME_COLOURS } from "../figure-library";

export type CompletionKind = "statement" | "mark" | "function" | "dataset" | "style" | "colour" | "constant" | "name";

export interface FigureCompletion {
  readonly label: string;
  readonly template: string;
  /** The template used at the start of a line, binding a name. */
  readonly lineTemplate?: string;
  readonly kind: CompletionKind;
  /** One line on what it is, shown beside the option. */
  readonly words: string;
}

export type CompletionPlace = "start" | "style" | "value";

// Fields. Every field made while the page runs takes the next number, so the
// fields of one inserted template are walked in the order they were written.

let fieldCount = 0;

/** A snippet field holding the text (braces cannot stand inside a field). */
export function field(text: string): string {
  fieldCount += 1;
  return `\${${fieldCount}:${text.replace(/[{}]/g, "")}}`;
}

/** Whether a template has fields. */
export function hasFields(template: string): boolean {
  return /\$\{\d+:/.test(template);
}

// Templates from usage lines.

/** The arguments of the call that starts at `open` (just after its bracket), split at top-level commas. */
function callArguments(text: string, open: number): string[] {
  const args: string[] = [];
  let depth = 0;
  let quoted = false;
  let current = "";
  for (let i = open; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      current += c;
      if (c === '"') quoted = false;
      continue;
    }
    if (c === '"') quoted = true;
    else if (c === "(" || c === "[") depth++;
    else if (c === ")" || c === "]") {
      if (depth === 0) break;
      depth--;
    } else if (c === "," && depth === 0) {
      args.push(current);
      current = "";
      continue;
    }
    current += c;
  }
  args.push(current);
  return args;
}

/** An argument as a field's text: its optional tail dropped, its brackets removed, the first of its alternatives. */
function cleanArgument(arg: string): string {
  let text = arg.trim();
  const tail = text.indexOf("[,");
  if (tail >= 0) text = text.slice(0, tail).trim();
  if (text.startsWith("[") && text.endsWith("]")) text = text.slice(1, -1).trim();
  text = text.replace(/("[^"]*")(?:\s*\|\s*"[^"]*")+/g, "$1");
  return text;
}

/**
 * The template of `name` from a usage line such as "P = point(x, y) [drag]:
 * …": one field per argument (or one for all of them), and, when the line
 * binds a name, a line template with that name as its first field.
 */
export function deriveTemplate(line: string, name: string, allInOne = false): { template: string; lineTemplate?: string } {
  const call = /^\s*(?:([A-Za-z_]\w*)\s*=\s*)?([A-Za-z_]\w*)\(/.exec(line);
  if (call === null || call[2] !== name) return { template: `${name}(${field("")})` };
  const args = callArguments(line, call[0].length)
    .map(cleanArgument)
    .filter((a) => a !== "" && !a.includes("…"));
  const inside = allInOne ? (args.length > 0 ? field(args.join(", ")) : "") : args.map(field).join(", ");
  const template = `${name}(${inside})`;
  return call[1] !== undefined ? { template, lineTemplate: `${field(call[1])} = ${template}` } : { template };
}

// The library of entries, built once.

const statement = (label: string, template: string, words: string): FigureCompletion => ({ label, template, kind: "statement", words });

function statements(): FigureCompletion[] {
  const f = field;
  return [
    statement("view", `view x ${f("-5")}..${f("5")}, y ${f("-3")}..${f("3")} grid`, 'the view: the ranges of x and y; add grid, noaxes, size 640x400, xlabel="…"'),
    statement(
      "view in space",
      `view x ${f("-2")}..${f("2")}, y ${f("-2")}..${f("2")}, z ${f("-1")}..${f("1")} camera(${f("0.8")}, ${f("0.5")}) box`,
      "a view in space (3D): the reader turns it by dragging; camera(azimuth, elevation) in radians",
    ),
    statement("slider", `${f("k")} = slider(${f("1")}, ${f("0")}, ${f("3")})`, "a number the reader slides: its start, least and greatest value, and a step if you like"),
    statement(
      "param … animate",
      `${f("t")} = param(${f("0")}, ${f("1")}) animate ${f("4")}s ${f("loop")}`,
      "a clock that plays from one value to another: loop, bounce or once (an animation)",
    ),
    statement("function f(x) =", `${f("f")}(x) = ${f("x^2")}`, "a function: draw it with graph f; f'(x) is its exact derivative; c(t) = point(…) is a curve"),
    statement("name =", `${f("A")} = ${f("point(1, 2)")}`, "a value, used by the lines below it: a number, a point (drawn unless hidden) or a list [a, b, c]"),
    statement(
      "def",
      `def ${f("name")}(${f("A, r")}):\n  ${f("circle(A, r)")}`,
      "a component: lines drawn for its arguments, called like a mark, name(point(0, 0), 1); it may call itself (fractals)",
    ),
    statement("for", `for ${f("k")} in range(${f("5")}):\n  ${f("point(k, 0)")}`, "repeat: the lines indented under it, once for each element of a list"),
    statement("if", `if ${f("k > 1")}:\n  ${f('text(0, 0, "k is more than 1")')}`, "draw the lines indented under it only while the condition holds"),
    statement(
      "group",
      `group translate(${f("0")}, ${f("0")}) rotate(${f("0")}):\n  ${f("ngon(point(0, 0), 1, 5, 0)")}`,
      "move, turn or scale the lines indented under it: translate(x, y) rotate(a) scale(s)",
    ),
    statement("step", `${f("s")} = step(${f("T")})`, "walk a dataset's steps with a slider; add animate 20s to play them"),
    statement("# comment", `# ${f("what the next lines do")}`, "a comment: a note for whoever reads the code, not drawn"),
  ];
}

function marks(): FigureCompletion[] {
  return MARK_KINDS.map((kind) => {
    const usage = MARK_USAGE[kind];
    const line = kind === "graph" ? usage.replace(/^graph f, or /, "") : usage;
    return { label: kind, ...deriveTemplate(line, kind), kind: "mark" as const, words: usage };
  });
}

const DATASET_WORDS = " (a dataset: draw it with array, tree, field, scatter… and walk it with step)";

function datasets(): FigureCompletion[] {
  return Object.entries(datasetProducers).map(([name, producer]) => {
    const { template } = deriveTemplate(producer.doc, name, true);
    return { label: name, template, lineTemplate: `${field("T")} = ${template}`, kind: "dataset" as const, words: producer.doc + DATASET_WORDS };
  });
}

/** The lines of the geometry and calculus functions, and of palette. */
const FUNCTION_LINES: Readonly<Record<string, string>> = {
  point: "point(x, y) or point(x, y, z): a point",
  midpoint: "midpoint(A, B)",
  dist: "dist(A, B): the distance between two points",
  slope: "slope(A, B): the slope of the line through A and B",
  polar: "polar(r, a): the point at distance r and angle a",
  rotate: "rotate(P, a[, C]): P turned by the angle a about C (the origin)",
  reflect: "reflect(P, A, B): P reflected in the line AB",
  foot: "foot(P, A, B): the foot of the perpendicular from P to AB",
  angle: "angle(A, B, C): the angle at B, in radians",
  deg: "deg(a): radians in degrees",
  root: "root(expr in x, a, b): a root of the expression between a and b",
  integral: "integral(expr in x, a, b): the integral from a to b",
  taylor: "taylor(expr in x, x0, n, x): the Taylor polynomial of degree n at x0",
  palette: "palette(i): the i-th colour of a cycle, for fill=",
};

function functions(): FigureCompletion[] {
  const lists = figureReferenceLists;
  const numeric = lists.numbers.map((name) => ({
    label: name,
    template: `${name}(${field("")})`,
    kind: "function" as const,
    words: `${name}: a function of numbers`,
  }));
  const lined = [...lists.geometry, ...lists.calculus, "palette"].map((name) => {
    const line = FUNCTION_LINES[name];
    if (line === undefined) return { label: name, template: `${name}(${field("")})`, kind: "function" as const, words: `${name}: geometry` };
    return { label: name, template: deriveTemplate(line, name).template, kind: "function" as const, words: line };
  });
  const documented = [...lists.values, ...lists.differential].map(({ name, doc }) => ({
    label: name,
    template: deriveTemplate(doc, name).template,
    kind: "function" as const,
    words: doc,
  }));
  return [...numeric, ...lined, ...documented];
}

function constants(): FigureCompletion[] {
  return [...CONSTANTS].map(([name, value]) => ({ label: name, template: name, kind: "constant" as const, words: `${name} = ${Number(value.toPrecision(6))}` }));
}

function styles(): FigureCompletion[] {
  const style = (label: string, template: string, words: string): FigureCompletion => ({ label, template, kind: "style", words });
  const plain = (label: string, words: string) => style(label, label, words);
  return [
    ...["dashed", "dotted", "thick", "thin"].map((s) => plain(s, `drawn ${s}`)),
    plain("hidden", "not drawn (a point used only to build others)"),
    plain("drag", "a point made of sliders: the reader moves it by dragging"),
    style("label=", `label="${field("$P$")}"`, "a label beside it; maths in $…$, a computed number as #{expr}"),
    style("at=", `at=${field("above_right")}`, "where its label sits: above, below, left, right, above_left, below_right…"),
    ...["above", "below", "left", "right"].map((s) => plain(s, `the text or label ${s} its point`)),
    style("fill=", `fill=${field("accent")}`, "fill a closed shape with a colour, or palette(i) for the i-th of a cycle"),
    style("color=", `color=${field("accent")}`, "its colour: a theme colour, a CSS colour word or #rrggbb"),
    style("width=", `width=${field("2")}`, "the line's width, a number or (an expression)"),
    style("size=", `size=${field("6")}`, "a point's size"),
    style("opacity=", `opacity=${field("0.5")}`, "how opaque, 0 to 1; (1 - t) fades it with a clock"),
    style("draw=", `draw=(${field("t")})`, "draw a line or curve up to this fraction of its length: (t) draws it as a clock plays"),
    style("when", `when ${field("t > 0.5")}`, "draw it only while the condition holds"),
    style("n=", `n=${field("400")}`, "how many samples a curve, surface or level set is drawn with"),
    plain("grid", "the view: grid lines"),
    plain("noaxes", "the view: no axes"),
    plain("box", "the view: a box around a view in space"),
    plain("perspective", "the view: perspective in a view in space"),
    plain("loop", "the clock starts again at its end"),
    plain("bounce", "the clock runs back and forth"),
    plain("once", "the clock plays once and stops"),
    style("animate", `animate ${field("4")}s`, "play a param or a step slider over this many seconds"),
  ];
}

function colours(): FigureCompletion[] {
  return THEME_COLOURS.map((c) => ({ label: c, template: c, kind: "colour" as const, words: `the theme's ${c} colour, which follows the reader's theme` }));
}

let library: readonly FigureCompletion[] | null = null;

/** Every entry of the language, in order: statements, marks, datasets, functions, constants, styles, colours. */
export function completionLibrary(): readonly FigureCompletion[] {
  library ??= [...statements(), ...marks(), ...datasets(), ...functions(), ...constants(), ...styles(), ...colours()];
  return library;
}

// Names the figure defines.

const WORDS_CUT = 120;

function parameterFields(params: string): string {
  return params
    .split(",")
    .map((p) => p.trim())
    .filter((p) => p !== "")
    .map(field)
    .join(", ");
}

function valueKind(value: string): string {
  if (value.startsWith("slider(")) return "slider";
  if (value.startsWith("param(")) return "clock";
  if (value.startsWith("step(")) return "step";
  const call = /^([a-z_]\w*)\s*\(/.exec(value);
  if (call !== null && isDatasetProducer(call[1]!)) return "dataset";
  return "value";
}

/** The names defined in the first `lines` lines of the text, a later definition replacing an earlier one. */
export function namesAbove(text: string, lines: number): FigureCompletion[] {
  const found = new Map<string, FigureCompletion>();
  const put = (entry: FigureCompletion) => {
    found.delete(entry.label);
    found.set(entry.label, entry);
  };
  for (const line of text.split("\n").slice(0, Math.max(0, lines))) {
    const component = /^\s*def\s+([A-Za-z_]\w*)\s*\(([^)]*)\)\s*:/.exec(line);
    if (component !== null) {
      const [, name, params] = component as unknown as [string, string, string];
      put({ label: name, template: `${name}(${parameterFields(params)})`, kind: "name", words: `your component ${name}(${params.trim()})` });
      continue;
    }
    const loop = /^\s*for\s+([A-Za-z_]\w*)\s+in\b/.exec(line);
    if (loop !== null) {
      put({ label: loop[1]!, template: loop[1]!, kind: "name", words: "the loop variable" });
      continue;
    }
    const fn = /^\s*([A-Za-z_]\w*)\s*\(([^()]*)\)\s*=(?!=)\s*(.*)$/.exec(line);
    if (fn !== null) {
      const [, name, params, body] = fn as unknown as [string, string, string, string];
      put({ label: name, template: `${name}(${parameterFields(params)})`, kind: "name", words: `your function ${name}(${params.trim()}) = ${body.trim()}`.slice(0, WORDS_CUT) });
      continue;
    }
    const value = /^\s*([A-Za-z_]\w*)\s*=(?!=)\s*(.*)$/.exec(line);
    if (value !== null) {
      const [, name, rest] = value as unknown as [string, string, string];
      const v = rest.trim();
      put({ label: name, template: name, kind: "name", words: `your ${valueKind(v)}: ${name} = ${v}`.slice(0, WORDS_CUT) });
    }
  }
  return [...found.values()];
}

// Where the cursor is.

/**
 * The place the word being typed sits in, from its line's text before the
 * word: the start of a statement, a style after a mark, or a value; none in a
 * comment or an open string.
 */
export function completionContext(before: string): CompletionPlace | null {
  let quoted = false;
  let depth = 0;
  for (let i = 0; i < before.length; i++) {
    const c = before[i]!;
    if (quoted) {
      if (c === '"') quoted = false;
      continue;
    }
    if (c === '"') quoted = true;
    else if (c === "#" && (i === 0 || /\s/.test(before[i - 1]!))) return null;
    else if (c === "(" || c === "[") depth++;
    else if ((c === ")" || c === "]") && depth > 0) depth--;
  }
  if (quoted) return null;
  if (before.trim() === "") return "start";
  if (depth > 0) return "value";
  if (/(^|[^=!<>])=\s*$/.test(before)) return "value";
  if (/[-+*/^,<>!&|]\s*$/.test(before)) return "value";
  if (/(^|\W)(when|if|in) $/.test(before)) return "value";
  if (/[a-z]\w*=$/.test(before)) return "value";
  return "style";
}

// Ranking.

const BONUS: Readonly<Record<CompletionPlace, Readonly<Record<CompletionKind, number>>>> = {
  start: { statement: 30, mark: 30, name: 10, style: -60, colour: -60, constant: -40, function: -20, dataset: -10 },
  style: { statement: -60, mark: -60, name: -40, style: 30, colour: 25, constant: -40, function: -40, dataset: -60 },
  value: { statement: -60, mark: -20, name: 30, style: -50, colour: 5, constant: 15, function: 20, dataset: 10 },
};

function baseScore(entry: FigureCompletion, prefix: string): number {
  if (prefix === "") return 1;
  const label = entry.label.toLowerCase();
  if (label.startsWith(prefix)) return 100 - entry.label.length / 10;
  if (label.includes(prefix)) return 60;
  if (prefix.length >= 3 && entry.words.toLowerCase().includes(prefix)) return 25;
  return 0;
}

/** The entries to offer for a typed prefix in a place: the names above first among equals, best first, each once. */
export function rankCompletions(prefix: string, place: CompletionPlace, names: readonly FigureCompletion[], limit = 60): FigureCompletion[] {
  const p = prefix.toLowerCase();
  const scored: { entry: FigureCompletion; total: number }[] = [];
  for (const entry of [...names, ...completionLibrary()]) {
    const base = baseScore(entry, p);
    if (base <= 0) continue;
    const total = base + BONUS[place][entry.kind];
    if (total > 0) scored.push({ entry, total });
  }
  scored.sort((a, b) => b.total - a.total);
  const seen = new Set<string>();
  const out: FigureCompletion[] = [];
  for (const { entry } of scored) {
    const key = `${entry.kind}\n${entry.label}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(entry);
    if (out.length === limit) break;
  }
  return out;
}

/** The text an entry inserts in a place: its line template at the start of a line, then a final field when it has fields. */
export function insertedTemplate(entry: FigureCompletion, place: CompletionPlace): string {
  const template = place === "start" && entry.lineTemplate !== undefined ? entry.lineTemplate : entry.template;
  return hasFields(template) ? `${template}${field("")}` : template;
}
