/**
 * The assistant's five figure tools, answered by the page itself: the
 * library and the reader's own figures listed, a figure built from a
 * scenario, the language's reference page, a figure checked, a figure
 * edited by its named statements. Every failure is an answer with
 * `isError` set; nothing here raises to the assistant.
 */
import { datasetSteps, produceDataset, startValues, type FigureIR, type FigureProblem, type Item, type Shape } from "../figure-language";
import { readFigure } from "./check";
import { FigureLibrary, figureFromFence, scenarioById } from "./library";
import { normaliseScenarioParams } from "./normalise";
import { figureBlock, figureReference } from "./reference";
import type { Scenario, ScenarioParam } from "./scenario";
import { figureTitle, readFigures, searchFigures, type FigureRecord } from "./store";

export interface FigureToolDeclaration {
  readonly name: string;
  readonly description: string;
  readonly inputSchema: Readonly<Record<string, unknown>>;
}

export interface FigureToolAnswer {
  readonly text: string;
  readonly isError: boolean;
}

export const figureToolDeclarations: readonly FigureToolDeclaration[] = [
  {
    name: "figure_scenarios",
    description:
      "List the figure library: known scenarios (graphs, Riemann sums, the unit circle, triangle centres, vectors, roots of unity, Taylor polynomials, Thales) with their parameters, and the reader's own figures (ids yours:…) that match. Start here before writing a figure from scratch.",
    inputSchema: {
      type: "object",
      properties: {
        topic: { type: "string", description: 'optional: a topic ("calculus") or words to look for ("knot", "Riemann sum")' },
      },
    },
  },
  {
    name: "figure_from_scenario",
    description:
      "Make a figure from a library scenario. Returns its DSL (put it in a ```figure block), errors if any, and what it draws.",
    inputSchema: {
      type: "object",
      properties: {
        scenario: { type: "string", description: "scenario id from figure_scenarios, or yours:<id> for one of the reader's own figures" },
        params: { type: "object", description: "parameter values; omitted ones take their defaults" },
      },
      required: ["scenario"],
    },
  },
  {
    name: "figure_reference",
    description:
      "The figure language in one page: values (numbers, points, lists), marks, styles, blocks (def, for, if, group), timing, dataset producers and limits, with worked examples. Read it before writing a figure that no library scenario covers.",
    inputSchema: { type: "object", properties: {} },
  },
  {
    name: "figure_check",
    description:
      "Compile and evaluate figure DSL. Returns errors with line numbers, and what the figure draws. Use it on every figure you write before showing it.",
    inputSchema: { type: "object", properties: { dsl: { type: "string" } }, required: ["dsl"] },
  },
  {
    name: "figure_edit",
    description:
      'Edit figure DSL by named statements and return the result, checked. Operations: {"op":"set","name":"A","statement":"point(1, 2) drag"} replaces what A is defined as; {"op":"add","statement":"segment(A, B) dashed"} appends a line; {"op":"remove","name":"A"} removes A\'s line; {"op":"view","statement":"view x -2..2, y -1..1 grid"} replaces the view.',
    inputSchema: {
      type: "object",
      properties: { dsl: { type: "string" }, edits: { type: "array", items: { type: "object" } } },
      required: ["dsl", "edits"],
    },
  },
];

/** A failure inside a tool: its message is the answer. */
class ToolError extends Error {}

const failed = (text: string): FigureToolAnswer => ({ text, isError: true });

/** Answers one figure tool; every failure is an answer with `isError` set. */
export function answerFigureTool(name: string, args: unknown): FigureToolAnswer {
  const given: Record<string, unknown> = typeof args === "object" && args !== null && !Array.isArray(args) ? (args as Record<string, unknown>) : {};
  try {
    switch (name) {
      case "figure_scenarios":
        return { text: listScenarios(typeof given.topic === "string" ? given.topic : ""), isError: false };
      case "figure_from_scenario":
        return fromScenario(given.scenario, given.params);
      case "figure_reference":
        return { text: figureReference(), isError: false };
      case "figure_check":
        return summariseFigure(dslOf(given.dsl));
      case "figure_edit": {
        const edited = applyFigureEdits(dslOf(given.dsl), given.edits);
        return "error" in edited ? failed(edited.error) : summariseFigure(edited.text);
      }
      default:
        return failed(`Unknown figure tool ${name}`);
    }
  } catch (err) {
    return failed(err instanceof Error ? err.message : String(err));
  }
}

function dslOf(dsl: unknown): string {
  if (dsl === undefined || dsl === null) return "";
  if (typeof dsl !== "string") throw new ToolError("dsl must be the figure's text, a string");
  return dsl;
}

// figure_scenarios

/** Scenarios ranked for a query: the topic holding the whole query, then each query word found at the start of a word. */
export function searchScenarios(query: string): Scenario[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...FigureLibrary];
  const words = q.match(/[\p{L}\p{N}]{3,}/gu) ?? [];
  const scored: { scenario: Scenario; score: number; at: number }[] = [];
  FigureLibrary.forEach((scenario, at) => {
    let score = scenario.topic.includes(q) ? words.length + 1 : 0;
    const own = [scenario.id, scenario.title, scenario.topic, scenario.description]
      .join(" ")
      .toLowerCase()
      .split(/[^\p{L}\p{N}]+/u)
      .filter((w) => w !== "");
    for (const word of words) {
      if (own.some((w) => w.startsWith(word) || (w.length >= 4 && word.startsWith(w)))) score++;
    }
    if (score > 0) scored.push({ scenario, score, at });
  });
  return scored.sort((a, b) => b.score - a.score || a.at - b.at).map((s) => s.scenario);
}

/** A text ending in exactly one full stop. */
const sentence = (text: string) => `${text.trim().replace(/\.+$/, "")}.`;

function yoursLine(r: FigureRecord): string {
  const filing = `${r.topic || "not filed"}${r.level ? `, ${r.level}` : ""}`;
  const words = [sentence(figureTitle(r)), ...(r.about ? [sentence(r.about)] : [])].join(" ");
  return `yours:${r.id} (${filing}): ${words} The reader's own figure; build it as it is.`;
}

function paramLine(p: ScenarioParam): string {
  const choices = p.type === "choice" && p.choices ? ` [${p.choices.join(" | ")}]` : "";
  return `  - ${p.name}: ${p.type}${choices}, default ${JSON.stringify(p.default)}. ${p.doc}`;
}

function scenarioBlock(s: Scenario): string {
  return [`${s.id} (${s.topic}): ${s.description}`, ...s.params.map(paramLine)].join("\n");
}

function listScenarios(query: string): string {
  const yours = searchFigures(query, readFigures()).slice(0, 20);
  const scenarios = searchScenarios(query);
  if (yours.length === 0 && scenarios.length === 0) {
    const topics = [...new Set(FigureLibrary.map((s) => s.topic))];
    return `No scenario matches that topic. The topics: ${topics.join(", ")}.`;
  }
  return [...(yours.length > 0 ? [yours.map(yoursLine).join("\n")] : []), ...scenarios.map(scenarioBlock)].join("\n\n");
}

// figure_from_scenario

function fromScenario(id: unknown, params: unknown): FigureToolAnswer {
  const scenarioId = typeof id === "string" ? id : id === undefined || id === null ? "" : String(id);
  if (scenarioId.startsWith("yours:")) {
    const record = readFigures().find((r) => r.id === scenarioId.slice("yours:".length));
    if (record === undefined) return failed(`The reader has no figure ${scenarioId}; figure_scenarios lists theirs.`);
    const joined = figureFromFence(record.dsl, record.attrs ?? {});
    return "error" in joined ? failed(joined.error) : summariseFigure(joined.source);
  }
  const scenario = scenarioById(scenarioId);
  if (scenario === undefined) {
    return failed(`No scenario "${scenarioId}". Known: ${FigureLibrary.map((s) => s.id).join(", ")}.`);
  }
  if (params !== undefined && params !== null && (typeof params !== "object" || Array.isArray(params))) {
    throw new ToolError('params must be an object of parameter values, as in {"n": 5}');
  }
  const values = normaliseScenarioParams(scenario, (params ?? {}) as Record<string, unknown>);
  const summary = summariseFigure(scenario.build(values));
  const facts = scenario.facts?.(values);
  return facts ? { text: `${summary.text}\n\n${facts}`, isError: summary.isError } : summary;
}

// figure_edit

export type EditOutcome = { readonly text: string } | { readonly error: string };

const asText = (v: unknown) => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

/**
 * Whether a line defines `name`: after its indentation, the name itself,
 * then a bracketed parameter list or not, then "=" (not "=="). The name is
 * matched as it is written, never as a pattern.
 */
function defines(line: string, name: string): boolean {
  let rest = line.trimStart();
  if (!rest.startsWith(name)) return false;
  rest = rest.slice(name.length);
  if (rest.startsWith("(")) {
    const close = rest.indexOf(")");
    if (close < 0) return false;
    rest = rest.slice(close + 1);
  }
  rest = rest.trimStart();
  return rest.startsWith("=") && !rest.startsWith("==");
}

const indentOf = (line: string) => /^\s*/.exec(line)![0];

/** The statement as a definition of `name`: as it is when it already defines the name or its function. */
function definition(name: string, statement: string): string {
  const rest = statement.slice(name.length);
  if (statement.startsWith(name) && (/^\s*=(?!=)/.test(rest) || rest.startsWith("("))) return statement;
  return `${name} = ${statement}`;
}

/** Applies edits by name, in order: the edited text, or the first edit's error. */
export function applyFigureEdits(text: string, edits: unknown): EditOutcome {
  if (!Array.isArray(edits)) return { error: 'edits must be a list of edits, as in [{"op":"add","statement":"segment(A, B)"}]' };
  const lines = text.split(/\r?\n/);
  for (const [k, edit] of edits.entries()) {
    if (typeof edit !== "object" || edit === null || Array.isArray(edit)) {
      return { error: `Edit ${k + 1} must be an object, as in {"op":"remove","name":"A"}` };
    }
    const e = edit as Record<string, unknown>;
    const name = asText(e.name).trim();
    const statement = asText(e.statement).trim();
    switch (e.op) {
      case "set": {
        if (name === "") return { error: '"set" needs the name of the statement to replace' };
        const at = lines.findIndex((line) => defines(line, name));
        if (at < 0) return { error: `Nothing is named ${name}; use "add" for a new statement` };
        lines[at] = indentOf(lines[at]!) + definition(name, statement);
        break;
      }
      case "add":
        if (statement === "") return { error: '"add" needs a statement' };
        lines.push(statement);
        break;
      case "remove": {
        if (name === "") return { error: '"remove" needs the name of the statement to remove' };
        const kept = lines.filter((line) => !defines(line, name));
        if (kept.length === lines.length) return { error: `Nothing is named ${name}` };
        lines.splice(0, lines.length, ...kept);
        break;
      }
      case "view": {
        if (!/^view(?![A-Za-z0-9_])/.test(statement)) return { error: '"view" needs a statement starting with "view"' };
        const at = lines.findIndex((line) => /^\s*view(?![A-Za-z0-9_])/.test(line));
        if (at < 0) lines.unshift(statement);
        else lines[at] = statement;
        break;
      }
      default:
        return { error: `Unknown edit op ${JSON.stringify(e.op ?? null)}; use set, add, remove or view` };
    }
  }
  return { text: lines.join("\n") };
}

// The summary of a figure.

/** A number as the summary writes values: up to 4 decimals, no trailing zeros. */
function plain(n: number): string {
  if (!Number.isFinite(n)) return String(n);
  const r = Number(n.toFixed(4));
  return String(Object.is(r, -0) ? 0 : r);
}

/** A coordinate with 3 decimals, a dash when not finite, never "-0.000". */
function coordinate(n: number | undefined): string {
  if (n === undefined || !Number.isFinite(n)) return "-";
  const t = n.toFixed(3);
  return /^-0\.0+$/.test(t) ? t.slice(1) : t;
}

function* allItems(items: readonly Item[]): Generator<Item> {
  for (const item of items) {
    yield item;
    if (item.type === "component" || item.type === "for" || item.type === "if" || item.type === "group") yield* allItems(item.body);
  }
}

/** "3 segment, 1 circle": counts of names in order of first appearance. */
function counted(names: Iterable<string>): string {
  const counts = new Map<string, number>();
  for (const n of names) counts.set(n, (counts.get(n) ?? 0) + 1);
  return [...counts].map(([n, c]) => `${c} ${n}`).join(", ");
}

function shapeKind(shape: Shape): string {
  if (shape.kind === "polyline" && shape.closed) {
    const { fill, heat, shade, flat } = shape.style;
    if ((fill !== undefined || heat !== undefined) && (shade !== undefined || heat !== undefined || flat)) return "face";
  }
  return shape.kind;
}

function viewLine(ir: FigureIR): string {
  const v = ir.view;
  const size = `${v.width}×${v.height}`;
  if (v.z !== undefined) {
    const camera = v.camera ? `, camera(${v.camera[0]}, ${v.camera[1]})` : "";
    return `View in space: x ${plain(v.x[0])}..${plain(v.x[1])}, y ${plain(v.y[0])}..${plain(v.y[1])}, z ${plain(v.z[0])}..${plain(v.z[1])}, ${size}${camera}${v.perspective ? ", perspective" : ""}.`;
  }
  return `View: x ${plain(v.x[0])}..${plain(v.x[1])}, y ${plain(v.y[0])}..${plain(v.y[1])}, ${size}${v.grid ? ", grid" : ""}.`;
}

function datasetLine(ir: FigureIR): string | null {
  const parts: string[] = [];
  for (const item of ir.items) {
    if (item.type !== "data") continue;
    let told: string;
    try {
      told = `, ${datasetSteps(produceDataset(item.from, item.args, item.named))} steps`;
    } catch (err) {
      told = `: ${err instanceof Error ? err.message : String(err)}`;
    }
    parts.push(`${item.name} = ${item.from}(…)${told}`);
  }
  return parts.length > 0 ? `Datasets: ${parts.join("; ")}.` : null;
}

function sliderLine(ir: FigureIR): string | null {
  const parts: string[] = [];
  for (const item of ir.items) {
    if (item.type !== "slider") continue;
    const animated = item.animate ? ` (animated, ${plain(item.animate.seconds)}s ${item.animate.mode})` : "";
    parts.push(`${item.name} = ${plain(item.value)} in [${plain(item.min)}, ${plain(item.max)}]${animated}`);
  }
  return parts.length > 0 ? `Sliders: ${parts.join("; ")}.` : null;
}

interface NamedPoint {
  readonly name: string;
  readonly x: number;
  readonly y: number;
  readonly z?: number;
  readonly drag: boolean;
}

function namedPoints(shapes: readonly Shape[]): NamedPoint[] {
  const seen = new Set<string>();
  const out: NamedPoint[] = [];
  for (const shape of shapes) {
    if (shape.kind !== "point" || shape.name === undefined || seen.has(shape.name)) continue;
    seen.add(shape.name);
    const p = shape.space ?? shape.at;
    out.push({ name: shape.name, x: p.x, y: p.y, ...(p.z !== undefined ? { z: p.z } : {}), drag: shape.drag !== undefined });
  }
  return out;
}

function outside(p: NamedPoint, ir: FigureIR): boolean {
  const off = (v: number, [lo, hi]: readonly [number, number]) => v < lo || v > hi;
  const { x, y, z } = ir.view;
  return off(p.x, x) || off(p.y, y) || (z !== undefined && off(p.z ?? 0, z));
}

/** The summary the figure tools answer: the text, its errors, view, datasets, sliders, points, marks and what it draws at the start. */
export function summariseFigure(text: string): FigureToolAnswer {
  const { parsed, figure } = readFigure(text);
  const { ir } = parsed;
  let frame: { shapes: readonly Shape[]; errors: readonly FigureProblem[] };
  try {
    frame = figure.run(startValues(ir));
  } catch (err) {
    frame = { shapes: [], errors: [{ line: 1, message: err instanceof Error ? err.message : String(err) }] };
  }
  const errors = [...parsed.errors, ...frame.errors].sort((a, b) => a.line - b.line);
  const space = ir.view.z !== undefined;
  const points = namedPoints(frame.shapes);
  const marks = [...allItems(ir.items)].flatMap((item) => (item.type === "object" && item.kind !== "point" ? [item.kind] : []));
  const components = ir.items.flatMap((item) => (item.type === "component" ? [`${item.name}(${item.params.join(", ")})`] : []));
  const far = points.filter((p) => outside(p, ir)).map((p) => p.name);
  const lines = [
    figureBlock(text.trim()),
    "",
    errors.length === 0 ? "No errors." : [`Errors (${errors.length}):`, ...errors.map((e) => `  line ${e.line}: ${e.message}`)].join("\n"),
    viewLine(ir),
    datasetLine(ir),
    sliderLine(ir),
    points.length > 0
      ? `Points: ${points
          .map((p) => `${p.name} = (${[p.x, p.y, ...(space ? [p.z ?? 0] : [])].map(coordinate).join(", ")})${p.drag ? " draggable" : ""}`)
          .join("; ")}.`
      : null,
    marks.length > 0 ? `Draws: ${counted(marks)}.` : null,
    components.length > 0 ? `Components: ${components.join(", ")}.` : null,
    frame.shapes.length > 0 ? `Shapes drawn at the start: ${counted(frame.shapes.map(shapeKind))}.` : "Nothing is drawn at the start.",
    far.length > 0 ? `Warning: outside the view at the start: ${far.join(", ")}.` : null,
  ];
  return { text: lines.filter((l): l is string => l !== null).join("\n"), isError: errors.length > 0 };
}
