/**
 * Compiles expression trees once into closures that each frame calls.
 *
 * Every name a tree reads gets a slot, found when the tree is compiled: a
 * call fills the slots of the names from outside once, and the closures read
 * them by position. Closures are specialised by the kinds of those names:
 * where every operand is known to be a number the closure is plain
 * arithmetic on numbers, and points and lists are handled only where one can
 * occur. A tree is compiled again, once, for each mix of kinds it meets.
 */
import {
  BISECTIONS, CALCULUS_FUNCTIONS, findRoot, riemannSum, ROOT_SCAN_STEPS, simpson, SIMPSON_INTERVALS, SUM_OFFSETS,
  sumIntervals, type CalculusName,
} from "./calculus";
import { applyNumbers } from "./derivative";
import { DIFFERENTIAL_BY_NAME, signatureOf, type Derive } from "./differential";
import type { Compiled, CompiledBody, Environment, Locals, UserFunction } from "./environment";
import { FigureError } from "./errors";
import { applyGeometry, GEOMETRY_FUNCTIONS, twoPoints } from "./geometry";
import { CONSTANTS, isBuiltIn, isNumericFunction, isTaken } from "./names";
import { NUMERIC_FUNCTIONS } from "./numeric";
import { MAX_DERIVATIVE_DEPTH, MAX_NESTING, nestingError, treeDepth } from "./nesting";
import { parseExpression } from "./parser";
import { TaylorMemo } from "./taylor-memo";
import type { BinaryOp, Node } from "./tree";
import {
  callNested, callUser, checkCall, derivativeOf, enterCall, exactEntry, leaveCall, userDerivative, type DerivativeSite,
} from "./user-derivatives";
import { rangeOf, VALUE_FUNCTIONS_BY_NAME } from "./value-functions";
import {
  callsFunction, numericFunction, reductionFunction, WASM_MAX_PARAMS, wasmArity, wasmUsable, type InlineCall, type WasmCalls,
  type WasmReduction,
} from "./wasm";
import {
  addPoints, formatIndex, isList, isPoint, needList, needNumber, scalePoint, subPoints, type Point, type Value,
} from "./values";

export const TAYLOR_MAX_TERMS = 20;

/**
 * checkCall, read once: where modules are loaded one by one (tests and
 * benchmarks) every use of an imported name is a look-up on its module, and
 * samples check the depth on every call.
 */
const checkDepth = checkCall;

/** Compiles an expression text or tree; compiling never evaluates. A text that does not parse raises its FigureError. */
export function compileExpression(source: string | Node): Compiled {
  return compileTree(typeof source === "string" ? parseExpression(source) : source);
}

/** Applies a binary operator to two values of any kind. */
export function applyBinary(op: BinaryOp, a: Value, b: Value): Value {
  if (typeof a === "number" && typeof b === "number") return applyNumbers(op, a, b);
  if (isList(a) || isList(b)) throw new FigureError(`"${op}" does not apply to lists`);
  if (isPoint(a) && isPoint(b)) {
    if (op === "+") return addPoints(a, b);
    if (op === "-") return subPoints(a, b);
  } else if (isPoint(a) && typeof b === "number") {
    if (op === "*") return scalePoint(a, b);
    if (op === "/") return a.z === undefined ? { x: a.x / b, y: a.y / b } : { x: a.x / b, y: a.y / b, z: a.z / b };
  } else if (typeof a === "number" && isPoint(b) && op === "*") {
    return scalePoint(b, a);
  }
  throw new FigureError(`"${op}" does not apply to these operands`);
}

const derive: Derive = (env, name, ks, args) => userDerivative(env, name, ks, args, compileTree);

/**
 * The slots of one running call of a tree. Numbers live unboxed in `n`, other
 * values in `v`; `at` marks the slots of shared nodes already worked out in
 * this call (a derivative graph evaluates each shared node once per call).
 */
class Frame {
  env: Environment = NO_ENVIRONMENT;
  /** The locals of this call, or its parameters and their numbers: for names looked up only when needed. */
  locals: Locals | undefined;
  params: readonly string[] | undefined;
  args: readonly number[] | undefined;
  /** Unique per call, so that a frame used again never sees the marks of an earlier call. */
  call = 0;
  readonly n: Float64Array;
  readonly v: (Value | undefined)[];
  readonly at: Float64Array;

  constructor(size: number) {
    this.n = new Float64Array(size);
    this.v = Array<Value | undefined>(size).fill(undefined);
    this.at = new Float64Array(size);
  }
}

/**
 * A name from outside that the program reads only now and then (k in k(u),
 * when k turns out not to be a function): a local, a constant, or the environment's.
 */
function outerValue(f: Frame, name: string): Value | undefined {
  if (f.params !== undefined) {
    const i = f.params.lastIndexOf(name);
    if (i >= 0) return (f.args as readonly number[])[i] ?? NaN;
  } else {
    const v = f.locals?.get(name);
    if (v !== undefined) return v;
  }
  return CONSTANTS.get(name) ?? f.env.lookup(name);
}

const NO_ENVIRONMENT: Environment = {
  lookup: () => undefined,
  hasUser: () => false,
  callUser: () => undefined,
  userFn: () => undefined,
  countSteps: () => undefined,
};

let calls = 0;

type Fn = (f: Frame) => Value;
type NumFn = (f: Frame) => number;

/**
 * A coordinate of a point called directly: its function, where each of its
 * numbers comes from (a parameter's index, or -1 - the index of a name from
 * outside), what it does before its arithmetic, and its numbers of this call.
 */
interface PointCoordinate {
  readonly fn: (...args: number[]) => number;
  readonly at: readonly number[];
  readonly pre: Prelude | undefined;
  readonly values: number[];
  /** Whether fn is a WebAssembly function (else a number or a parameter, in JavaScript). */
  readonly wasm: boolean;
}

/** A coordinate's number: its calls counted and checked, then its arithmetic. */
function coordinateOf(c: PointCoordinate, env: Environment): number {
  const v = c.values;
  const pre = c.pre;
  if (pre === undefined) {
    switch (v.length) {
      case 0: return c.fn();
      case 1: return c.fn(v[0]);
      case 2: return c.fn(v[0], v[1]);
      // A coordinate of a family of surfaces (a slice numbered i, its size d) reads three numbers:
      // spread, they are copied into a new list for every point of every frame.
      case 3: return c.fn(v[0], v[1], v[2]);
      default: return c.fn(...v);
    }
  }
  const g = pre.count(env);
  switch (v.length) {
    case 1: return pre.call1(c.fn, g, v[0]);
    case 2: return pre.call2(c.fn, g, v[0], v[1]);
    case 3: return pre.call3(c.fn, g, v[0], v[1], v[2]);
    default: return pre.call(c.fn, g, v);
  }
}

/**
 * A compiled node: `num` when it can only be a number (or fail), with the
 * constant or the number slot it is, when it is one, for the operators to read directly.
 */
type Code =
  | {
    readonly num: true; readonly f: NumFn; readonly k?: number; readonly slot?: number;
    /** For a subtree compiled to WebAssembly: its function and the slots passed to it, in order. */
    readonly wasm?: {
      readonly fn: (...args: number[]) => number; readonly slots: readonly number[];
      /** What must hold, and be counted, before the function runs, when it has calls of the figure's functions in it. */
      readonly pre?: Prelude;
    };
  }
  | { readonly num: false; readonly f: Fn };

const numCode = (f: NumFn): Code => ({ num: true, f });
const anyCode = (f: Fn): Code => ({ num: false, f });

/** Names that get a kind of their own in the specialisation; further ones are read as any value. */
const TYPED_NAMES = 30;

const CALCULUS_NAMES: ReadonlySet<string> = new Set(CALCULUS_FUNCTIONS);

/** Value functions whose work grows with a list: the one they make, or the one they walk. */
const LIST_WORK: ReadonlySet<string> = new Set(["range", "sum", "prod", "cumsum"]);

/** Subtrees smaller than this stay closures: a call into WebAssembly costs about as much as a few closures. */
const WASM_MIN_NODES = 4;

/**
 * Calls of a program (with the same kinds) before it is compiled again with
 * WebAssembly, so that expressions worked out a few times never pay for a module.
 */
const WASM_AFTER_CALLS = 200;

/**
 * Samples the figure's function `name` at many values of its parameter
 * numbered `at` (the others from args) into out, as that many calls of an
 * environment whose callUser evaluates the body (see `callsBodies`) would:
 * the same numbers, the same steps, the same errors. False, having done
 * nothing, when it cannot; the caller then calls one sample at a time.
 */
export function sampleFunction(
  env: Environment, name: string, args: readonly number[], at: number, xs: Float64Array, out: Float64Array,
): boolean {
  if (env.callsBodies !== true) return false;
  const fn = env.userFn(name);
  if (fn === undefined || args.length !== fn.params.length || treeDepth(fn.body) > MAX_DERIVATIVE_DEPTH) return false;
  return bodyProgram(fn.body).program.sampleWith(env, fn.params, args, at, xs, out);
}

/**
 * The figure's function `name`, a point of coordinates called directly,
 * made ready for many calls in a row with the environment unchanged between
 * them (the samples of one mark): each call writes the coordinates to out
 * (z 0 for a point in the plane) and counts the steps and checks the depth
 * as callUser would, the names from outside and the functions worked out in
 * place read once. Undefined when the body is not such a point (not yet, or
 * not for these numbers); the caller then calls callUser.
 */
export function pointCalls(env: Environment, name: string): PointCalls | undefined {
  if (env.callsBodies !== true) return undefined;
  const fn = env.userFn(name);
  if (fn === undefined || treeDepth(fn.body) > MAX_DERIVATIVE_DEPTH) return undefined;
  return bodyProgram(fn.body).program.pointCalls(env, fn.params);
}

/** One call of a field made ready by pointCalls: the arguments in, the coordinates out. */
export type PointCalls = (args: readonly number[], out: Float64Array) => void;

/** Compiles a tree (or a graph with shared nodes, as derivatives are) into one closure. */
export function compileTree(tree: Node): Compiled {
  // Compiling and evaluating recurse once per level; the parser and the differentiator keep below this.
  if (treeDepth(tree) > MAX_DERIVATIVE_DEPTH) throw nestingError(undefined, MAX_DERIVATIVE_DEPTH);
  if (tree.t === "num") {
    // A number alone (series evaluate their constant parts one by one) needs no slots.
    const v = tree.v;
    const constant: CompiledBody = () => v;
    constant.callWith = () => v;
    return constant;
  }
  const program = programOf(tree);
  const compiled: CompiledBody = (env, locals) => program.runFast(env, locals);
  compiled.callWith = program.callWith.bind(program);
  return compiled;
}

/**
 * Where a name is read from: a slot of its own, whose kind is fixed (the x of
 * a calculus argument is always a number) or decided per call (a name from outside).
 */
interface Binding {
  readonly slot: number;
  /** The name from outside at this position, or undefined for a bound variable. */
  readonly free?: number;
  readonly num: boolean;
}

/** A tree with its slots laid out, and its closures compiled per mix of kinds of the names from outside. */
class Program {
  /** Names read from outside, in slot order. */
  readonly names: string[] = [];
  private readonly constants: (number | undefined)[] = [];
  /** The slot of each comprehension and calculus call that binds a variable. */
  readonly bindings = new Map<Node, number>();
  /** The slot of each node reached by more than one path (derivative graphs). */
  readonly shared = new Map<Node, number>();
  size = 0;
  /** For a tree that is one call of a figure's function (or its derivative) on one name: the call. */
  private readonly rootCall: { readonly name: string; readonly ks: readonly number[]; readonly site: DerivativeSite } | undefined;
  /** The first slot of the names from outside. */
  readonly freeBase: number;
  private readonly frames: Frame[] = [];
  private active = 0;
  private readonly variants = new Map<number, Fn>();
  private lastKinds = -1;
  private lastVariant: Fn | undefined;
  /** Calls of the last variant since it was chosen. */
  private calls = 0;
  /** The kinds whose variant has been compiled with WebAssembly. */
  private readonly hot = new Set<number>();
  /** The WebAssembly function of the whole body, and which parameter goes to each of its arguments. */
  private direct: {
    readonly params: readonly string[] | undefined; readonly fn: (...args: number[]) => number;
    /** Per argument of fn, the parameter it is (-1: a name from outside). */
    readonly args: readonly number[]; readonly pre: Prelude | undefined;
    /** Pairs of an argument's position and the index of the name from outside it reads. */
    readonly outside: readonly number[] | undefined;
  } | undefined;
  /** For a body that is a point of coordinates called directly (see pointDirectly). */
  private pointDirect: {
    readonly params: readonly string[]; readonly coords: readonly PointCoordinate[];
    /** The WebAssembly coordinates called together, in order (see pointCalls). */
    readonly calls: WasmCalls | undefined;
  } | undefined;
  /** Calls of the one call this tree is, made without a frame, since it was compiled. */
  private rootCalls = 0;
  /**
   * For the kinds whose variant works calls out in place: the functions and
   * names it needs of the environment, and the variant to run without them.
   */
  private readonly inlined = new Map<number, Needs & { calls?: Fn }>();
  private lastInlined: (Needs & { calls?: Fn }) | undefined;
  private lastParams: readonly string[] | undefined;
  /** The numbers of a direct call with names from outside, written anew at each call. */
  private readonly passed: number[] = [];
  private paramOf: number[] = [];
  /** For a tree of one name called directly: the name, the function and its one call's count and depth (see runFast). */
  private one: {
    readonly name: string; readonly fn: (x: number) => number; readonly pre: Prelude | undefined;
    readonly steps: number; readonly deeper: number; readonly more: number;
  } | undefined;

  constructor(readonly tree: Node) {
    for (const n of sharedNodes(tree)) this.shared.set(n, this.size++);
    const index = new Map<string, number>();
    const seen = new Set<Node>();
    const free = (name: string) => {
      if (index.has(name)) return;
      index.set(name, this.names.length);
      this.names.push(name);
    };
    // The free names first, so that they take the first slots after the shared nodes.
    const walk = (n: Node, bound: ReadonlySet<string>, top: boolean): void => {
      if (top) {
        if (seen.has(n)) return;
        seen.add(n);
      }
      switch (n.t) {
        case "num": return;
        case "id": if (!bound.has(n.name)) free(n.name); return;
        case "member": return walk(n.obj, bound, top);
        case "list": for (const i of n.items) walk(i, bound, top); return;
        case "comp":
          walk(n.of, bound, top);
          this.bindings.set(n, -1);
          return walk(n.body, new Set([...bound, n.v]), false);
        case "index": walk(n.obj, bound, top); return walk(n.index, bound, top);
        case "neg": return walk(n.e, bound, top);
        case "bin": walk(n.a, bound, top); return walk(n.b, bound, top);
        case "call":
          n.args.forEach((a, i) => {
            if (i === 0 && CALCULUS_NAMES.has(n.name)) {
              this.bindings.set(n, -1);
              walk(a, new Set([...bound, "x"]), false);
            } else walk(a, bound, top);
          });
          return;
      }
    };
    walk(tree, new Set(), true);
    this.freeBase = this.size;
    this.size += this.names.length;
    for (const name of this.names) this.constants.push(CONSTANTS.get(name));
    for (const n of this.bindings.keys()) this.bindings.set(n, this.size++);
    const only = tree.t === "call" && tree.args.length === 1 ? tree.args[0] : undefined;
    if (tree.t === "call" && !isBuiltIn(tree.name) && only?.t === "id" && this.names.length === 1) {
      this.rootCall = { name: tree.name, ks: Array<number>(tree.primes).fill(1), site: {} };
    }
  }

  /** The closure for this mix of kinds (bit i set: the ith name from outside is a number). */
  private variant(kinds: number, env: Environment): Fn {
    if (kinds !== this.lastKinds) {
      let v = this.variants.get(kinds);
      if (v === undefined) {
        v = new Compiler(this, kinds, false).compile(this.tree, false, new Map()).f;
        this.variants.set(kinds, v);
      }
      this.lastKinds = kinds;
      this.lastVariant = v;
      this.lastInlined = this.inlined.get(kinds);
      this.calls = 0;
    } else if (++this.calls === WASM_AFTER_CALLS && wasmUsable()) this.compileHot(kinds, env);
    const inlined = this.lastInlined;
    if (inlined !== undefined && !holds(env, inlined)) {
      // Other functions than those worked out in place: the same variant with its calls as calls.
      inlined.calls ??= new Compiler(this, kinds, true).compile(this.tree, false, new Map()).f;
      return inlined.calls;
    }
    return this.lastVariant as Fn;
  }

  /**
   * Compiles a variant called often again, its arithmetic on numbers in
   * WebAssembly, with the calls of the figure's functions that `env` gives
   * worked out in place while the environment still gives the same ones.
   */
  private compileHot(kinds: number, env: Environment): void {
    if (this.hot.has(kinds)) return;
    this.hot.add(kinds);
    const compiler = new Compiler(this, kinds, true, env);
    const code = compiler.compile(this.tree, false, new Map());
    this.variants.set(kinds, code.f);
    if (compiler.guards.size > 0) this.inlined.set(kinds, { guards: [...compiler.guards.values()], globals: [...compiler.globals], held: undefined });
    this.lastKinds = kinds;
    this.lastVariant = code.f;
    this.lastInlined = this.inlined.get(kinds);
    this.calls = WASM_AFTER_CALLS;
    if (code.num && code.wasm !== undefined && kinds === this.numberKinds()) this.callDirectly(code.wasm);
    const tree = this.tree;
    if (tree.t === "call" && tree.name === "point" && tree.primes === 0 && kinds === this.numberKinds()) this.pointDirectly(compiler, tree.args);
  }

  /**
   * A body point(a, b) or point(a, b, c) whose coordinates are each one
   * WebAssembly function (or a number, or a name), once compiled so, is
   * called with the numbers themselves: a vector field's body, called at
   * every stage of every step of its flow lines.
   */
  private pointDirectly(compiler: Compiler, args: readonly Node[]): void {
    const params = this.lastParams;
    if (params === undefined || this.shared.size > 0 || (args.length !== 2 && args.length !== 3)) return;
    const place = (slot: number): number | undefined => {
      const i = slot - this.freeBase;
      if (!(i >= 0 && i < this.names.length)) return undefined;
      const p = this.paramOf[i];
      return p >= 0 ? p : -1 - i;
    };
    const coords: PointCoordinate[] = [];
    for (const a of args) {
      const code = compiler.compiled(a);
      if (code === undefined || !code.num) return;
      let coordinate: PointCoordinate;
      if (code.wasm !== undefined) {
        const at = code.wasm.slots.map(place);
        if (at.includes(undefined)) return;
        coordinate = { fn: code.wasm.fn, at: at as number[], pre: code.wasm.pre, values: [], wasm: true };
      } else if (code.k !== undefined) {
        const k = code.k;
        coordinate = { fn: () => k, at: [], pre: undefined, values: [], wasm: false };
      } else if (code.slot !== undefined) {
        const at = place(code.slot);
        if (at === undefined) return;
        coordinate = { fn: (v) => v, at: [at], pre: undefined, values: [], wasm: false };
      } else return;
      coords.push(coordinate);
    }
    const fns = coords.flatMap((c) => (c.wasm ? [c.fn] : []));
    this.pointDirect = { params, coords, calls: fns.length > 0 ? callsFunction(fns) : undefined };
  }

  /**
   * The point, as the compiled body would make it, or undefined, having
   * counted nothing, when a name from outside is not a number or the
   * functions worked out in place are not the environment's: the numbers
   * are all read and checked first, as the body's frame is filled before it runs.
   */
  private callPoint(coords: readonly PointCoordinate[], env: Environment, args: readonly number[]): Point | undefined {
    for (const c of coords) {
      const at = c.at;
      const values = c.values;
      for (let j = 0; j < at.length; j++) {
        const p = at[j];
        if (p >= 0) values[j] = args[p] ?? NaN;
        else {
          const i = -1 - p;
          const v = this.constants[i] ?? env.lookup(this.names[i]);
          if (typeof v !== "number") return undefined;
          values[j] = v;
        }
      }
      if (c.pre !== undefined && !c.pre.holds(env)) return undefined;
    }
    const x = coordinateOf(coords[0], env);
    const y = coordinateOf(coords[1], env);
    return coords.length === 2 ? { x, y } : { x, y, z: coordinateOf(coords[2], env) };
  }

  /**
   * callPoint made ready for many calls in an unchanged environment: what
   * it reads from outside, checks and works out in place is read and
   * checked once here, and each call passes the parameters, counts each
   * coordinate's calls and works out its arithmetic. Undefined where
   * callPoint would give up.
   */
  pointCalls(env: Environment, params: readonly string[]): PointCalls | undefined {
    const point = this.pointDirect;
    if (point === undefined || point.params !== params) return undefined;
    const ready: { fn: (...args: number[]) => number; at: readonly number[]; pre: Prelude | undefined; values: number[] }[] = [];
    for (const c of point.coords) {
      const values: number[] = [];
      for (let j = 0; j < c.at.length; j++) {
        const p = c.at[j];
        if (p >= 0) values.push(NaN);
        else {
          const i = -1 - p;
          const v = this.constants[i] ?? env.lookup(this.names[i]);
          if (typeof v !== "number") return undefined;
          values.push(v);
        }
      }
      if (c.pre !== undefined) {
        if (!c.pre.holds(env)) return undefined;
        // The names the functions worked out in place read, after the coordinate's own numbers.
        for (const v of c.pre.read(env)) values.push(v);
      }
      ready.push({ fn: c.fn, at: c.at, pre: c.pre, values });
    }
    const coordinate = (r: (typeof ready)[number], args: readonly number[]): number => {
      const at = r.at;
      const v = r.values;
      for (let j = 0; j < at.length; j++) {
        const p = at[j];
        if (p >= 0) v[j] = args[p] ?? NaN;
      }
      if (r.pre !== undefined) r.pre.countCalls(env);
      switch (v.length) {
        case 0: return r.fn();
        case 1: return r.fn(v[0]);
        case 2: return r.fn(v[0], v[1]);
        case 3: return r.fn(v[0], v[1], v[2]);
        case 4: return r.fn(v[0], v[1], v[2], v[3]);
        default: return r.fn(...v);
      }
    };
    const [rx, ry, rz] = ready;
    const calls = point.calls;
    // Where each coordinate's numbers go among the calls' numbers, and its result; -1 for one worked out here.
    const from: number[] = [];
    const result: number[] = [];
    let wasm = 0;
    for (const r of ready) {
      const c = point.coords[from.length];
      if (!c.wasm) {
        from.push(-1);
        result.push(-1);
        continue;
      }
      from.push(calls !== undefined && r.values.length === r.fn.length ? calls.offsets[wasm] : -1);
      result.push(calls !== undefined ? calls.results + wasm : -1);
      wasm++;
    }
    if (calls === undefined || ready.some((_, i) => point.coords[i].wasm && from[i] < 0)) {
      return (args, out) => {
        out[0] = coordinate(rx, args);
        out[1] = coordinate(ry, args);
        out[2] = rz === undefined ? 0 : coordinate(rz, args);
      };
    }
    // The WebAssembly coordinates' numbers written where the calls read them, their calls counted, then all called at once.
    const numbers = calls.numbers;
    const write = (r: (typeof ready)[number], o: number, args: readonly number[]): void => {
      const at = r.at;
      const v = r.values;
      for (let j = 0; j < v.length; j++) {
        const p = j < at.length ? at[j] : -1;
        numbers[o + j] = p >= 0 ? args[p] ?? NaN : v[j];
      }
      if (r.pre !== undefined) r.pre.countCalls(env);
    };
    // A coordinate worked out here is a parameter (its index) or a number read once (-1, and the number).
    const param = ready.map((r, i) => (from[i] < 0 && r.at.length === 1 ? r.at[0] : -1));
    const fixed = ready.map((r, i) => (from[i] < 0 && param[i] < 0 ? coordinate(r, []) : NaN));
    const [fx, fy, fz] = from;
    const [qx, qy, qz] = result;
    const [px, py, pz] = param;
    const [kx, ky, kz] = fixed;
    // Written out in the one function: a number returned from a call of another would be made an object.
    return (args, out) => {
      if (fx >= 0) write(rx, fx, args);
      if (fy >= 0) write(ry, fy, args);
      if (rz !== undefined && fz >= 0) write(rz, fz, args);
      calls.call();
      out[0] = fx >= 0 ? numbers[qx] : px >= 0 ? args[px] ?? NaN : kx;
      out[1] = fy >= 0 ? numbers[qy] : py >= 0 ? args[py] ?? NaN : ky;
      out[2] = rz === undefined ? 0 : fz >= 0 ? numbers[qz] : pz >= 0 ? args[pz] ?? NaN : kz;
    };
  }

  /**
   * A body that is all arithmetic on its parameters, once in WebAssembly, is
   * called with the numbers themselves: no frame, no slots.
   */
  private callDirectly(wasm: NonNullable<(Code & { num: true })["wasm"]>): void {
    const params = this.lastParams;
    const paramOf = this.paramOf;
    const args = wasm.slots.map((slot) => (params === undefined ? -1 : paramOf[slot - this.freeBase]));
    const outside: number[] = [];
    args.forEach((p, k) => {
      if (p < 0) outside.push(k, wasm.slots[k] - this.freeBase);
    });
    this.direct = {
      params, fn: wasm.fn, args, pre: wasm.pre, outside: outside.length > 0 ? outside : undefined,
    };
    const single = wasm.pre?.single;
    if (this.names.length === 1 && (wasm.pre === undefined || single !== undefined)) {
      this.one = {
        name: this.names[0], fn: wasm.fn, pre: wasm.pre, steps: single?.steps ?? 0, deeper: single?.deeper ?? 0, more: single?.more ?? 0,
      };
    }
  }

  /**
   * run, first trying the one call a tree of one name becomes once it is all
   * arithmetic in WebAssembly, with at most one call of a figure's function
   * worked out in place whose functions the environment was last found to
   * give: that call's count and depth check, then the function, as run would
   * do them. Kept small, as a plot calls it once per sample.
   */
  runFast(env: Environment, locals: Locals | undefined): Value {
    const one = this.one;
    if (one !== undefined && locals !== undefined) {
      const v = locals.get(one.name);
      if (typeof v === "number") {
        const pre = one.pre;
        if (pre === undefined) return one.fn(v);
        const version = env.functionsVersion;
        if (version !== undefined && version === pre.held) {
          env.countSteps(one.steps);
          checkDepth(one.deeper, one.more);
          return one.fn(v);
        }
      }
    }
    return this.run(env, locals);
  }

  /**
   * The numbers a direct call passes: the parameters from args, the names
   * from outside (a slider's value) as this program reads them; undefined
   * when one of those is not a number, for the general path to handle.
   */
  private directValues(env: Environment, args: readonly number[], into?: number[]): number[] | undefined {
    const direct = this.direct as NonNullable<Program["direct"]>;
    const at = direct.args;
    const values = into ?? Array<number>(at.length);
    if (values.length !== at.length) values.length = at.length;
    for (let j = 0; j < at.length; j++) {
      const p = at[j];
      values[j] = p >= 0 ? args[p] ?? NaN : NaN;
    }
    const outside = direct.outside as readonly number[];
    for (let j = 0; j < outside.length; j += 2) {
      const i = outside[j + 1];
      const v = this.constants[i] ?? env.lookup(this.names[i]);
      if (typeof v !== "number") return undefined;
      values[outside[j]] = v;
    }
    return values;
  }

  /** The kinds when every name from outside is a number. */
  private numberKinds(): number {
    let kinds = 0;
    for (let i = 0; i < this.names.length && i < TYPED_NAMES; i++) kinds |= 1 << i;
    return kinds;
  }

  private acquire(env: Environment): Frame {
    let f = this.frames[this.active];
    if (f === undefined) {
      f = new Frame(this.size);
      this.frames.push(f);
    }
    this.active++;
    f.env = env;
    f.call = ++calls;
    return f;
  }

  /** Lets go of the call's environment and locals, so that a frame kept for the next call holds no figure's state. */
  private release(f: Frame): void {
    this.active--;
    f.env = NO_ENVIRONMENT;
    f.locals = undefined;
    f.args = undefined;
  }

  /** Puts a name's value in its slot and returns its kind bit. */
  private put(f: Frame, i: number, v: Value | undefined): number {
    const slot = this.freeBase + i;
    if (typeof v === "number" && i < TYPED_NAMES) {
      f.n[slot] = v;
      return 1 << i;
    }
    f.v[slot] = v;
    return 0;
  }

  /** Evaluates with the given locals; a constant is hidden only by a local, any other name is a local or the environment's. */
  run(env: Environment, locals: Locals | undefined): Value {
    const direct = this.direct;
    if (direct !== undefined && this.names.length === 1) {
      // A tree that is all arithmetic on one name, once in WebAssembly: called with the number itself.
      let v = locals?.get(this.names[0]);
      if (v === undefined) v = this.constants[0] ?? env.lookup(this.names[0]);
      if (typeof v === "number") {
        const pre = direct.pre;
        if (pre === undefined) return direct.fn(v);
        if (pre.holds(env)) return pre.call1(direct.fn, pre.count(env), v);
      }
    }
    const root = this.rootCall;
    if (root !== undefined) {
      // f(x) or f'(x) alone, x a number: the call made here, as the compiled call would make it.
      let v = locals?.get(this.names[0]);
      if (v === undefined) v = this.constants[0] ?? env.lookup(this.names[0]);
      const fn = typeof v === "number" ? env.userFn(root.name) : undefined;
      if (fn !== undefined) {
        if (++this.rootCalls === WASM_AFTER_CALLS && wasmUsable()) this.compileHot(this.numberKinds(), env);
        return root.ks.length === 0
          ? callBody1(env, fn, v as number)
          : derivativeOf(env, root.name, fn, root.ks, [v as number], compileTree, root.site);
      }
    }
    const f = this.acquire(env);
    f.locals = locals;
    f.params = undefined;
    f.args = undefined;
    try {
      let kinds = 0;
      const names = this.names;
      for (let i = 0; i < names.length; i++) {
        let v = locals?.get(names[i]);
        if (v === undefined) v = this.constants[i] ?? env.lookup(names[i]);
        kinds |= this.put(f, i, v);
      }
      return this.variant(kinds, env)(f);
    } finally {
      this.release(f);
    }
  }

  /**
   * callWith at many values of the parameter numbered `at` (the others from
   * args), into out; false, having done nothing, when the body is not one
   * function of arithmetic. The calls inside are counted and checked as
   * the first sample makes them; the later samples' steps are counted in one
   * sum, which passes the limit exactly when one of them would (the counter
   * only grows, and nothing the arithmetic does can be seen in between).
   */
  sampleWith(
    env: Environment, params: readonly string[], args: readonly number[], at: number, xs: Float64Array, out: Float64Array,
  ): boolean {
    const direct = this.direct;
    if (direct === undefined || direct.params !== params || params === undefined) return false;
    const pre = direct.pre;
    if (pre !== undefined && !pre.holds(env)) return false;
    const values = direct.outside === undefined ? direct.args.map((p) => args[p] ?? NaN) : this.directValues(env, args);
    if (values === undefined) return false;
    const m = xs.length;
    if (m === 0) return true;
    const g = pre?.count(env);
    if (pre !== undefined && m > 1) pre.countMore(env, m - 1);
    const fn = direct.fn;
    const k = direct.args.indexOf(at);
    if (values.length === 1 && k === 0 && (g === undefined || g.length === 0)) {
      for (let i = 0; i < m; i++) out[i] = fn(xs[i]);
      return true;
    }
    if (g === undefined && k >= 0 && (values.length === 2 || values.length === 3)) {
      // Without spreading the numbers at every sample: a level set samples each row of its grid so.
      const [a, b, c] = values;
      const two = values.length === 2;
      for (let i = 0; i < m; i++) {
        const x = xs[i];
        out[i] = two ? (k === 0 ? fn(x, b) : fn(a, x)) : k === 0 ? fn(x, b, c) : k === 1 ? fn(a, x, c) : fn(a, b, x);
      }
      return true;
    }
    for (let i = 0; i < m; i++) {
      if (k >= 0) values[k] = xs[i];
      out[i] = g === undefined ? fn(...values) : pre!.call(fn, g, values);
    }
    return true;
  }

  /** callWith for a call with one number. */
  callWith1(env: Environment, params: readonly string[], x: number): Value {
    const direct = this.direct;
    if (direct !== undefined && direct.params === params && direct.args.length === 1 && direct.outside === undefined) {
      const pre = direct.pre;
      if (pre === undefined) return direct.fn(direct.args[0] === 0 ? x : NaN);
      if (pre.holds(env)) return pre.call1(direct.fn, pre.count(env), direct.args[0] === 0 ? x : NaN);
    }
    return this.callWith(env, params, [x]);
  }

  /** Evaluates as a function's body with its parameters bound to numbers (a missing one is NaN). */
  callWith(env: Environment, params: readonly string[], args: readonly number[]): Value {
    const point = this.pointDirect;
    if (point !== undefined && point.params === params) {
      const v = this.callPoint(point.coords, env, args);
      if (v !== undefined) return v;
    }
    const direct = this.direct;
    if (direct !== undefined && direct.params === params && params !== undefined && direct.outside !== undefined) {
      // The numbers go into an array kept for this, used up before anything else can call this program.
      const values = this.directValues(env, args, this.passed);
      if (values !== undefined) {
        const pre = direct.pre;
        if (pre === undefined) {
          switch (values.length) {
            case 1: return direct.fn(values[0]);
            case 2: return direct.fn(values[0], values[1]);
            case 3: return direct.fn(values[0], values[1], values[2]);
            default: return direct.fn(...values);
          }
        }
        if (pre.holds(env)) return pre.call(direct.fn, pre.count(env), values);
      }
    } else if (direct !== undefined && direct.params === params && params !== undefined) {
      const at = direct.args;
      const pre = direct.pre;
      if (pre === undefined) {
        switch (at.length) {
          case 1: return direct.fn(args[at[0]] ?? NaN);
          case 2: return direct.fn(args[at[0]] ?? NaN, args[at[1]] ?? NaN);
          default: return direct.fn(...at.map((p) => args[p] ?? NaN));
        }
      }
      if (pre.holds(env)) {
        const g = pre.count(env);
        if (at.length === 1) return pre.call1(direct.fn, g, args[at[0]] ?? NaN);
        return pre.call(direct.fn, g, at.map((p) => args[p] ?? NaN));
      }
    }
    if (params !== this.lastParams) {
      this.paramOf = this.names.map((name) => params.lastIndexOf(name));
      this.lastParams = params;
    }
    const f = this.acquire(env);
    f.locals = undefined;
    f.params = params;
    f.args = args;
    try {
      let kinds = 0;
      const names = this.names;
      const paramOf = this.paramOf;
      for (let i = 0; i < names.length; i++) {
        const p = paramOf[i];
        kinds |= this.put(f, i, p >= 0 ? args[p] ?? NaN : this.constants[i] ?? env.lookup(names[i]));
      }
      return this.variant(kinds, env)(f);
    } finally {
      this.release(f);
    }
  }
}

/**
 * Nodes reached by more than one path, outside any place that rebinds names
 * (comprehension bodies and the x of calculus arguments), where one value per
 * evaluation is right. Parsed trees have none.
 */
function sharedNodes(tree: Node): Set<Node> {
  const seen = new Set<Node>();
  const shared = new Set<Node>();
  const stack: Node[] = [tree];
  while (stack.length > 0) {
    const n = stack.pop() as Node;
    if (seen.has(n)) {
      shared.add(n);
      continue;
    }
    seen.add(n);
    switch (n.t) {
      case "member": stack.push(n.obj); break;
      case "list": for (const i of n.items) stack.push(i); break;
      case "comp": stack.push(n.of); break;
      case "index": stack.push(n.obj, n.index); break;
      case "neg": stack.push(n.e); break;
      case "bin": stack.push(n.a, n.b); break;
      case "call": for (const a of CALCULUS_NAMES.has(n.name) ? n.args.slice(1) : n.args) stack.push(a); break;
    }
  }
  return shared;
}

/** A number from a code, with the message of a value of another kind. */
function asNum(c: Code, what: string): NumFn {
  if (c.num) return c.f;
  const g = c.f;
  return (f) => {
    const v = g(f);
    return typeof v === "number" ? v : needNumber(v, what);
  };
}

const fail = (message: string): Code => anyCode(() => {
  throw new FigureError(message);
});

/** One closure per operator on numbers, reading constants and number slots directly. */
function numberOperator(op: BinaryOp, a: Code & { num: true }, b: Code & { num: true }): NumFn {
  const fa = a.f;
  const fb = b.f;
  const ka = a.k;
  const kb = b.k;
  const sa = a.slot;
  const sb = b.slot;
  switch (op) {
    case "+":
      if (kb !== undefined) return sa !== undefined ? (f) => f.n[sa] + kb : (f) => fa(f) + kb;
      if (ka !== undefined) return sb !== undefined ? (f) => ka + f.n[sb] : (f) => ka + fb(f);
      if (sa !== undefined && sb !== undefined) return (f) => f.n[sa] + f.n[sb];
      return (f) => fa(f) + fb(f);
    case "-":
      if (kb !== undefined) return sa !== undefined ? (f) => f.n[sa] - kb : (f) => fa(f) - kb;
      if (ka !== undefined) return sb !== undefined ? (f) => ka - f.n[sb] : (f) => ka - fb(f);
      if (sa !== undefined && sb !== undefined) return (f) => f.n[sa] - f.n[sb];
      return (f) => fa(f) - fb(f);
    case "*":
      if (kb !== undefined) return sa !== undefined ? (f) => f.n[sa] * kb : (f) => fa(f) * kb;
      if (ka !== undefined) return sb !== undefined ? (f) => ka * f.n[sb] : (f) => ka * fb(f);
      if (sa !== undefined && sb !== undefined) return (f) => f.n[sa] * f.n[sb];
      if (sa !== undefined) return (f) => f.n[sa] * fb(f);
      if (sb !== undefined) return (f) => fa(f) * f.n[sb];
      return (f) => fa(f) * fb(f);
    case "/":
      if (kb !== undefined) return sa !== undefined ? (f) => f.n[sa] / kb : (f) => fa(f) / kb;
      if (ka !== undefined) return sb !== undefined ? (f) => ka / f.n[sb] : (f) => ka / fb(f);
      return (f) => fa(f) / fb(f);
    case "^":
      if (kb !== undefined) return sa !== undefined ? (f) => f.n[sa] ** kb : (f) => fa(f) ** kb;
      return (f) => fa(f) ** fb(f);
    case "<": return (f) => (fa(f) < fb(f) ? 1 : 0);
    case ">": return (f) => (fa(f) > fb(f) ? 1 : 0);
    case "<=": return (f) => (fa(f) <= fb(f) ? 1 : 0);
    case ">=": return (f) => (fa(f) >= fb(f) ? 1 : 0);
    case "==": return (f) => (fa(f) === fb(f) ? 1 : 0);
    case "!=": return (f) => (fa(f) !== fb(f) ? 1 : 0);
    case "&&": return (f) => {
      const x = fa(f);
      const y = fb(f);
      return x !== 0 && y !== 0 ? 1 : 0;
    };
    case "||": return (f) => {
      const x = fa(f);
      const y = fb(f);
      return x !== 0 || y !== 0 ? 1 : 0;
    };
  }
}

/** The operator on values of any kind, with numbers taken first. */
function valueOperator(op: BinaryOp, a: Fn, b: Fn): Fn {
  switch (op) {
    case "+":
      return (f) => {
        const x = a(f);
        const y = b(f);
        return typeof x === "number" && typeof y === "number" ? x + y : applyBinary(op, x, y);
      };
    case "-":
      return (f) => {
        const x = a(f);
        const y = b(f);
        return typeof x === "number" && typeof y === "number" ? x - y : applyBinary(op, x, y);
      };
    case "*":
      return (f) => {
        const x = a(f);
        const y = b(f);
        return typeof x === "number" && typeof y === "number" ? x * y : applyBinary(op, x, y);
      };
    case "/":
      return (f) => {
        const x = a(f);
        const y = b(f);
        return typeof x === "number" && typeof y === "number" ? x / y : applyBinary(op, x, y);
      };
    default:
      return (f) => applyBinary(op, a(f), b(f));
  }
}

/** A closure per numeric function of one argument, so that each calls its function directly. */
const UNARY: Readonly<Record<string, (a: NumFn) => NumFn>> = {
  sin: (a) => (f) => Math.sin(a(f)),
  cos: (a) => (f) => Math.cos(a(f)),
  tan: (a) => (f) => Math.tan(a(f)),
  exp: (a) => (f) => Math.exp(a(f)),
  ln: (a) => (f) => Math.log(a(f)),
  sqrt: (a) => (f) => Math.sqrt(a(f)),
  abs: (a) => (f) => Math.abs(a(f)),
};

/** xs[i], for an index within 1e-9 of a whole number in the list. */
function elementAt(xs: readonly Value[], i: number): Value {
  const r = Math.round(i);
  if (!(Math.abs(i - r) <= 1e-9) || r < 0 || r >= xs.length) {
    throw new FigureError(`index ${formatIndex(i)} is outside a list of ${xs.length} (indices start at 0)`);
  }
  return xs[r];
}

/**
 * A reduction in WebAssembly (see wasmElements): `run` adds up (or picks
 * among) the body's values from the first element on, and stops where an
 * element read is not a number at a whole index of its list, for the
 * closures to go on from there as they would have from the start; the body
 * counts nothing and calls nothing, so the elements run here are as those
 * closures make them. The lists' numbers are copied into the module's memory
 * when the lists are others than last time (a list is never changed once
 * made): a function called at many values in a frame copies them once.
 */
class WasmElements {
  /** What run reached: the sum, or the least or largest number. */
  acc = 0;
  private readonly args: number[];
  private readonly copied: (readonly Value[] | undefined)[];
  private doubles: Float64Array;

  constructor(
    private readonly reduction: WasmReduction,
    /** The slots of the numbers read, in the function's order. */
    private readonly scalars: readonly number[],
    private readonly listSlots: readonly number[],
  ) {
    this.args = Array<number>(scalars.length + 4 + 2 * listSlots.length).fill(0);
    this.copied = listSlots.map(() => undefined);
    this.doubles = new Float64Array(reduction.memory.buffer);
  }

  /** How many elements, from the first, it worked out into acc, starting from `acc`. */
  run(f: Frame, first: number, step: number, count: number, acc: number): number {
    const { args, copied } = this;
    const base = this.scalars.length;
    let others = false;
    for (let k = 0; k < copied.length; k++) {
      const xs = f.v[this.listSlots[k]];
      if (!Array.isArray(xs)) {
        this.acc = acc;
        return 0;
      }
      if (xs !== copied[k]) others = true;
    }
    if (others && !this.copy(f)) {
      this.acc = acc;
      return 0;
    }
    for (let k = 0; k < base; k++) args[k] = f.n[this.scalars[k]];
    args[base] = first;
    args[base + 1] = step;
    args[base + 2] = count;
    args[args.length - 1] = acc;
    this.acc = this.reduction.fn(...args);
    return this.reduction.done();
  }

  /**
   * Each list's numbers up to its first element of another kind, one after
   * another, with their offsets and counts; false, having copied nothing,
   * when the memory cannot grow to hold them.
   */
  private copy(f: Frame): boolean {
    const { args, copied } = this;
    const base = this.scalars.length + 3;
    let total = 0;
    for (let k = 0; k < copied.length; k++) total += (f.v[this.listSlots[k]] as readonly Value[]).length;
    const bytes = total * 8;
    const memory = this.reduction.memory;
    if (bytes > memory.buffer.byteLength) {
      try {
        memory.grow(Math.ceil((bytes - memory.buffer.byteLength) / 65536));
      } catch {
        return false;
      }
    }
    if (this.doubles.buffer !== memory.buffer) this.doubles = new Float64Array(memory.buffer);
    const doubles = this.doubles;
    let at = 0;
    for (let k = 0; k < copied.length; k++) {
      const xs = f.v[this.listSlots[k]] as readonly Value[];
      let n = 0;
      while (n < xs.length) {
        const v = xs[n];
        if (typeof v !== "number") break;
        doubles[at + n] = v;
        n++;
      }
      args[base + 2 * k] = at * 8;
      args[base + 2 * k + 1] = n;
      copied[k] = xs;
      at += xs.length;
    }
    return true;
  }
}

/** Thrown by a guessed comprehension body when an element it reads is not a number (see numberElement). */
const NOT_A_NUMBER = new Error("an element read is not a number");

/**
 * Whether a comprehension body reads a list by index and is made only of
 * numbers, names, operators, indices into named lists, coordinates, cond and
 * the numeric functions: nothing in it counts steps or calls a function of the
 * figure's, so working it out twice is the same as once.
 */
function readsByIndex(body: Node): boolean {
  let indexed = false;
  const plain = (n: Node): boolean => {
    switch (n.t) {
      case "num":
      case "id":
        return true;
      case "neg":
        return plain(n.e);
      case "bin":
        return plain(n.a) && plain(n.b);
      case "member":
        return n.obj.t !== "index" && plain(n.obj);
      case "index":
        indexed = true;
        return n.obj.t === "id" && plain(n.index);
      case "call":
        if (n.primes !== 0) return false;
        if (n.name === "cond" ? n.args.length !== 3 : VALUE_FUNCTIONS_BY_NAME.has(n.name) || n.name === "min" || n.name === "max" || !NUMERIC_FUNCTIONS.has(n.name)) return false;
        return n.args.every(plain);
      default:
        return false;
    }
  };
  return plain(body) && indexed;
}

/** Compiles one variant of a program: the kinds of its names from outside are known. */
class Compiler {
  private readonly memo = new Map<Node, Code>();
  /** Per node, how many nodes its subtree has when it is arithmetic on numbers only, else 0. */
  private readonly numeric = new Map<Node, number>();

  /** Per call node of the figure's functions, what is worked out in place (null: the call stays a call). */
  private readonly callees = new Map<Node, Callee | null>();
  /** Set while the guessed body of a comprehension is compiled (see numberElement). */
  private speculative = false;
  /** The functions worked out in place anywhere in this variant, and the names their bodies read from outside. */
  readonly guards = new Map<string, Guard>();
  readonly globals = new Set<string>();

  constructor(
    private readonly program: Program,
    private readonly kinds: number,
    private readonly wasm: boolean,
    /** For a compilation with WebAssembly: the environment whose functions are worked out in place. */
    private readonly env?: Environment,
  ) {}

  /**
   * A call of one of the figure's functions to work out in place. Only in
   * trees without shared nodes, whose every node is evaluated once per
   * evaluation of its place, as the steps of the calls are counted.
   */
  private callee(n: Extract<Node, { t: "call" }>): Callee | undefined {
    const env = this.env;
    if (env === undefined || this.program.shared.size > 0) return undefined;
    let c = this.callees.get(n);
    if (c === undefined) {
      c = calleeOf(env, n, INLINE_DEPTH) ?? null;
      this.callees.set(n, c);
    }
    return c ?? undefined;
  }

  /** The code compiled for a node outside any rebinding, if it was. */
  compiled(n: Node): Code | undefined {
    return this.memo.get(n);
  }

  /** `bound`: the node lies where names are rebound, so it is never evaluated once for all. */
  compile(n: Node, bound: boolean, scope: ReadonlyMap<string, Binding>): Code {
    if (bound) return this.wasmCode(n, scope) ?? this.compileNode(n, bound, scope);
    const known = this.memo.get(n);
    if (known !== undefined) return known;
    let c = this.wasmCode(n, scope) ?? this.compileNode(n, bound, scope);
    const slot = this.program.shared.get(n);
    if (slot !== undefined) c = this.once(c, slot);
    this.memo.set(n, c);
    return c;
  }

  /** A shared node, worked out once per call. */
  private once(c: Code, slot: number): Code {
    if (c.num) {
      if (c.k !== undefined || c.slot !== undefined) return c;
      const inner = c.f;
      return numCode((f) => {
        if (f.at[slot] === f.call) return f.n[slot];
        const v = inner(f);
        f.at[slot] = f.call;
        f.n[slot] = v;
        return v;
      });
    }
    const inner = c.f;
    return anyCode((f) => {
      if (f.at[slot] === f.call) return f.v[slot] as Value;
      const v = inner(f);
      f.at[slot] = f.call;
      f.v[slot] = v;
      return v;
    });
  }

  /** The size of a subtree of arithmetic on numbers only, else 0. */
  private numericSize(n: Node, scope: ReadonlyMap<string, Binding>): number {
    const known = this.numeric.get(n);
    if (known !== undefined) return known;
    let size = 0;
    switch (n.t) {
      case "num":
        size = 1;
        break;
      case "id":
        size = this.binding(n.name, scope)?.num ? 1 : 0;
        break;
      case "neg": {
        const e = this.numericSize(n.e, scope);
        size = e > 0 ? e + 1 : 0;
        break;
      }
      case "bin": {
        const a = this.numericSize(n.a, scope);
        const b = a > 0 ? this.numericSize(n.b, scope) : 0;
        size = a > 0 && b > 0 ? a + b + 1 : 0;
        break;
      }
      case "call": {
        const arity = n.primes > 0 ? 0 : wasmArity(n.name);
        const callee = arity === 0 ? this.callee(n) : undefined;
        if ((arity > 0 && n.args.length === arity) || callee !== undefined) {
          size = 1 + (callee?.size ?? 0);
          for (const a of n.args) {
            const k = this.numericSize(a, scope);
            if (k === 0) {
              size = 0;
              break;
            }
            size += k;
          }
        }
        break;
      }
    }
    this.numeric.set(n, size);
    return size;
  }

  /** A subtree of arithmetic on numbers as one WebAssembly function of the slots it reads. */
  private wasmCode(n: Node, scope: ReadonlyMap<string, Binding>): Code | undefined {
    if (!this.wasm || !wasmUsable() || this.numericSize(n, scope) < WASM_MIN_NODES) return undefined;
    const slotOf = (id: Node & { t: "id" }) => (this.binding(id.name, scope) as Binding).slot;
    const slots = new Set<number>();
    const calls = new Map<Node, Callee>();
    const seen = new Set<Node>();
    const stack: Node[] = [n];
    while (stack.length > 0) {
      const m = stack.pop() as Node;
      if (seen.has(m)) continue;
      seen.add(m);
      if (m.t === "id") slots.add(slotOf(m));
      else if (m.t === "neg") stack.push(m.e);
      else if (m.t === "bin") stack.push(m.a, m.b);
      else if (m.t === "call") {
        const callee = wasmArity(m.name) === 0 ? this.callee(m) : undefined;
        if (callee !== undefined) calls.set(m, callee);
        for (const a of m.args) stack.push(a);
      }
    }
    const read = [...slots];
    const pre = calls.size > 0 ? new Prelude(n, calls) : undefined;
    const count = read.length + (pre?.globals.length ?? 0);
    if (count > WASM_MAX_PARAMS) return undefined;
    const position = new Map(read.map((s, i) => [s, i]));
    const inline = (at: ReadonlyMap<Node, Callee>) => (call: Node & { t: "call" }): InlineCall | undefined => {
      const callee = at.get(call);
      if (callee === undefined) return undefined;
      const params = callee.fn.params;
      return {
        tree: callee.tree,
        read: (id) => {
          const arg = params.lastIndexOf(id.name);
          if (arg >= 0) return { arg };
          const k = CONSTANTS.get(id.name);
          if (k !== undefined) return { k };
          return { param: read.length + (pre as Prelude).globals.indexOf(id.name) };
        },
        inline: inline(callee.calls),
      };
    };
    const fn = numericFunction(n, (id) => position.get(slotOf(id)) as number, count, inline(calls));
    if (fn === undefined) return undefined;
    const [s0, s1, s2] = read;
    const wasm = { fn, slots: read, pre };
    if (pre !== undefined) {
      for (const g of pre.guards) this.guards.set(g.name, g);
      for (const name of pre.globals) this.globals.add(name);
      switch (read.length) {
        case 1: return { num: true, f: (f) => pre.call1(fn, pre.count(f.env), f.n[s0]), wasm };
        case 2: return { num: true, f: (f) => pre.call2(fn, pre.count(f.env), f.n[s0], f.n[s1]), wasm };
        default: return { num: true, f: (f) => pre.call(fn, pre.count(f.env), read.map((s) => f.n[s])), wasm };
      }
    }
    switch (read.length) {
      case 0: return { num: true, f: () => fn(), wasm };
      case 1: return { num: true, f: (f) => fn(f.n[s0]), wasm };
      case 2: return { num: true, f: (f) => fn(f.n[s0], f.n[s1]), wasm };
      case 3: return { num: true, f: (f) => fn(f.n[s0], f.n[s1], f.n[s2]), wasm };
      default: return { num: true, f: (f) => fn(...read.map((s) => f.n[s])), wasm };
    }
  }

  /** Where a name is read from, or undefined for a name this program did not lay out. */
  private binding(name: string, scope: ReadonlyMap<string, Binding>): Binding | undefined {
    const b = scope.get(name);
    if (b !== undefined) return b;
    const i = this.program.names.indexOf(name);
    if (i < 0) return undefined;
    return { slot: this.program.freeBase + i, free: i, num: i < TYPED_NAMES && (this.kinds & (1 << i)) !== 0 };
  }

  /** A name's value as a value function reads it (undefined when it has none). */
  private valueOf(name: string, scope: ReadonlyMap<string, Binding>): (f: Frame) => Value | undefined {
    const b = this.binding(name, scope);
    if (b === undefined) return (f) => outerValue(f, name);
    const slot = b.slot;
    return b.num ? (f) => f.n[slot] : (f) => f.v[slot];
  }

  private compileNode(n: Node, bound: boolean, scope: ReadonlyMap<string, Binding>): Code {
    switch (n.t) {
      case "num": {
        const v = n.v;
        return { num: true, f: () => v, k: v };
      }
      case "id": {
        const name = n.name;
        const b = this.binding(name, scope);
        if (b?.num) {
          const slot = b.slot;
          return { num: true, f: (f) => f.n[slot], slot };
        }
        const read = this.valueOf(name, scope);
        return anyCode((f) => {
          const v = read(f);
          if (v === undefined) throw new FigureError(`Unknown name ${name}`);
          return v;
        });
      }
      case "member": {
        const obj = this.compile(n.obj, bound, scope).f;
        const prop = n.prop;
        return numCode((f) => {
          const p = obj(f);
          if (!isPoint(p)) throw new FigureError(`.${prop} needs a point`);
          return p[prop] ?? 0;
        });
      }
      case "list": {
        const items = n.items.map((i) => this.compile(i, bound, scope).f);
        return anyCode((f) => items.map((g) => g(f)));
      }
      case "comp":
        return this.comprehension(n, bound, scope);
      case "index": {
        const obj = this.compile(n.obj, bound, scope).f;
        const at = this.compile(n.index, bound, scope);
        const index = at.f;
        if (this.speculative) {
          // A named list at an index in a slot, the usual L[j], read without a closure for either.
          const list = n.obj.t === "id" ? this.binding(n.obj.name, scope) : undefined;
          if (list !== undefined && !list.num && at.num && at.slot !== undefined) {
            const ls = list.slot;
            const is = at.slot;
            const name = (n.obj as Node & { t: "id" }).name;
            return numCode((f) => {
              const xs = f.v[ls];
              if (xs === undefined) throw new FigureError(`Unknown name ${name}`);
              const v = elementAt(needList(xs, "what is indexed"), f.n[is]);
              if (typeof v !== "number") throw NOT_A_NUMBER;
              return v;
            });
          }
          return numCode((f) => {
            const xs = needList(obj(f), "what is indexed");
            const v = elementAt(xs, needNumber(index(f), "an index"));
            if (typeof v !== "number") throw NOT_A_NUMBER;
            return v;
          });
        }
        return anyCode((f) => {
          const xs = needList(obj(f), "what is indexed");
          return elementAt(xs, needNumber(index(f), "an index"));
        });
      }
      case "neg": {
        const e = this.compile(n.e, bound, scope);
        if (e.num) {
          const g = e.f;
          return e.k !== undefined ? { num: true, f: () => -(e.k as number), k: -e.k } : numCode((f) => -g(f));
        }
        const g = e.f;
        return anyCode((f) => {
          const v = g(f);
          if (typeof v === "number") return -v;
          if (isPoint(v)) return scalePoint(v, -1);
          throw new FigureError(`"-" does not apply to a list`);
        });
      }
      case "bin":
        return this.binary(n.op, n.a, n.b, bound, scope);
      case "call":
        return this.call(n, bound, scope);
    }
  }

  private comprehension(n: Extract<Node, { t: "comp" }>, bound: boolean, scope: ReadonlyMap<string, Binding>): Code {
    const of = this.compile(n.of, bound, scope).f;
    const slot = this.program.bindings.get(n) as number;
    const body = this.compile(n.body, true, new Map(scope).set(n.v, { slot, num: false })).f;
    const element = this.numberElement(n, scope);
    return anyCode((f) => {
      const xs = of(f);
      if (!isList(xs)) throw new FigureError(`the list after "in" should be a list`);
      f.env.countSteps(xs.length);
      const out: Value[] = [];
      for (const x of xs) {
        if (typeof x === "number") {
          f.n[slot] = x;
          out.push(element(f));
        } else {
          f.v[slot] = x;
          out.push(body(f));
        }
      }
      return out;
    });
  }

  /**
   * The body of a comprehension for an element that is a number (most lists
   * are), compiled when the first one comes. A body of plain arithmetic that
   * reads lists by index is first tried with the elements it reads taken as
   * numbers, which spares every operator its checks of kinds; such a body
   * counts nothing and calls nothing, so when an element read turns out to be
   * a point or a list, the body worked out again as written gives what it
   * would have given, and this comprehension keeps to that from then on.
   */
  private numberElement(n: Extract<Node, { t: "comp" }>, scope: ReadonlyMap<string, Binding>): Fn {
    const slot = this.program.bindings.get(n) as number;
    const inner = new Map(scope).set(n.v, { slot, num: true });
    let general: Fn | undefined;
    const written = (f: Frame): Value => {
      general ??= this.compile(n.body, true, inner).f;
      return general(f);
    };
    if (!readsByIndex(n.body)) return written;
    let guess: Fn | undefined;
    let guessing = true;
    return (f) => {
      if (guessing) {
        if (guess === undefined) {
          this.speculative = true;
          try {
            guess = this.compile(n.body, true, inner).f;
          } finally {
            this.speculative = false;
          }
        }
        try {
          return guess(f);
        } catch (error) {
          if (error !== NOT_A_NUMBER) throw error;
          guessing = false;
        }
      }
      return written(f);
    };
  }

  /**
   * sum, min or max of a comprehension over a range, worked out as the
   * elements come, without the range's list or the comprehension's: the same
   * numbers in the same order, the same steps counted and the same errors.
   * Undefined for any other argument.
   */
  private reduction(name: "sum" | "min" | "max", n: Extract<Node, { t: "call" }>, bound: boolean, scope: ReadonlyMap<string, Binding>): Code | undefined {
    const comp = n.args[0];
    if (n.primes !== 0 || n.args.length !== 1 || comp.t !== "comp") return undefined;
    const of = comp.of;
    if (of.t !== "call" || of.name !== "range" || of.primes !== 0 || of.args.length < 1 || of.args.length > 3) return undefined;
    const ends = of.args.map((a) => this.compile(a, bound, scope).f);
    const slot = this.program.bindings.get(comp) as number;
    const element = this.numberElement(comp, scope);
    const fast = this.wasm && wasmUsable() ? this.wasmElements(comp, scope, name) : undefined;
    const numbers = (f: Frame) => {
      const r = rangeOf(ends.map((g) => g(f)));
      // The range's steps, then the comprehension's, as each counts its list.
      f.env.countSteps(r.count);
      f.env.countSteps(r.count);
      return r;
    };
    if (name === "sum") {
      const apply = VALUE_FUNCTIONS_BY_NAME.get("sum")?.apply as (args: readonly Value[]) => Value;
      return anyCode((f) => {
        const { first, step, count } = numbers(f);
        let s = 0;
        let i = 0;
        if (fast !== undefined) {
          i = fast.run(f, first, step, count, 0);
          s = fast.acc;
        }
        // Once an element is not a number, the elements as sum is given them (the numbers before stand as one).
        let rest: Value[] | undefined;
        for (; i < count; i++) {
          f.n[slot] = first + i * step;
          const v = element(f);
          if (rest !== undefined) rest.push(v);
          else if (typeof v === "number") s += v;
          else rest = i === 0 ? [v] : [0, v];
        }
        const v = rest === undefined ? s : apply([rest]);
        f.env.countSteps(count);
        return v;
      });
    }
    const pick = name === "min" ? Math.min : Math.max;
    const none = name === "min" ? Infinity : -Infinity;
    return numCode((f) => {
      const { first, step, count } = numbers(f);
      let r = none;
      let i = 0;
      if (fast !== undefined) {
        i = fast.run(f, first, step, count, none);
        r = fast.acc;
      }
      let bad: { value: Value; at: number } | undefined;
      for (; i < count; i++) {
        f.n[slot] = first + i * step;
        const v = element(f);
        if (bad !== undefined) continue;
        if (typeof v === "number") r = pick(r, v);
        else bad = { value: v, at: i };
      }
      f.env.countSteps(count);
      if (bad !== undefined) needNumber(bad.value, `argument ${bad.at + 1} of ${name}`);
      return r;
    });
  }

  /**
   * For a reduction's body of arithmetic on numbers and on elements L[j] of
   * named lists at the comprehension's own j: the body as one WebAssembly
   * function of its numbers and those elements, run over the range while
   * every element read is a number at a whole index in its list. Undefined
   * for any other body.
   */
  private wasmElements(comp: Extract<Node, { t: "comp" }>, scope: ReadonlyMap<string, Binding>, op: "sum" | "min" | "max"): WasmElements | undefined {
    const loop = this.program.bindings.get(comp) as number;
    const inner = new Map(scope).set(comp.v, { slot: loop, num: true });
    const scalars: number[] = [];
    const lists: string[] = [];
    const listSlots: number[] = [];
    const fits = (n: Node): boolean => {
      switch (n.t) {
        case "num":
          return true;
        case "id": {
          if (n.name === comp.v) return true;
          const b = this.binding(n.name, inner);
          if (b === undefined || !b.num) return false;
          if (!scalars.includes(b.slot)) scalars.push(b.slot);
          return true;
        }
        case "neg":
          return fits(n.e);
        case "bin":
          return fits(n.a) && fits(n.b);
        case "call":
          return n.primes === 0 && wasmArity(n.name) > 0 && n.args.length === wasmArity(n.name) && n.args.every(fits);
        case "index": {
          if (n.obj.t !== "id" || n.index.t !== "id" || n.index.name !== comp.v) return false;
          const b = this.binding(n.obj.name, inner);
          if (b === undefined || b.num) return false;
          if (!lists.includes(n.obj.name)) {
            lists.push(n.obj.name);
            listSlots.push(b.slot);
          }
          return true;
        }
        default:
          return false;
      }
    };
    if (!fits(comp.body) || lists.length === 0 || scalars.length + 2 * lists.length > WASM_MAX_PARAMS) return undefined;
    // Each list's element as a name of its own, which no name of the language can be.
    const swap = (n: Node): Node => {
      switch (n.t) {
        case "index": return { t: "id", name: `[${(n.obj as Node & { t: "id" }).name}]` };
        case "neg": return { t: "neg", e: swap(n.e) };
        case "bin": return { ...n, a: swap(n.a), b: swap(n.b) };
        case "call": return { ...n, args: n.args.map(swap) };
        default: return n;
      }
    };
    const reduction = reductionFunction(
      swap(comp.body),
      (id) => scalars.indexOf((this.binding(id.name, inner) as Binding).slot),
      (id) => (id.name.startsWith("[") ? lists.indexOf(id.name.slice(1, -1)) : undefined),
      scalars.length,
      lists.length,
      (id) => id.name === comp.v,
      op,
    );
    return reduction === undefined ? undefined : new WasmElements(reduction, scalars, listSlots);
  }

  private binary(op: BinaryOp, an: Node, bn: Node, bound: boolean, scope: ReadonlyMap<string, Binding>): Code {
    const a = this.compile(an, bound, scope);
    const b = this.compile(bn, bound, scope);
    // k(u)^2 with k a value rather than a function means k·u², not (k·u)².
    if (op === "^" && an.t === "call" && an.args.length === 1 && an.primes === 0 && !isNumericFunction(an.name) && !isTaken(an.name)) {
      const k = an.name;
      const kv = this.valueOf(k, scope);
      const u = this.compile(an.args[0], bound, scope).f;
      const fa = a.f;
      const fb = b.f;
      return anyCode((f) => {
        if (!f.env.hasUser(k)) {
          const kval = kv(f);
          if (kval !== undefined) return applyBinary("*", kval, applyBinary("^", u(f), fb(f)));
        }
        return applyBinary("^", fa(f), fb(f));
      });
    }
    if (a.num && b.num) {
      if (a.k !== undefined && b.k !== undefined) {
        const v = applyNumbers(op, a.k, b.k);
        return { num: true, f: () => v, k: v };
      }
      return numCode(numberOperator(op, a, b));
    }
    return anyCode(valueOperator(op, a.f, b.f));
  }

  private call(n: Extract<Node, { t: "call" }>, bound: boolean, scope: ReadonlyMap<string, Binding>): Code {
    const { name, primes } = n;
    if (primes > 0 && isBuiltIn(name)) {
      return fail(`Only functions defined in the figure take apostrophes, as in f'(x); ${name} is built in`);
    }
    if (CALCULUS_NAMES.has(name)) return this.calculus(name as CalculusName, n, bound, scope);
    if (name === "taylor") return this.taylor(n.args, bound, scope);
    if (name === "sum" || name === "min" || name === "max") {
      const reduced = this.reduction(name, n, bound, scope);
      if (reduced !== undefined) return reduced;
    }
    const codes = n.args.map((a) => this.compile(a, bound, scope));
    const args = codes.map((c) => c.f);
    const differential = DIFFERENTIAL_BY_NAME.get(name);
    if (differential !== undefined) {
      const first = n.args[0];
      if (first?.t !== "id" || n.args.length < differential.min + 1) {
        const s = differential.min === 1 ? "" : "s";
        return fail(`${signatureOf(differential.doc)} takes the name of a function defined above, then ${differential.min} number${s}`);
      }
      const fn = first.name;
      const partial = name === "partial";
      return anyCode((f) => {
        const env = f.env;
        if (!env.hasUser(fn)) throw new FigureError(`Unknown function ${fn}`);
        const k = partial ? args[1](f) : undefined;
        const rest = args.slice(partial ? 2 : 1).map((g, i) =>
          needNumber(g(f), `argument ${i + (partial ? 3 : 2)} of ${name}`));
        return differential.apply(derive, env, fn, rest, k);
      });
    }
    const valueFn = VALUE_FUNCTIONS_BY_NAME.get(name);
    if (valueFn !== undefined) {
      if (!valueFn.counts.includes(args.length)) return fail(`${name} takes ${valueFn.counts.join(" or ")} arguments`);
      if (valueFn.apply === undefined) {
        const [c, a, b] = codes;
        const cond = c.f;
        if (a.num && b.num) {
          const fa = a.f;
          const fb = b.f;
          return numCode((f) => (needNumber(cond(f), "the condition") === 0 ? fb(f) : fa(f)));
        }
        const fa = a.f;
        const fb = b.f;
        return anyCode((f) => (needNumber(cond(f), "the condition") === 0 ? fb(f) : fa(f)));
      }
      const apply = valueFn.apply;
      if (LIST_WORK.has(name)) {
        // One step per element made or walked: in a loop, these would otherwise be unbounded work.
        return anyCode((f) => {
          const values = args.map((g) => g(f));
          const v = apply(values);
          const walked = name === "range" ? v : values[0];
          if (isList(walked)) f.env.countSteps(walked.length);
          return v;
        });
      }
      return anyCode((f) => apply(args.map((g) => g(f))));
    }
    if (name === "min" || name === "max") {
      const pick = name === "min" ? Math.min : Math.max;
      const none = name === "min" ? Infinity : -Infinity;
      const only = args.length === 1 ? args[0] : undefined;
      return numCode((f) => {
        // Every argument first, then one step per number, then the numbers in order (lists spread out).
        let values: readonly Value[];
        let count: number;
        if (only !== undefined) {
          const v = only(f);
          values = isList(v) ? v : [v];
          count = values.length;
        } else {
          values = args.map((g) => g(f));
          count = 0;
          for (const v of values) count += isList(v) ? v.length : 1;
        }
        f.env.countSteps(count);
        // A loop rather than spreading: a list of 100,000 numbers is more arguments than an engine takes.
        let r = none;
        let i = 0;
        for (const v of values) {
          if (only === undefined && isList(v)) {
            for (const x of v) {
              r = pick(r, typeof x === "number" ? x : needNumber(x, `argument ${i + 1} of ${name}`));
              i++;
            }
          } else {
            r = pick(r, typeof v === "number" ? v : needNumber(v, `argument ${i + 1} of ${name}`));
            i++;
          }
        }
        return r;
      });
    }
    const numeric = NUMERIC_FUNCTIONS.get(name);
    if (numeric !== undefined) {
      if (numeric.arity !== undefined && args.length !== numeric.arity) return fail(`${name} takes ${numeric.arity} arguments`);
      const apply = numeric.apply;
      const nums = codes.map((c, i) => asNum(c, `argument ${i + 1} of ${name}`));
      if (nums.length === 1) {
        const [a] = nums;
        const direct = Object.hasOwn(UNARY, name) ? UNARY[name] : undefined;
        return numCode(direct !== undefined ? direct(a) : (f) => apply(a(f)));
      }
      if (nums.length === 2) {
        const [a, b] = nums;
        return numCode((f) => {
          const x = a(f);
          return apply(x, b(f));
        });
      }
      return numCode((f) => apply(...nums.map((g) => g(f))));
    }
    if (name === "point") {
      if (args.length !== 2 && args.length !== 3) return fail("point(x, y) or point(x, y, z)");
      const [x, y, z] = codes.map((c, i) => asNum(c, `argument ${i + 1} of ${name}`));
      if (z === undefined) {
        return anyCode((f) => {
          const px = x(f);
          return { x: px, y: y(f) };
        });
      }
      return anyCode((f) => {
        const px = x(f);
        const py = y(f);
        return { x: px, y: py, z: z(f) };
      });
    }
    if (name === "midpoint" || name === "dist" || name === "slope") {
      return anyCode((f) => twoPoints(name, args.map((g) => g(f))));
    }
    const geometry = GEOMETRY_FUNCTIONS.get(name);
    if (geometry !== undefined) return anyCode((f) => applyGeometry(name, geometry, args.map((g) => g(f))));
    return this.userCall(name, primes, codes, scope);
  }

  private userCall(name: string, primes: number, codes: readonly Code[], scope: ReadonlyMap<string, Binding>): Code {
    const nums = codes.map((c, i) => asNum(c, `argument ${i + 1} of ${name}`));
    const first = codes[0]?.f;
    // k(x + 1) with k a value and no function k: the value times the argument.
    const shorthand = primes === 0 && codes.length === 1 ? this.valueOf(name, scope) : undefined;
    const otherwise = (f: Frame): Value => {
      if (shorthand !== undefined) {
        const k = shorthand(f);
        if (k !== undefined && !isList(k)) return applyBinary("*", k, first(f));
      }
      throw new FigureError(`Unknown function ${name}`);
    };
    if (primes > 0) {
      const ks = Array<number>(primes).fill(1);
      const site: DerivativeSite = {};
      if (nums.length === 1) {
        const [a] = nums;
        return anyCode((f) => {
          const env = f.env;
          const fn = env.userFn(name);
          if (fn === undefined && !env.hasUser(name)) return otherwise(f);
          return derivativeOf(env, name, fn, ks, [a(f)], compileTree, site);
        });
      }
      return anyCode((f) => {
        const env = f.env;
        if (!env.hasUser(name)) return otherwise(f);
        const values = nums.map((g) => g(f));
        return userDerivative(env, name, ks, values, compileTree, site);
      });
    }
    if (nums.length === 1) {
      const [a] = nums;
      return anyCode((f) => {
        const env = f.env;
        // A function whose body the environment gives is one of the figure's; only without one is hasUser asked.
        const fn = env.userFn(name);
        if (fn === undefined) {
          if (!env.hasUser(name)) return otherwise(f);
          return callFunction(env, name, [a(f)]);
        }
        return callBody1(env, fn, a(f));
      });
    }
    return anyCode((f) => {
      const env = f.env;
      if (!env.hasUser(name)) return otherwise(f);
      const values: number[] = [];
      for (const g of nums) values.push(g(f));
      return callFunction(env, name, values);
    });
  }

  private calculus(name: CalculusName, n: Extract<Node, { t: "call" }>, bound: boolean, scope: ReadonlyMap<string, Binding>): Code {
    const argNodes = n.args;
    if (argNodes.length < 3) return fail(`${name}(expr in x, from, to) needs three arguments`);
    if (name !== "root" && name !== "integral" && argNodes.length < 4) return fail(`${name}(expr in x, from, to, n) needs the number of intervals`);
    const slot = this.program.bindings.get(n) as number;
    const code = this.compile(argNodes[0], true, new Map(scope).set("x", { slot, num: true }));
    const body = asNum(code, name);
    // A body that is one WebAssembly function of x alone is called with x itself.
    const alone = code.num && code.wasm?.slots.length === 1 && code.wasm.slots[0] === slot ? code.wasm : undefined;
    const [from, to, fourth] = argNodes.slice(1, 4).map((a) => this.compile(a, bound, scope).f);
    return numCode((fr) => {
      const a = needNumber(from(fr), "from");
      const b = needNumber(to(fr), "to");
      const env = fr.env;
      const f = (x: number): number => {
        fr.n[slot] = x;
        return body(fr);
      };
      if (name === "integral") {
        env.countSteps(SIMPSON_INTERVALS + 1);
        return simpson(alone === undefined ? f : samples(env, alone, SIMPSON_INTERVALS + 1), a, b);
      }
      if (name === "root") {
        const k = fourth === undefined ? 1 : Math.round(needNumber(fourth(fr), "k"));
        env.countSteps(ROOT_SCAN_STEPS + 1 + BISECTIONS);
        return findRoot(f, a, b, k);
      }
      const count = sumIntervals(needNumber(fourth(fr), "n"));
      env.countSteps(Number.isNaN(count) ? 0 : count);
      return riemannSum(alone === undefined ? f : samples(env, alone, count), a, b, count, SUM_OFFSETS[name]);
    });
  }

  private taylor(argNodes: readonly Node[], bound: boolean, scope: ReadonlyMap<string, Binding>): Code {
    const first = argNodes[0];
    if (argNodes.length !== 4 || first.t !== "id") return fail("taylor(f, x0, n, x) takes a function name and three numbers");
    const fn = first.name;
    const [x0f, nf, xf] = argNodes.slice(1).map((a) => this.compile(a, bound, scope).f);
    const needValue = (v: Value): number => {
      if (typeof v !== "number") throw new FigureError("taylor of a function that returns a number");
      return v;
    };
    const memo = new TaylorMemo();
    return numCode((f) => {
      const env = f.env;
      const x0 = needNumber(x0f(f), "x0");
      const n = Math.min(TAYLOR_MAX_TERMS, Math.max(0, Math.round(needNumber(nf(f), "n"))));
      const x = needNumber(xf(f), "x");
      if (!env.hasUser(fn)) throw new FigureError(`Unknown function ${fn}`);
      const coefficients = memo.coefficients(env, fn, x0, n);
      if (coefficients !== undefined) {
        let sum = 0;
        for (let k = n; k >= 0; k--) sum = sum * (x - x0) + coefficients[k];
        return sum;
      }
      // A body without a series here (lists that move with x, calculus inside): derivatives one by one.
      let sum = needValue(callUser(env, fn, [x0]));
      let term = 1;
      const ks: number[] = [];
      for (let k = 1; k <= n; k++) {
        term *= (x - x0) / k;
        ks.push(1);
        sum += needValue(derive(env, fn, ks, [x0])) * term;
      }
      return sum;
    });
  }
}

/**
 * Calls a figure's function, counting the call as one step. When the
 * environment gives the function's body, the body compiled here is called
 * with the numbers directly, as the environment's own call would evaluate it.
 */
function callFunction(env: Environment, name: string, args: readonly number[]): Value {
  env.countSteps(1);
  const fn = env.userFn(name);
  if (fn === undefined) return callNested(undefined, () => env.callUser(name, args) ?? NaN);
  const body = bodyProgram(fn.body);
  enterCall(body.depth);
  try {
    return body.program.callWith(env, fn.params, args);
  } finally {
    leaveCall(body.depth);
  }
}

/**
 * A calculus body that is one WebAssembly function of x, for exactly `times`
 * samples: the first makes its calls' counts and depth checks as one
 * evaluation would, and counts the others' steps in one sum, which passes the
 * limit exactly when one of them would (the samples in between are arithmetic).
 */
function samples(env: Environment, wasm: NonNullable<(Code & { num: true })["wasm"]>, times: number): (x: number) => number {
  const { fn, pre } = wasm;
  if (pre === undefined) return fn;
  let g: Float64Array | undefined;
  return (x) => {
    if (g === undefined) {
      g = pre.count(env);
      if (times > 1) pre.countMore(env, times - 1);
    }
    return pre.call1(fn, g, x);
  };
}

/** Calls a figure's function whose body the environment gave, with one number, counting the call as one step. */
function callBody1(env: Environment, fn: UserFunction, x: number): Value {
  env.countSteps(1);
  const body = bodyProgram(fn.body);
  enterCall(body.depth);
  try {
    return body.program.callWith1(env, fn.params, x);
  } finally {
    leaveCall(body.depth);
  }
}

/*
 * Calls of the figure's functions worked out in place. When a program is
 * compiled with WebAssembly, a call whose body (or exact derivative) is
 * arithmetic on its parameters, numbers and names read from outside goes
 * into the caller's function, so that a sample costs one call into
 * WebAssembly. What the call would have done besides its arithmetic is done
 * before that call, in the order the calls would have been made: each counts
 * its steps and checks the depth of calls at its place. Nothing in the
 * arithmetic can see the difference, so the steps and the errors are the
 * same. A variant compiled this way runs only while the environment gives
 * the same functions and numbers for the names their bodies read.
 */

/** How many calls inside calls are worked out in place. */
const INLINE_DEPTH = 4;

/** The most nodes one call worked out in place may bring, its inner calls' included. */
const INLINE_NODES = 5_000;

/** A function worked out in place, as the environment gave it. */
interface Guard {
  readonly name: string;
  readonly fn: UserFunction;
}

/** A call worked out in place. */
interface Callee extends Guard {
  /** The body, or the graph of the exact derivative. */
  readonly tree: Node;
  /** The steps the call counts, and the levels of expression it goes deeper. */
  readonly steps: number;
  readonly more: number;
  readonly size: number;
  /** Calls in the tree worked out in place too. */
  readonly calls: ReadonlyMap<Node, Callee>;
  /** Names the tree and its inner calls read from the environment. */
  readonly globals: ReadonlySet<string>;
}

/** The call n worked out in place with the function env gives, or undefined when it stays a call. */
function calleeOf(env: Environment, n: Extract<Node, { t: "call" }>, depthLeft: number): Callee | undefined {
  if (depthLeft === 0 || isBuiltIn(n.name)) return undefined;
  const fn = env.userFn(n.name);
  if (fn === undefined || n.args.length !== fn.params.length) return undefined;
  let tree: Node;
  let steps: number;
  let more: number;
  if (n.primes === 0) {
    if (treeDepth(fn.body) > MAX_DERIVATIVE_DEPTH) return undefined;
    tree = fn.body;
    steps = 1;
    more = bodyProgram(fn.body).depth;
  } else {
    if (n.primes > MAX_NESTING || fn.params.length === 0) return undefined;
    let entry;
    try {
      entry = exactEntry(fn.body, fn.params, Array<number>(n.primes).fill(1), compileTree, (k) => env.hasUser(k));
    } catch {
      return undefined;
    }
    if (entry.tree === undefined || entry.compiled === undefined) return undefined;
    tree = entry.tree;
    steps = entry.steps as number;
    more = entry.depth as number;
  }
  const plain = n.primes === 0;
  const calls = new Map<Node, Callee>();
  const globals = new Set<string>();
  let size = 0;
  let twice = false;
  const seen = new Set<Node>();
  const stack: Node[] = [tree];
  while (stack.length > 0) {
    const m = stack.pop() as Node;
    if (seen.has(m)) {
      twice = true;
      continue;
    }
    seen.add(m);
    size++;
    switch (m.t) {
      case "num": break;
      case "id":
        if (fn.params.lastIndexOf(m.name) < 0 && !CONSTANTS.has(m.name)) globals.add(m.name);
        break;
      case "neg": stack.push(m.e); break;
      case "bin": stack.push(m.a, m.b); break;
      case "call": {
        if (m.primes > 0 || wasmArity(m.name) !== m.args.length) {
          // Inner calls only in bodies as written, where each is evaluated once per call.
          const inner = plain ? calleeOf(env, m, depthLeft - 1) : undefined;
          if (inner === undefined) return undefined;
          calls.set(m, inner);
          size += inner.size;
          for (const g of inner.globals) globals.add(g);
        }
        for (const a of m.args) stack.push(a);
        break;
      }
      default: return undefined;
    }
    if (size > INLINE_NODES) return undefined;
  }
  if (twice && calls.size > 0) return undefined;
  return { name: n.name, fn, tree, steps, more, size, calls, globals };
}

/** What calls worked out in place need of the environment. */
interface Needs {
  readonly guards: readonly Guard[];
  readonly globals: readonly string[];
  /** The functionsVersion of the last environment found to give these functions. */
  held: number | undefined;
}

/**
 * Whether env gives the functions worked out in place, and numbers for the
 * names their bodies read. The functions are checked once per functionsVersion
 * (a flow line calls its field thousands of times a frame); the names, whose
 * values may change between calls, every time.
 */
function holds(env: Environment, needs: Needs): boolean {
  const version = env.functionsVersion;
  if (version === undefined || version !== needs.held) {
    for (const g of needs.guards) {
      const fn = env.userFn(g.name);
      if (fn !== g.fn && (fn === undefined || fn.body !== g.fn.body || fn.params !== g.fn.params)) return false;
    }
    if (version !== undefined) needs.held = version;
  }
  const globals = needs.globals;
  for (let i = 0; i < globals.length; i++) if (typeof env.lookup(globals[i]) !== "number") return false;
  return true;
}

/** What a subtree with calls worked out in place does before its arithmetic. */
class Prelude implements Needs {
  readonly guards: readonly Guard[];
  readonly globals: readonly string[];
  /** Per call, in the order the calls would be made: its steps, how many calls deeper it is, its levels. */
  private readonly events: readonly number[];
  private readonly values: Float64Array;
  /** The functionsVersion of the last environment found to give these functions. */
  held: number | undefined;
  /** For one call and no names from outside: its steps, how many calls deeper it is, its levels. */
  readonly single: { readonly steps: number; readonly deeper: number; readonly more: number } | undefined;

  constructor(root: Node, calls: ReadonlyMap<Node, Callee>) {
    const guards = new Map<string, Guard>();
    const globals = new Set<string>();
    const events: number[] = [];
    const walk = (m: Node, at: ReadonlyMap<Node, Callee>, deeper: number, levels: number): void => {
      switch (m.t) {
        case "neg": return walk(m.e, at, deeper, levels);
        case "bin":
          walk(m.a, at, deeper, levels);
          return walk(m.b, at, deeper, levels);
        case "call": {
          for (const a of m.args) walk(a, at, deeper, levels);
          const c = at.get(m);
          if (c === undefined) return;
          guards.set(c.name, c);
          for (const g of c.globals) globals.add(g);
          events.push(c.steps, deeper, levels + c.more);
          if (c.calls.size > 0) walk(c.tree, c.calls, deeper + 1, levels + c.more);
          return;
        }
        default: return;
      }
    };
    walk(root, calls, 0, 0);
    this.guards = [...guards.values()];
    this.globals = [...globals];
    this.events = events;
    this.values = new Float64Array(this.globals.length);
    this.single = events.length === 3 && this.globals.length === 0 ? { steps: events[0], deeper: events[1], more: events[2] } : undefined;
  }

  /** Whether env gives what this subtree was compiled for. */
  holds(env: Environment): boolean {
    return holds(env, this);
  }

  /** Counts the calls' steps and checks their depth, in order, and reads the names their bodies read. */
  count(env: Environment): Float64Array {
    this.countCalls(env);
    return this.read(env);
  }

  /** Counts the calls' steps and checks their depth, in order. */
  countCalls(env: Environment): void {
    const e = this.events;
    if (e.length === 3) {
      env.countSteps(e[0]);
      checkDepth(e[1], e[2]);
    } else {
      for (let i = 0; i < e.length; i += 3) {
        env.countSteps(e[i]);
        checkDepth(e[i + 1], e[i + 2]);
      }
    }
  }

  /** The numbers of the names the calls' bodies read, in the order the function takes them after its own. */
  read(env: Environment): Float64Array {
    const values = this.values;
    for (let i = 0; i < values.length; i++) values[i] = env.lookup(this.globals[i]) as number;
    return values;
  }

  /** Counts the steps of the calls of `times` more evaluations at once; their depth checks passed on the first. */
  countMore(env: Environment, times: number): void {
    let steps = 0;
    for (let i = 0; i < this.events.length; i += 3) steps += this.events[i];
    env.countSteps(steps * times);
  }

  call1(fn: (...args: number[]) => number, g: Float64Array, x: number): number {
    switch (g.length) {
      case 0: return fn(x);
      case 1: return fn(x, g[0]);
      default: return fn(x, ...g);
    }
  }

  /** call for two numbers, without an array of them: flow fields call this at every stage of every step. */
  call2(fn: (...args: number[]) => number, g: Float64Array, x: number, y: number): number {
    switch (g.length) {
      case 0: return fn(x, y);
      case 1: return fn(x, y, g[0]);
      case 2: return fn(x, y, g[0], g[1]);
      default: return fn(x, y, ...g);
    }
  }

  /** call for three numbers, without an array of them: see coordinateOf. */
  call3(fn: (...args: number[]) => number, g: Float64Array, x: number, y: number, z: number): number {
    switch (g.length) {
      case 0: return fn(x, y, z);
      case 1: return fn(x, y, z, g[0]);
      default: return fn(x, y, z, ...g);
    }
  }

  call(fn: (...args: number[]) => number, g: Float64Array, xs: readonly number[]): number {
    switch (xs.length) {
      case 1: return this.call1(fn, g, xs[0]);
      case 2: return this.call2(fn, g, xs[0], xs[1]);
      case 3: return this.call3(fn, g, xs[0], xs[1], xs[2]);
      default: return fn(...xs, ...g);
    }
  }
}

interface CompiledFunctionBody {
  readonly program: Program;
  readonly depth: number;
}

/** Each body compiled once, for as long as the body lives (the figure keeps the same body from frame to frame). */
const bodies = new WeakMap<Node, CompiledFunctionBody>();
let lastBodyNode: Node | undefined;
let lastBody: CompiledFunctionBody | undefined;

function bodyProgram(body: Node): CompiledFunctionBody {
  if (body === lastBodyNode) return lastBody as CompiledFunctionBody;
  let b = bodies.get(body);
  if (b === undefined) {
    if (treeDepth(body) > MAX_DERIVATIVE_DEPTH) throw nestingError(undefined, MAX_DERIVATIVE_DEPTH);
    b = { program: new Program(body), depth: treeDepth(body) };
    bodies.set(body, b);
  }
  lastBodyNode = body;
  lastBody = b;
  return b;
}

/** The program of a tree, shared by every compilation of the same tree object. */
function programOf(tree: Node): Program {
  return bodyProgram(tree).program;
}
