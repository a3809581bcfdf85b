/**
 * The figure evaluator: a parsed figure and the slider values to one frame of
 * shapes and the errors by line. Every expression is compiled once per
 * figure; each run starts afresh and is bounded, and no error stops a frame.
 */
import { IDENTITY, isIdentity, multiply, rotation, scaling, translation, drawnPart, transformShape, type Matrix } from "./affine";
import { BASIC_MARKS, GEOMETRY_MARKS, type MarkArg, type MarkDrawer } from "./basic-marks";
import { fillCaption } from "./captions";
import { compileTree } from "./compile";
import { CONTOUR_MARKS } from "./contour";
import { DATASET_MARK_DRAWERS } from "./dataset-marks";
import { produceDataset, type Dataset } from "./datasets";
import { newFunctionsVersion, type Compiled, type CompiledBody, type Environment, type UserFunction } from "./environment";
import { FigureError } from "./errors";
import type { DynamicKey, FigureIR, FigureProblem, FigureView, Item, ObjectItem, Style } from "./figure-ir";
import type { Shape, ShapeStyle } from "./figure-shapes";
import { FLOW_MARKS } from "./flow";
import { GRAPH_MARKS } from "./graph-marks";
import { freeNames, PALETTE } from "./names";
import { reading, sameReading, type Reading } from "./readings";
import { parseExpression } from "./parser";
import { compileHoles, PATH_MARKS } from "./path-mark";
import { DEFAULT_CAMERA, makeProjection, projectFrame } from "./space";
import { SURFACE_MARKS } from "./surface-marks";
import { isPoint, kindOf, type Point, type Value } from "./values";

export const FRAME_LIMITS = { shapes: 20_000, steps: 100_000, depth: 24 } as const;

/**
 * Work inside expressions (calculus samples, list elements, calls of the
 * figure's functions) has a budget of its own, far above that of loop steps
 * and component calls: a graph of F(t) = integral(f(x), 0, t) already takes
 * some 170,000 steps, and must draw.
 */
export const EXPRESSION_STEPS = 10_000_000;

/** A frame passed one of its limits; `line` is the statement that passed it. */
export class FrameLimitError extends FigureError {
  line?: number;
  constructor(message: string, line?: number) {
    super(message);
    this.name = "FrameLimitError";
    this.line = line;
  }
}

const thousands = (n: number) => n.toLocaleString("en-GB");

export interface FrameOptions {
  /** The reader's camera drag, added to the figure's camera (figures in space). */
  readonly turn?: { readonly az: number; readonly el: number };
}

export interface Frame {
  /** For a figure in space, the view of the screen its shapes were projected to. */
  readonly view: FigureView;
  /** For a figure in space, plane shapes already in drawing order (farthest first). */
  readonly shapes: readonly Shape[];
  readonly errors: readonly FigureProblem[];
  /** Set for a figure in space: the shapes are projected and sorted. */
  readonly ordered?: true;
}

export interface CompiledFigure {
  readonly ir: FigureIR;
  run(values?: Readonly<Record<string, number>>, options?: FrameOptions): Frame;
}

/** Every slider's start value. */
export function startValues(ir: FigureIR): Record<string, number> {
  const values: Record<string, number> = {};
  for (const item of ir.items) if (item.type === "slider") values[item.name] = item.value;
  return values;
}

/** A number counts as true unless it is 0 or NaN; a list unless it is empty; a point always. */
export function truth(v: Value): boolean {
  if (typeof v === "number") return v !== 0 && !Number.isNaN(v);
  if (Array.isArray(v)) return v.length > 0;
  return true;
}

/** The running state of one frame; it is also the environment of the figure's expressions. */
class FrameState implements Environment {
  /** callUser evaluates the compiled body, uncounted: marks may sample a function many values at once. */
  readonly callsBodies = true;
  functionsVersion = newFunctionsVersion();
  readonly globals = new Map<string, Value>();
  scopes: Map<string, Value>[] = [];
  readonly functions = new Map<string, UserFunction & { compiled: Compiled }>();
  readonly components = new Map<string, { params: readonly string[]; body: readonly Run[] }>();
  readonly datasets = new Map<string, Dataset>();
  matrix: Matrix = IDENTITY;
  steps = 0;
  expressionSteps = 0;
  depth = 0;
  /** What the statement running now is called, for the message of the expression budget. */
  statement = "";
  readonly shapes: Shape[] = [];
  /** The line of the statement that emitted each shape. */
  readonly lines: number[] = [];
  /** The line of the statement running now. */
  line = 0;
  readonly errors: FigureProblem[] = [];
  private readonly reported = new Set<string>();

  constructor(
    readonly view: FigureView,
    readonly values: Readonly<Record<string, number>>,
  ) {}

  lookup(name: string): Value | undefined {
    for (let i = this.scopes.length - 1; i >= 0; i--) {
      const v = this.scopes[i].get(name);
      if (v !== undefined) return v;
    }
    return this.globals.get(name);
  }

  hasUser(name: string): boolean {
    return this.functions.has(name);
  }

  callUser(name: string, args: readonly number[]): Value | undefined {
    const fn = this.functions.get(name);
    if (!fn) return undefined;
    // Marks call the figure's functions once per sample: a body that binds
    // its parameters by slot is called without building a map of locals.
    const direct = (fn.compiled as CompiledBody).callWith;
    if (direct) return direct(this, fn.params, args);
    const locals = new Map<string, Value>();
    for (let i = 0; i < fn.params.length; i++) locals.set(fn.params[i], args[i] ?? NaN);
    return fn.compiled(this, locals);
  }

  userFn(name: string): UserFunction | undefined {
    return this.functions.get(name);
  }

  define(name: string, fn: UserFunction & { compiled: Compiled }): void {
    this.functions.set(name, fn);
    this.functionsVersion = newFunctionsVersion();
  }

  countSteps(n: number): void {
    this.expressionSteps += n;
    if (this.expressionSteps > EXPRESSION_STEPS) {
      throw new FrameLimitError(`${this.statement} takes more than ${thousands(EXPRESSION_STEPS)} steps of calculation in one frame`);
    }
  }

  /** One loop element or component call. */
  step(): void {
    if (++this.steps > FRAME_LIMITS.steps) {
      throw new FrameLimitError(`more than ${thousands(FRAME_LIMITS.steps)} loop steps and calls in one frame`);
    }
  }

  /** Binds a name in the innermost scope, or as a global at the top level. */
  bind(name: string, v: Value): void {
    (this.scopes.at(-1) ?? this.globals).set(name, v);
  }

  report(line: number, err: unknown): void {
    const message = err instanceof Error ? err.message : String(err);
    const key = `${line}\n${message}`;
    if (this.reported.has(key)) return;
    this.reported.add(key);
    this.errors.push({ line, message });
  }

  emit(shape: Shape): void {
    let s: Shape | undefined = isIdentity(this.matrix) ? shape : transformShape(this.matrix, shape);
    if (s.style.draw !== undefined) s = drawnPart(s, s.style.draw);
    if (!s) return;
    if (this.shapes.length >= FRAME_LIMITS.shapes) {
      throw new FrameLimitError(`more than ${thousands(FRAME_LIMITS.shapes)} shapes in one frame`);
    }
    this.shapes.push(s);
    this.lines.push(this.line);
  }

  /** Runs a block inside a new scope (or the given one), putting the scopes back afterwards. */
  inScope(scope: Map<string, Value>, body: readonly Run[]): void {
    this.scopes.push(scope);
    try {
      runBlock(this, body);
    } finally {
      this.scopes.pop();
    }
  }
}

interface Run {
  readonly line: number;
  readonly statement: string;
  (frame: FrameState): void;
}

/** Runs the items of a block: an error is reported on its item's line; a limit ends the block. */
function runBlock(frame: FrameState, runs: readonly Run[]): void {
  const outer = frame.line;
  for (const run of runs) {
    frame.statement = run.statement;
    frame.line = run.line;
    try {
      run(frame);
    } catch (err) {
      if (err instanceof FrameLimitError) {
        err.line ??= run.line;
        frame.line = outer;
        throw err;
      }
      frame.report(run.line, err);
    }
  }
  frame.line = outer;
}

/** A compiled expression; one that does not parse fails when it runs, with its parser's message. */
function compiled(text: string): Compiled {
  try {
    return compileTree(parseExpression(text));
  } catch (err) {
    return () => {
      throw err;
    };
  }
}

const describe = (item: Item): string => {
  switch (item.type) {
    case "object":
    case "call":
      return `${item.type === "object" ? item.kind : item.name}(…)`;
    case "data":
      return `${item.from}(…)`;
    case "value":
    case "slider":
      return `${item.name} = …`;
    case "function":
      return `${item.name}(…) = …`;
    case "for":
      return `for ${item.var} in …`;
    case "if":
      return "if …";
    case "group":
      return "group …";
    case "component":
      return `def ${item.name}`;
  }
};

function needNumber(what: string, v: Value): number {
  if (typeof v !== "number") throw new FigureError(`${what} should be a number, not a ${kindOf(v)}`);
  return v;
}

function needPointValue(what: string, v: Value): Point {
  if (!isPoint(v)) throw new FigureError(`${what} should be a point, not a ${kindOf(v)}`);
  return v;
}

type Styler = (frame: FrameState) => ShapeStyle;

/** The fixed style with its label's captions filled, overridden by the dynamic styles of this frame. */
function styler(style: Style, dyn: Readonly<Partial<Record<DynamicKey, string>>>): Styler {
  const dynamic = Object.entries(dyn).map(([key, text]) => [key as DynamicKey, compiled(text!)] as const);
  return (frame) => {
    const out: ShapeStyle = { ...style };
    if (style.label !== undefined) out.label = fillCaption(style.label, frame);
    for (const [key, expr] of dynamic) {
      const v = needNumber(`${key}=`, expr(frame));
      if (key === "color" || key === "fill") out[key] = PALETTE[((Math.round(v) % 6) + 6) % 6];
      else if (key === "draw") out.draw = Math.min(1, Math.max(0, v));
      else out[key] = v;
    }
    return out;
  };
}

function condition(when: string | undefined): ((frame: FrameState) => boolean) | undefined {
  if (when === undefined) return undefined;
  const expr = compiled(when);
  return (frame) => truth(expr(frame));
}

function compileItems(items: readonly Item[]): Run[] {
  return items.map((item) => Object.assign(compileItem(item), { line: item.line, statement: describe(item) }));
}

function compileItem(item: Item): (frame: FrameState) => void {
  switch (item.type) {
    case "function": {
      let fn: UserFunction & { compiled: Compiled };
      try {
        const body = parseExpression(item.body);
        // The same object on every frame, so derivatives of its body are made once.
        fn = { params: item.params, body, compiled: compileTree(body) };
      } catch (err) {
        return () => {
          throw err;
        };
      }
      return (frame) => frame.define(item.name, fn);
    }
    case "slider":
      return (frame) => {
        const given = frame.values[item.name];
        const v = typeof given === "number" && !Number.isNaN(given) ? given : item.value;
        frame.globals.set(item.name, Math.min(item.max, Math.max(item.min, v)));
      };
    case "data":
      return (frame) => void frame.datasets.set(item.name, produceDataset(item.from, item.args, item.named));
    case "value": {
      const expr = compiled(item.expr);
      const when = condition(item.when);
      const style = styler(item.style, item.dyn);
      return (frame) => {
        const v = expr(frame);
        frame.bind(item.name, v);
        if (isPoint(v) && !item.style.hidden && (!when || when(frame))) {
          frame.emit({ kind: "point", at: v, name: item.name, style: style(frame) });
        }
      };
    }
    case "object":
      return compileMark(item);
    case "component": {
      const body = compileItems(item.body);
      return (frame) => void frame.components.set(item.name, { params: item.params, body });
    }
    case "call": {
      const args = item.args.map(compiled);
      const when = condition(item.when);
      return (frame) => {
        if (when && !when(frame)) return;
        const component = frame.components.get(item.name);
        if (!component) throw new FigureError(`${item.name} is not a component defined above`);
        if (component.params.length !== args.length) {
          throw new FigureError(`${item.name} takes ${component.params.length} arguments, not ${args.length}`);
        }
        const values = args.map((a) => a(frame));
        frame.step();
        if (frame.depth >= FRAME_LIMITS.depth) {
          throw new FrameLimitError(
            `components called inside each other more than ${FRAME_LIMITS.depth} deep (a recursion without an end?)`,
          );
        }
        // The body sees the globals and its parameters, not the caller's locals.
        const scopes = frame.scopes;
        frame.scopes = [];
        frame.depth++;
        try {
          frame.inScope(new Map(component.params.map((p, i) => [p, values[i]])), component.body);
        } finally {
          frame.scopes = scopes;
          frame.depth--;
        }
      };
    }
    case "for": {
      const of = compiled(item.of);
      const body = compileItems(item.body);
      return (frame) => {
        const list = of(frame);
        if (!Array.isArray(list)) throw new FigureError(`for ${item.var} in … needs a list, such as range(5) or [1, 2, 3]`);
        for (const element of list as readonly Value[]) {
          frame.step();
          frame.inScope(new Map([[item.var, element]]), body);
        }
      };
    }
    case "if": {
      const cond = compiled(item.cond);
      const body = compileItems(item.body);
      return (frame) => {
        if (truth(cond(frame))) frame.inScope(new Map(), body);
      };
    }
    case "group": {
      const transforms = item.transforms.map((t) => ({ op: t.op, args: t.args.map(compiled) }));
      const body = compileItems(item.body);
      return (frame) => {
        let m: Matrix = IDENTITY;
        for (const { op, args } of transforms) {
          const vs = args.map((a) => a(frame));
          let t: Matrix;
          if (op === "translate") {
            if (vs.length === 1) {
              const p = needPointValue(op, vs[0]);
              t = translation(p.x, p.y);
            } else t = translation(needNumber(op, vs[0]), needNumber(op, vs[1]));
          } else if (op === "rotate") {
            t = rotation(needNumber(op, vs[0]), vs.length > 1 ? needPointValue(op, vs[1]) : undefined);
          } else {
            const sx = needNumber(op, vs[0]);
            t = scaling(sx, vs.length > 1 ? needNumber(op, vs[1]) : sx);
          }
          m = multiply(m, t);
        }
        const saved = frame.matrix;
        frame.matrix = multiply(saved, m);
        try {
          frame.inScope(new Map(), body);
        } finally {
          frame.matrix = saved;
        }
      };
    }
  }
}

/** Every mark but `point`, which the evaluator draws itself. */
const MARKS: ReadonlyMap<string, MarkDrawer> = new Map([
  ...BASIC_MARKS,
  ...GEOMETRY_MARKS,
  ...GRAPH_MARKS,
  ...CONTOUR_MARKS,
  ...FLOW_MARKS,
  ...PATH_MARKS,
  ...SURFACE_MARKS,
  ...DATASET_MARK_DRAWERS,
]);

const isString = (arg: string) => arg.length >= 2 && arg.startsWith('"') && arg.endsWith('"');

function compileMark(item: ObjectItem): (frame: FrameState) => void {
  const args = item.args.map((text) =>
    isString(text) ? { text, string: text.slice(1, -1), holes: compileHoles(text.slice(1, -1)) } : { text, expr: compiled(text) },
  );
  const when = condition(item.when);
  const style = styler(item.style, item.dyn);

  if (item.kind === "point") {
    return (frame) => {
      const [x, y, z] = args.map((a, k) => {
        if (!("expr" in a) || !a.expr) throw new FigureError(`argument ${k + 1} should be a number, not a string`);
        const v = a.expr(frame);
        if (typeof v !== "number") throw new FigureError(`argument ${k + 1} should be a number, not a ${kindOf(v)}`);
        return v;
      });
      const at: Point = z === undefined ? { x, y } : { x, y, z };
      // A named point holds its coordinates even when it is hidden or its condition is false.
      if (item.name !== undefined) frame.bind(item.name, at);
      if (item.style.hidden || (when && !when(frame))) return;
      frame.emit({
        kind: "point",
        at,
        ...(item.name !== undefined ? { name: item.name } : {}),
        ...(item.drag ? { drag: item.drag } : {}),
        style: style(frame),
      });
    };
  }

  const draw = MARKS.get(item.kind);
  const face =
    item.face &&
    (Object.fromEntries(Object.entries(item.face).map(([key, text]) => [key, compiled(text!)])) as {
      where?: Compiled;
      heat?: Compiled;
    });
  const kept = keptMark(item);
  return (frame) => {
    if (when && !when(frame)) return;
    if (!draw) throw new FigureError(`${item.kind}(…) is not available in this build yet`);
    const markStyle = style(frame);
    let shapes = kept?.reuse(frame, markStyle);
    if (!shapes) {
      const markArgs: MarkArg[] = args.map((a) =>
        "string" in a && a.string !== undefined
          ? { text: a.text, string: a.string, holes: a.holes, value: () => NaN }
          : { text: a.text, value: () => (a as { expr: Compiled }).expr(frame) },
      );
      const before = kept?.start(frame, markStyle);
      shapes = draw({
        kind: item.kind,
        args: markArgs,
        view: frame.view,
        env: frame,
        style: markStyle,
        ...(face ? { face } : {}),
        datasets: frame.datasets,
      });
      if (before) kept!.keep(frame, before, shapes);
    }
    if (item.style.hidden) return;
    for (const shape of shapes) frame.emit(shape);
  };
}

/**
 * Marks whose drawing is costly (level curves, fields and flow lines, graphs,
 * surfaces) keep their last shapes and reuse them while every name they read,
 * directly or through the figure's functions, has the same value, the same
 * functions are defined, and the style is the same: a mark that no slider
 * reaches is worked out once, not on every frame. A reused drawing counts the
 * steps of calculation it counted when it was made.
 */
const KEPT_KINDS: ReadonlySet<string> = new Set([
  ...CONTOUR_MARKS.keys(),
  ...FLOW_MARKS.keys(),
  ...GRAPH_MARKS.keys(),
  ...SURFACE_MARKS.keys(),
]);

/** How many passes of a loop keep their drawings of one mark. */
const KEPT_PASSES = 64;

interface KeptMark {
  reuse(frame: FrameState, style: ShapeStyle): readonly Shape[] | undefined;
  start(frame: FrameState, style: ShapeStyle): { expressionSteps: number; steps: number; style: ShapeStyle; read: Reading };
  keep(frame: FrameState, before: { expressionSteps: number; steps: number; style: ShapeStyle; read: Reading }, shapes: readonly Shape[]): void;
}

function sameStyle(a: ShapeStyle, b: ShapeStyle): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) if (!Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k])) return false;
  return true;
}

function keptMark(item: ObjectItem): KeptMark | undefined {
  if (!KEPT_KINDS.has(item.kind)) return undefined;
  const direct = new Set<string>();
  try {
    for (const text of [...item.args, ...Object.values(item.face ?? {})]) {
      if (text === undefined) continue;
      // A string with computed parts reads names its text does not show.
      if (isString(text)) {
        if (text.includes("#{")) return undefined;
        // A name given as text is read as a name.
        if (/^"[A-Za-z_][A-Za-z0-9_]*'*"$/.test(text)) direct.add(text.slice(1, -1).replace(/'+$/, ""));
        continue;
      }
      for (const name of freeNames(parseExpression(text))) direct.add(name);
    }
  } catch {
    return undefined;
  }
  // A mark inside a loop draws once per pass: each pass keeps its own last
  // drawing, found again by its place among the mark's drawings of the frame.
  const kept: ({ read: Reading; style: ShapeStyle; expressionSteps: number; shapes: readonly Shape[] } | undefined)[] = [];
  let frameOf: FrameState | undefined;
  let pass = 0;
  return {
    reuse(frame, style) {
      if (frame !== frameOf) [frameOf, pass] = [frame, 0];
      const last = kept[pass++];
      if (!last || !sameStyle(last.style, style) || !sameReading(frame, last.read)) return undefined;
      if (last.expressionSteps > 0) frame.countSteps(last.expressionSteps);
      return last.shapes;
    },
    start(frame, style) {
      if (pass <= KEPT_PASSES) kept[pass - 1] = undefined;
      return { expressionSteps: frame.expressionSteps, steps: frame.steps, style, read: reading(frame, direct) };
    },
    keep(frame, before, shapes) {
      // Loop steps are the frame's own count; a mark that made some is drawn again each time.
      if (frame.steps !== before.steps || pass > KEPT_PASSES) return;
      kept[pass - 1] = { read: before.read, style: before.style, expressionSteps: frame.expressionSteps - before.expressionSteps, shapes };
    },
  };
}

/**
 * A figure's items written out: each top-level item by what it says (its
 * line included), and what every item's drawing may read besides its names
 * (the view and the datasets). Undefined for an IR too deep to write out.
 */
interface ItemTexts {
  readonly around: string;
  readonly keys: readonly string[];
}

/** An item's text as a key: numbers that JSON cannot write (or writes as another) keep their value. */
const itemKey = (item: unknown): string =>
  JSON.stringify(item, (_, v: unknown) => {
    if (typeof v !== "number") return v;
    if (Object.is(v, -0)) return { "#": "-0" };
    return Number.isFinite(v) ? v : { "#": String(v) };
  });

function datasetItems(items: readonly Item[], out: Item[] = []): Item[] {
  for (const item of items) {
    if (item.type === "data") out.push(item);
    else if ("body" in item && Array.isArray(item.body)) datasetItems(item.body as readonly Item[], out);
  }
  return out;
}

/** Each item's key, written once: a parsed item is never changed, and the parser hands on the items of lines it did not read again. */
const itemKeys = new WeakMap<Item, string>();

function keyOfItem(item: Item): string {
  let key = itemKeys.get(item);
  if (key === undefined) {
    key = itemKey(item);
    itemKeys.set(item, key);
  }
  return key;
}

function itemTexts(ir: FigureIR): ItemTexts | undefined {
  try {
    return { around: itemKey({ view: ir.view, data: datasetItems(ir.items) }), keys: ir.items.map(keyOfItem) };
  } catch {
    return undefined;
  }
}

/**
 * What a compiled figure keeps for the next compile of its text: its items'
 * compiled code by their texts, written out only when a next compile asks.
 */
class ItemCode {
  private written?: { readonly around: string; readonly runs: ReadonlyMap<string, Run> } | null;
  constructor(
    private readonly ir: FigureIR,
    private readonly top: readonly Run[],
    texts?: ItemTexts,
  ) {
    if (texts) this.written = this.byText(texts);
  }
  private byText(texts: ItemTexts) {
    return { around: texts.around, runs: new Map(texts.keys.map((key, i) => [key, this.top[i]!])) };
  }
  /** The compiled code of the items, by their texts, when the items are around the same view and datasets. */
  runsAround(around: string): ReadonlyMap<string, Run> | undefined {
    if (this.written === undefined) {
      const texts = itemTexts(this.ir);
      this.written = texts ? this.byText(texts) : null;
    }
    return this.written?.around === around ? this.written.runs : undefined;
  }
}
const itemCode = new WeakMap<CompiledFigure, ItemCode>();

/**
 * Compiles a parsed figure once; each run makes one frame from the slider
 * values. Given the figure compiled before from an earlier text, the items
 * that are written the same on the same line take its compiled code, and the
 * costly marks among them keep their last drawing: a figure edited line by
 * line compiles and draws again only what changed. That holds only while the
 * view and the datasets are the same, which a kept drawing may have read.
 */
export function compileFigure(ir: FigureIR, previous?: CompiledFigure): CompiledFigure {
  let top: readonly Run[];
  let texts: ItemTexts | undefined;
  try {
    const before = previous && itemCode.get(previous);
    texts = before && itemTexts(ir);
    const reuse = texts && before!.runsAround(texts.around);
    top = ir.items.map((item, i) => reuse?.get(texts!.keys[i]!) ?? compileItems([item])[0]!);
  } catch (err) {
    // Only an IR that did not come from the parser gets here, nested deeper
    // than the stack allows: the figure shows the reason and nothing else.
    const line = ir.items[0]?.line ?? 1;
    return {
      ir,
      run: () => ({ view: ir.view, shapes: [], errors: [{ line, message: err instanceof Error ? err.message : String(err) }] }),
    };
  }
  const camera = ir.view.camera?.map(compiled);
  const figure: CompiledFigure = {
    ir,
    run(values = {}, options = {}) {
      const frame = new FrameState(ir.view, values);
      for (const run of top) {
        frame.statement = run.statement;
        frame.line = run.line;
        try {
          run(frame);
        } catch (err) {
          frame.report(err instanceof FrameLimitError && err.line !== undefined ? err.line : run.line, err);
        }
      }
      if (ir.view.z === undefined) return { view: ir.view, shapes: frame.shapes, errors: frame.errors };
      return { ...inSpace(frame, camera, options), errors: frame.errors, ordered: true };
    },
  };
  itemCode.set(figure, new ItemCode(ir, top, texts));
  return figure;
}

/**
 * The end of a frame in space: the camera, the view's guides and every
 * shape projected, then sorted farthest first. A shape that cannot be
 * projected is reported on the line of its statement and left out.
 */
function inSpace(frame: FrameState, camera: readonly Compiled[] | undefined, options: FrameOptions) {
  const angle = (k: 0 | 1, what: string, fallback: number) => {
    if (!camera) return fallback;
    try {
      return needNumber(what, camera[k](frame));
    } catch (err) {
      // The camera belongs to the view, which has no line of its own here.
      frame.report(0, err);
      return fallback;
    }
  };
  const az = angle(0, "the camera azimuth", DEFAULT_CAMERA.az) + (options.turn?.az ?? 0);
  const el = angle(1, "the camera elevation", DEFAULT_CAMERA.el) + (options.turn?.el ?? 0);
  const projection = makeProjection(frame.view, az, el);
  const shapes = projectFrame(projection, frame.shapes, frame.lines, (line, message) => frame.report(line, message), () =>
    new FrameLimitError(`more than ${thousands(FRAME_LIMITS.shapes)} shapes in one frame`),
    FRAME_LIMITS.shapes,
  );
  return { view: projection.screen, shapes };
}

