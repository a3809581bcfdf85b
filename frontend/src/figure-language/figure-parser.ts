/**
 * The figure parser: figure text to its view and items, with every mistake
 * reported by line. A bad line is reported and dropped; the rest still makes
 * a figure. It never throws.
 */
import { datasetSteps, isDatasetProducer, produceDataset, type Dataset, type DatasetArg } from "./datasets";
import { FigureError } from "./errors";
import type {
  AnimationMode, FigureProblem, FigureView, GroupItem, Item, ObjectItem, ParsedFigure, SliderItem, TransformOp,
} from "./figure-ir";
import { checkNames } from "./figure-names";
import { checkExpression, parseStyles, splitValueStyles } from "./figure-styles";
import { argumentList, readLines, type SourceLine, type TextLines } from "./figure-text";
import { isMarkKind, MARK_KINDS } from "./mark-kinds";
import { CONSTANTS, functionNameError, isConstant, isTaken } from "./names";

const NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;
const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
const SECONDS = /^(\d+(?:\.\d+)?)s$/;
const WHERE = "only at the top level, not inside a block";
const HEADER = /^(?:def|for|if|group)(?![A-Za-z0-9_])/;

/**
 * Blocks inside blocks, at most. Real figures nest a handful; the bound keeps
 * the parser, the names pass and every frame from running out of stack on a
 * text indented step by step thousands of times.
 */
export const MAX_BLOCK_DEPTH = 100;

/** Names a component may not take: the statements' own words and the marks. */
const RESERVED: ReadonlySet<string> = new Set([
  "view", "slider", "param", "step", "def", "for", "if", "group", "palette", ...MARK_KINDS,
]);

export function isReservedName(name: string): boolean {
  return RESERVED.has(name) || isDatasetProducer(name);
}

const DEFAULT_VIEW: FigureView = {
  x: [-5, 5], y: [-5, 5], width: 640, height: 400, grid: false, axes: true, perspective: false, box: false,
};

type MutableView = { -readonly [K in keyof FigureView]: FigureView[K] };

const fail = (message: string): never => {
  throw new FigureError(message);
};

const isString = (arg: string) => arg.length >= 2 && arg.startsWith('"') && arg.endsWith('"');

/** Why a parameter or loop variable cannot have this name, or nothing. */
function checkBoundName(text: string, role: "A parameter" | "A loop variable"): string {
  if (!NAME.test(text)) fail(`${role} must be a name, not "${text}"`);
  if (isConstant(text)) fail(`${text} is a constant in expressions; ${role.toLowerCase()} needs another name`);
  return text;
}

function callName(text: string): string | undefined {
  return /^([A-Za-z_][A-Za-z0-9_]*)\s*\(/.exec(text)?.[1];
}

/** What the parser knows before a top-level line, besides what it has found so far: enough to go on from there. */
interface ParserState {
  readonly view: FigureView;
  readonly sliders: ReadonlySet<string>;
  readonly datasets: ReadonlyMap<string, Dataset>;
  readonly failedDatasets: ReadonlySet<string>;
  readonly components: ReadonlySet<string>;
}

/**
 * The parser's state before the top-level line `at` (an index into the
 * lines), with how many top-level items and errors came before it: both
 * lists only grow, so the text's own lists hold them.
 */
interface Checkpoint {
  readonly at: number;
  readonly items: number;
  readonly errors: number;
  readonly state: ParserState;
}

/** A text parsed: its lines, its top-level items and its errors as found, and checkpoints before its top-level lines in order. */
interface TextParse {
  readonly text: string;
  readonly read: TextLines;
  readonly items: readonly Item[];
  readonly errors: readonly FigureProblem[];
  readonly checkpoints: readonly Checkpoint[];
  readonly result: ParsedFigure;
}

/** At most this many checkpoints a text: a long text keeps one every few top-level lines. */
const CHECKPOINTS = 64;

class FigureParser {
  private readonly errors: FigureProblem[];
  private readonly view: MutableView;
  private readonly sliders: Set<string>;
  private readonly datasets: Map<string, Dataset>;
  /** Datasets whose producer failed: their step sliders are not made, and say nothing more. */
  private readonly failedDatasets: Set<string>;
  private readonly components: Set<string>;

  constructor(from?: ParserState, errors: readonly FigureProblem[] = []) {
    this.errors = [...errors];
    this.view = { ...(from?.view ?? DEFAULT_VIEW) };
    this.sliders = new Set(from?.sliders);
    this.datasets = new Map(from?.datasets);
    this.failedDatasets = new Set(from?.failedDatasets);
    this.components = new Set(from?.components);
  }

  private state(): ParserState {
    return {
      view: { ...this.view },
      sliders: new Set(this.sliders),
      datasets: new Map(this.datasets),
      failedDatasets: new Set(this.failedDatasets),
      components: new Set(this.components),
    };
  }

  /**
   * The text's lines from `start` on, after the top-level items `before`:
   * the parser holds the state it had there. Checkpoints are taken before
   * top-level lines from `start` on.
   */
  parse(text: string, read: TextLines, start = 0, before: readonly Item[] = [], kept: readonly Checkpoint[] = []): TextParse {
    const { lines } = read;
    const checkpoints = [...kept];
    const every = Math.max(1, Math.ceil(lines.length / CHECKPOINTS));
    const items = this.block(lines, start, lines.length, 0, 0, [...before], (at, made) => {
      if (at % every === 0) checkpoints.push({ at, items: made.length, errors: this.errors.length, state: this.state() });
    });
    const errors = [...this.errors, ...checkNames(items)].sort((a, b) => a.line - b.line);
    return { text, read, items, errors: this.errors, checkpoints, result: { ir: { version: 1, view: { ...this.view }, items }, errors } };
  }

  private report(line: number, err: unknown): void {
    const message = err instanceof Error ? err.message : String(err);
    this.errors.push({ line, message });
  }

  /**
   * The items of lines [start, end), whose own indent is `indent`, after
   * `items`; `mark` is told before each line that starts a statement here.
   */
  private block(
    lines: readonly SourceLine[],
    start: number,
    end: number,
    indent: number,
    depth: number,
    items: Item[] = [],
    mark?: (at: number, items: readonly Item[]) => void,
  ): Item[] {
    const top = depth === 0;
    let i = start;
    while (i < end) {
      mark?.(i, items);
      const line = lines[i];
      if (line.indent > indent) {
        this.report(
          line.number,
          'This line is indented, but no block above takes it (a block header such as "for k in range(3):" ends with ":")',
        );
        i++;
        continue;
      }
      if (HEADER.test(line.text) && line.text.endsWith(":")) {
        let j = i + 1;
        while (j < end && lines[j].indent > line.indent) j++;
        if (depth >= MAX_BLOCK_DEPTH) {
          this.report(line.number, `Blocks are nested more than ${MAX_BLOCK_DEPTH} deep here`);
          i = j;
          continue;
        }
        const item = this.blockItem(line, top, () => {
          if (j === i + 1) {
            this.report(line.number, `Nothing is indented under "${line.text}"`);
            return [];
          }
          return this.block(lines, i + 1, j, lines[i + 1].indent, depth + 1);
        });
        if (item) items.push(item);
        i = j;
        continue;
      }
      try {
        const item = this.statement(line, top);
        if (item) items.push(item);
      } catch (err) {
        this.report(line.number, err);
      }
      i++;
    }
    return items;
  }

  /** A block header with its body; a header that fails is reported, its body parsed and dropped. */
  private blockItem(line: SourceLine, top: boolean, body: () => Item[]): Item | undefined {
    let make: (body: Item[]) => Item;
    try {
      make = this.header(line, top);
    } catch (err) {
      this.report(line.number, err);
      body();
      return undefined;
    }
    return make(body());
  }

  private header(line: SourceLine, top: boolean): (body: Item[]) => Item {
    const text = line.text;
    const head = text.slice(0, -1).trim();
    let m: RegExpExecArray | null;
    if ((m = /^def\s+([A-Za-z_][A-Za-z0-9_]*)\s*\((.*)\)$/.exec(head))) {
      if (!top) fail(`def is ${WHERE}`);
      const name = m[1];
      if (isReservedName(name) || isTaken(name)) fail(`${name} already means something; give the component another name`);
      const params = m[2].trim() === "" ? [] : m[2].split(",").map((p) => checkBoundName(p.trim(), "A parameter"));
      const twice = params.find((p, k) => params.indexOf(p) !== k);
      if (twice !== undefined) fail(`${twice} names a parameter twice`);
      // Registered before the body, so that a component may call itself.
      this.components.add(name);
      return (body) => ({ type: "component", line: line.number, name, params, body });
    }
    if ((m = /^for\s+(\S+)\s+in\s+(.+)$/.exec(head))) {
      const v = checkBoundName(m[1], "A loop variable");
      const of = checkExpression(m[2].trim());
      return (body) => ({ type: "for", line: line.number, var: v, of, body });
    }
    if ((m = /^if\s+(.+)$/.exec(head))) {
      const cond = checkExpression(m[1].trim());
      return (body) => ({ type: "if", line: line.number, cond, body });
    }
    if ((m = /^group(?:\s+(.*))?$/.exec(head))) {
      const transforms = groupTransforms(m[1] ?? "");
      return (body) => ({ type: "group", line: line.number, transforms, body });
    }
    return fail(`Not a block header: ${text}`);
  }

  private statement(line: SourceLine, top: boolean): Item | undefined {
    const text = line.text;
    const at = line.number;
    let m: RegExpExecArray | null;

    // 1. The view.
    if (/^view(?:\s|$)/.test(text)) {
      if (!top) fail(`view is ${WHERE}`);
      this.viewLine(text.slice(4));
      return undefined;
    }

    // 2. A function: name(a, b) = expression.
    m = /^([A-Za-z_][A-Za-z0-9_]*)\s*\(([^()]*)\)\s*=(?!=)(.*)$/.exec(text);
    if (m && !isMarkKind(m[1])) {
      const params = m[2].trim() === "" ? [] : m[2].split(",").map((p) => p.trim());
      if (params.every((p) => NAME.test(p))) {
        const name = m[1];
        if (!top) fail(`A function such as ${name}(…) = … is defined ${WHERE}`);
        const taken = functionNameError(name);
        if (taken) fail(taken);
        return { type: "function", line: at, name, params, body: checkExpression(m[3].trim()) };
      }
    }

    // 3. name = …: not a constant's name.
    let name: string | undefined;
    let rhs = text;
    m = /^([A-Za-z_][A-Za-z0-9_]*)\s*=(?!=)(.*)$/s.exec(text);
    if (m) {
      name = m[1];
      rhs = m[2].trim();
      const constant = CONSTANTS.get(name);
      if (constant !== undefined) {
        fail(`${name} is a constant (${constant.toFixed(4)}…) in expressions; give the value another name`);
      }
    }
    const called = callName(rhs);

    if (name !== undefined && called !== undefined) {
      // 4. A dataset.
      if (isDatasetProducer(called)) return this.dataset(name, called, rhs, at, top);
      // 5. A step slider.
      if (called === "step") return this.stepSlider(name, rhs, at, top);
      // 6. A slider or an animation parameter.
      if (called === "slider" || called === "param") return this.slider(name, called, rhs, at, top);
    }

    // 7. A mark other than a point.
    const graph = /^graph\s+([A-Za-z_][A-Za-z0-9_]*)(?:\s+(.*))?$/s.exec(rhs);
    if (graph || (called !== undefined && isMarkKind(called) && called !== "point")) {
      const kind = graph ? "graph" : called!;
      if (name !== undefined) fail(`${kind}(…) draws, and has no value to name; only a point(…) can be named`);
      const { args, rest } = graph ? { args: [graph[1]], rest: graph[2] ?? "" } : argumentList(rhs, rhs.indexOf("("));
      return this.mark(kind, args, rest, at);
    }

    // 8. A point. A named one followed by an operator is a value that starts with a point.
    const pointCall = called === "point" ? argumentList(rhs, rhs.indexOf("(")) : undefined;
    if (pointCall && !(name !== undefined && /^[-+*/^.<>=!&|[]/.test(pointCall.rest))) {
      const { args, rest } = pointCall;
      if (args.length !== 2 && args.length !== 3) fail("point(x, y) takes two coordinates, or three in space");
      const item = this.mark("point", args, rest, at, name);
      return item;
    }

    // 9. A component call.
    if (called !== undefined && this.components.has(called)) {
      if (name !== undefined) fail(`${called}(…) is a component: it draws, and has no value to name`);
      const { args, rest } = argumentList(rhs, rhs.indexOf("("));
      let when: string | undefined;
      const w = /^when\s+(.*)$/s.exec(rest);
      if (w) when = checkExpression(w[1].trim());
      else if (rest !== "") fail(`A component call takes no styles; give them to the marks in ${called}`);
      args.forEach(checkExpression);
      return { type: "call", line: at, name: called, args, ...(when !== undefined ? { when } : {}) };
    }

    // 10. Nothing else stands without a name.
    if (name === undefined) {
      if (called !== undefined) fail(`${called} is not a mark, a component defined above, or a statement`);
      fail(`Not a statement: ${text}`);
    }

    // 11. A value.
    const { expr, styles } = splitValueStyles(rhs);
    const parsed = parseStyles(styles);
    return {
      type: "value",
      line: at,
      name: name!,
      expr: checkExpression(expr),
      style: parsed.style,
      dyn: parsed.dyn,
      ...(parsed.when !== undefined ? { when: parsed.when } : {}),
    };
  }

  private mark(kind: string, args: string[], rest: string, at: number, name?: string): ObjectItem {
    const faces = kind === "surface" || kind === "tube";
    const parsed = parseStyles(rest, { faces });
    for (const arg of args) if (!isString(arg)) checkExpression(arg);
    let drag: ObjectItem["drag"];
    if (kind === "point" && parsed.flags.has("drag")) {
      const x = this.sliders.has(args[0]) ? args[0] : undefined;
      const y = this.sliders.has(args[1]) ? args[1] : undefined;
      if (x === undefined && y === undefined) {
        fail("drag needs a coordinate that is a slider, as in point(a, f(a)) with a = slider(…)");
      }
      drag = { ...(x !== undefined ? { x } : {}), ...(y !== undefined ? { y } : {}) };
    }
    return {
      type: "object",
      line: at,
      ...(name !== undefined ? { name } : {}),
      kind,
      args,
      style: parsed.style,
      dyn: parsed.dyn,
      ...(parsed.face ? { face: parsed.face } : {}),
      ...(parsed.when !== undefined ? { when: parsed.when } : {}),
      ...(drag ? { drag } : {}),
    };
  }

  private dataset(name: string, producer: string, rhs: string, at: number, top: boolean): Item | undefined {
    if (!top) fail(`A dataset such as ${producer}(…) is made ${WHERE}`);
    const { args: texts, rest } = argumentList(rhs, rhs.indexOf("("));
    if (rest !== "") fail(`Unexpected "${rest}" after ${producer}(…)`);
    const args: DatasetArg[] = [];
    const named: Record<string, DatasetArg> = {};
    let seenNamed = false;
    for (const text of texts) {
      const kv = /^([A-Za-z_][A-Za-z0-9_]*)\s*=(?!=)\s*(.*)$/s.exec(text);
      if (kv) {
        seenNamed = true;
        named[kv[1]] = datasetArg(kv[2].trim());
      } else {
        if (seenNamed) fail("positional arguments come before key=value ones");
        args.push(datasetArg(text));
      }
    }
    let dataset: Dataset;
    try {
      dataset = produceDataset(producer, args, named);
    } catch (err) {
      this.failedDatasets.add(name);
      throw err;
    }
    this.datasets.set(name, dataset);
    return { type: "data", line: at, name, from: producer, args, named };
  }

  private stepSlider(name: string, rhs: string, at: number, top: boolean): SliderItem | undefined {
    if (!top) fail(`step(T) is ${WHERE}`);
    const { args, rest } = argumentList(rhs, rhs.indexOf("("));
    if (args.length === 1 && this.failedDatasets.has(args[0])) return undefined;
    if (args.length !== 1 || !this.datasets.has(args[0])) fail("step(T) takes the name of a dataset defined above");
    const of = args[0];
    const steps = datasetSteps(this.datasets.get(of)!);
    this.sliders.add(name);
    return {
      type: "slider",
      line: at,
      name,
      value: 0,
      min: 0,
      max: Math.max(1, steps - 1),
      step: 1,
      ...sliderWords(rest, "once", true),
      of,
    };
  }

  private slider(name: string, kind: "slider" | "param", rhs: string, at: number, top: boolean): SliderItem {
    if (!top) fail(`${kind}(…) is ${WHERE}`);
    const { args, rest } = argumentList(rhs, rhs.indexOf("("));
    const counts = kind === "slider" ? [3, 4] : [2, 3];
    if (!counts.includes(args.length) || !args.every((a) => NUMBER.test(a))) fail(`${kind} takes numbers`);
    const numbers = args.map(Number);
    const [value, min, max, step] = kind === "slider" ? numbers : [numbers[0], numbers[0], numbers[1], numbers[2]];
    if (!(max > min)) fail(`${kind} needs min < max`);
    this.sliders.add(name);
    return {
      type: "slider",
      line: at,
      name,
      value,
      min,
      max,
      ...(step !== undefined ? { step } : {}),
      ...sliderWords(rest, "loop", false),
    };
  }

  private viewLine(options: string): void {
    const patch: Partial<MutableView> = { grid: false };
    let rest = options.trim();
    let spatial = false;
    while (rest !== "") {
      let m: RegExpExecArray | null;
      let used: number;
      if ((m = /^([xyz])\s+(-?[\d.]+)\s*\.\.\s*(-?[\d.]+)/.exec(rest))) {
        const lo = Number(m[2]);
        const hi = Number(m[3]);
        if (!(hi > lo)) fail("view ranges must go from low to high");
        patch[m[1] as "x" | "y" | "z"] = [lo, hi];
      } else if (/^camera\s*\(/.test(rest)) {
        used = findClose(rest) + 1;
        let args: string[] = [];
        try {
          args = argumentList(rest.slice(0, used), rest.indexOf("(")).args;
          args.forEach(checkExpression);
        } catch {
          args = [];
        }
        if (args.length !== 2) fail("camera(azimuth, elevation) takes two angles in radians");
        patch.camera = [args[0], args[1]];
        spatial = true;
        rest = rest.slice(used).replace(/^[\s,]+/, "");
        continue;
      } else if ((m = /^zoom(?:\s+(\S+))?/.exec(rest))) {
        const n = Number(m[1]);
        if (m[1] === undefined || !/^[\d.]+$/.test(m[1]) || !(n > 0)) fail("zoom takes a number above 0");
        patch.zoom = n;
        spatial = true;
      } else if ((m = /^(perspective|box)(?![A-Za-z0-9_])/.exec(rest))) {
        patch[m[1] as "perspective" | "box"] = true;
        spatial = true;
      } else if ((m = /^grid(?![A-Za-z0-9_])/.exec(rest))) {
        patch.grid = true;
      } else if ((m = /^noaxes(?![A-Za-z0-9_])/.exec(rest))) {
        patch.axes = false;
      } else if ((m = /^size\s+(\d+)x(\d+)/.exec(rest))) {
        patch.width = Number(m[1]);
        patch.height = Number(m[2]);
      } else if ((m = /^(xlabel|ylabel)\s*=\s*"([^"]*)"/.exec(rest))) {
        patch[m[1] as "xlabel" | "ylabel"] = m[2];
      } else {
        const word = /^[^\s,]+/.exec(rest)![0];
        return fail(`Unknown view option "${word}"`);
      }
      used = m[0].length;
      rest = rest.slice(used).replace(/^[\s,]+/, "");
    }
    if (spatial && !(patch.z ?? this.view.z)) {
      fail(
        "camera, perspective, zoom and box are for a view in space: give it a z range, as in view x -2..2, y -2..2, z -2..2",
      );
    }
    Object.assign(this.view, patch);
  }
}

function findClose(text: string): number {
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "(") depth++;
    else if (text[i] === ")" && --depth === 0) return i;
  }
  return text.length - 1;
}

function datasetArg(text: string): DatasetArg {
  if (NUMBER.test(text)) return Number(text);
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"') && !text.slice(1, -1).includes('"')) {
    return text.slice(1, -1);
  }
  return fail(`"${text}" should be a number or a "string"`);
}

/** hidden, and animate Ns with loop, bounce or once, read from the words after a slider's bracket. */
function sliderWords(rest: string, mode: AnimationMode, steps: boolean): Pick<SliderItem, "hidden" | "animate"> {
  const words = rest.split(/\s+/).filter((w) => w !== "");
  const seconds = words.map((w) => SECONDS.exec(w)).find((s) => s !== null);
  const chosen = words.find((w): w is AnimationMode => w === "loop" || w === "bounce" || w === "once") ?? mode;
  return {
    ...(words.includes("hidden") ? { hidden: true as const } : {}),
    ...(words.includes("animate") && seconds
      ? { animate: { seconds: Number(seconds[1]), mode: chosen, ...(steps ? { steps: true as const } : {}) } }
      : {}),
  };
}

const TRANSFORM_OPS: ReadonlySet<string> = new Set(["translate", "rotate", "scale"]);

function groupTransforms(text: string): GroupItem["transforms"] {
  const transforms: { op: TransformOp; args: string[] }[] = [];
  let rest = text.trim();
  while (rest !== "") {
    const op = callName(rest);
    if (op === undefined || !TRANSFORM_OPS.has(op)) {
      const end = op === undefined ? (/^\S+/.exec(rest)?.[0].length ?? rest.length) : findClose(rest) + 1;
      fail(`A group takes translate(x, y), rotate(a) and scale(s), not "${rest.slice(0, end)}"`);
    }
    const { args, rest: after } = argumentList(rest, rest.indexOf("("));
    if (args.length < 1 || args.length > 2) fail(`${op} takes 1 or 2 arguments`);
    args.forEach(checkExpression);
    transforms.push({ op: op as TransformOp, args });
    rest = after;
  }
  if (transforms.length === 0) fail("A group needs a transform: translate(x, y), rotate(a) or scale(s)");
  return transforms;
}

/** The texts parsed last, the latest last. */
const recent: TextParse[] = [];
const RECENT_KEPT = 4;

const sameLine = (a: SourceLine, b: SourceLine) => a === b || (a.number === b.number && a.indent === b.indent && a.text === b.text);

/**
 * A text parsed again from where it differs from the text parsed last: the
 * lines before the first that differs (their numbers included) were parsed
 * alike, and the parser goes on from its state before the last top-level
 * line ahead of that one. A key typed into a long figure parses only the
 * statements from its own on.
 */
function parseAfter(text: string, last: TextParse | undefined): TextParse {
  const read = readLines(text, last?.read);
  const { lines } = read;
  if (last !== undefined) {
    const before = last.read.lines;
    let same = 0;
    while (same < lines.length && same < before.length && sameLine(lines[same], before[same])) same++;
    // A checkpoint before the first differing line, and not at it: a block
    // ends at the first line indented no further than its header, so the
    // block before the checkpoint ended on a line that is still the same.
    let k = last.checkpoints.length - 1;
    while (k >= 0 && last.checkpoints[k].at >= same) k--;
    if (k >= 0) {
      const from = last.checkpoints[k];
      const parser = new FigureParser(from.state, last.errors.slice(0, from.errors));
      return parser.parse(text, read, from.at, last.items.slice(0, from.items), last.checkpoints.slice(0, k));
    }
  }
  return new FigureParser().parse(text, read);
}

/**
 * Parses a figure's text into its view and items, with every error by line;
 * never throws. A text parsed lately gives the same parse again: what it
 * gives is shared, and never changed by those it is given to.
 */
export function parseFigure(text: string): ParsedFigure {
  try {
    const held = recent.findIndex((p) => p.text === text);
    if (held >= 0) {
      const [again] = recent.splice(held, 1);
      recent.push(again);
      return again.result;
    }
    const parsed = parseAfter(text, recent.at(-1));
    recent.push(parsed);
    if (recent.length > RECENT_KEPT) recent.shift();
    return parsed.result;
  } catch (err) {
    // Nothing above should throw; if it does, the figure is shown empty with the reason.
    return {
      ir: { version: 1, view: { ...DEFAULT_VIEW }, items: [] },
      errors: [{ line: 1, message: err instanceof Error ? err.message : String(err) }],
    };
  }
}
