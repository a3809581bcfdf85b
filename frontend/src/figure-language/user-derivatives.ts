/** Derivatives of a figure's own functions: exact where a rule applies, else by central differences. */
import { differentiate, graphSize, type IsFunction } from "./derivative";
import type { Compiled, CompiledBody, Environment, UserFunction } from "./environment";
import { DerivativeError, FigureError } from "./errors";
import { MAX_DERIVATIVE_DEPTH, MAX_EVALUATION_LEVELS, MAX_NESTING, treeDepth } from "./nesting";
import type { Node } from "./tree";
import { formatIndex, isPoint, type Point, type Value } from "./values";

/**
 * Exact derivatives larger than this many distinct nodes are given up for the
 * numeric fall-back. Each order can multiply the size, and evaluating the
 * graph costs one step per node on every sample of every frame.
 */
export const MAX_DERIVATIVE_NODES = 5_000;

/**
 * Evaluating an exact derivative counts one step, and one more for every so
 * many nodes of its graph, so that the frame's step limit bounds time spent in
 * large derivatives as it bounds loops.
 */
export const DERIVATIVE_NODES_PER_STEP = 100;

/**
 * Nested central differences lose about four digits per order to rounding
 * (h is near 1e-4), so beyond the third order they give noise, not a value.
 */
export const MAX_NUMERIC_ORDER = 3;

/**
 * Figure functions may call each other, and themselves, this deep. A deeper
 * recursion would overflow the script's stack with a message that names
 * nothing in the figure; the step limit alone would not stop it first.
 */
export const MAX_CALL_DEPTH = 500;

let depth = 0;
let levels = 0;

/**
 * The limit of levels, read once: where modules are loaded one by one (tests
 * and benchmarks) every use of an imported name is a look-up on its module.
 */
const LEVELS = MAX_EVALUATION_LEVELS;

/**
 * Enters one call of a figure's function (or of its derivative): one call
 * deeper, and `more` levels of expression deeper. Every enterCall is
 * matched by a leaveCall with the same `more`.
 */
export function enterCall(more: number): void {
  checkCall(0, more);
  depth++;
  levels += more;
}

/**
 * Throws what enterCall would throw for a call `deeper` calls and `more`
 * levels below the running one, without entering it: for calls worked out
 * in place, where nothing inside reads the depth.
 */
export function checkCall(deeper: number, more: number): void {
  // Kept small, the failing case apart: samples of a figure's function check this on every call.
  if (depth + deeper >= MAX_CALL_DEPTH || levels + more > LEVELS) tooDeep(deeper);
}

function tooDeep(deeper: number): never {
  if (depth + deeper >= MAX_CALL_DEPTH) {
    throw new FigureError(
      `functions called inside each other more than ${MAX_CALL_DEPTH} deep (a recursion without an end?)`,
    );
  }
  throw new FigureError(
    `functions called inside each other nest their expressions more than ${MAX_EVALUATION_LEVELS} levels deep`,
  );
}

/** How many calls of the figure's functions are running. */
export function callsDeep(): number {
  return depth;
}

/** How many levels of expression the running calls hold. */
export function levelsDeep(): number {
  return levels;
}

export function leaveCall(more: number): void {
  depth--;
  levels -= more;
}

/**
 * Runs one call of a figure's function (or of its derivative), one call
 * deeper and `body`'s depth more levels of expression deeper.
 */
export function callNested<T>(body: Node | undefined, run: () => T): T {
  const more = body === undefined ? 1 : treeDepth(body);
  enterCall(more);
  try {
    return run();
  } finally {
    leaveCall(more);
  }
}

export interface Entry {
  readonly tree?: Node;
  readonly compiled?: CompiledBody;
  readonly size?: number;
  /** The tree's depth, counted toward the levels of expression under evaluation. */
  readonly depth?: number;
  /** Steps counted per evaluation: one, and one per DERIVATIVE_NODES_PER_STEP nodes. */
  readonly steps?: number;
}

/**
 * What one place in an expression that takes a derivative remembers between
 * calls: the body it last differentiated and the entry found for it, so that
 * each sample finds its compiled derivative without building keys.
 */
export interface DerivativeSite {
  body?: Node;
  params?: readonly string[];
  entry?: Entry;
}

/** Per body tree, per parameter numbers joined by commas; a failure is kept as an empty entry. */
const cache = new WeakMap<Node, Map<string, Entry>>();

/**
 * The exact derivative of the body in the parameters ks, built one order at a
 * time from the longest prefix of ks already known.
 */
export function exactEntry(
  body: Node, params: readonly string[], ks: readonly number[], compile: (t: Node) => Compiled, isFunction: IsFunction,
): Entry {
  let perBody = cache.get(body);
  if (perBody === undefined) {
    perBody = new Map();
    cache.set(body, perBody);
  }
  const keys = ks.map((_, i) => ks.slice(0, i + 1).join(","));
  let order = ks.length;
  while (order > 0 && !perBody.has(keys[order - 1])) order--;
  let entry: Entry = order === 0 ? { tree: body } : (perBody.get(keys[order - 1]) as Entry);
  for (; order < ks.length; order++) {
    const before = entry;
    entry = {};
    if (before.tree !== undefined) {
      try {
        const tree = differentiate(before.tree, params[ks[order] - 1], isFunction);
        const size = graphSize(tree);
        if (size > MAX_DERIVATIVE_NODES) throw new DerivativeError("the derivative grows too large");
        if (treeDepth(tree) > MAX_DERIVATIVE_DEPTH) throw new DerivativeError("the derivative nests too deep");
        entry = {
          tree, compiled: compile(tree) as CompiledBody, size, depth: treeDepth(tree),
          steps: 1 + Math.floor(size / DERIVATIVE_NODES_PER_STEP),
        };
      } catch (e) {
        if (!(e instanceof DerivativeError)) throw e;
      }
    }
    perBody.set(keys[order], entry);
  }
  return entry;
}

/** The derivative of the figure's function `name` in the parameters ks (numbered from 1), at args. */
export function userDerivative(
  env: Environment,
  name: string,
  ks: readonly number[],
  args: readonly number[],
  compile: (t: Node) => Compiled,
  site?: DerivativeSite,
): Value {
  return derivativeOf(env, name, env.userFn(name), ks, args, compile, site);
}

/** userDerivative with the function already looked up (`fn`, what env.userFn(name) gives). */
export function derivativeOf(
  env: Environment,
  name: string,
  fn: UserFunction | undefined,
  ks: readonly number[],
  args: readonly number[],
  compile: (t: Node) => Compiled,
  site?: DerivativeSite,
): Value {
  // The same function as at this place last time: its parameter numbers were checked then.
  if (site?.entry?.compiled !== undefined && fn !== undefined && site.body === fn.body && site.params === fn.params && args.length === fn.params.length) {
    return exactAt(env, site.entry, fn.params, args);
  }
  const count = fn?.params.length ?? args.length;
  for (const k of ks) {
    if (!Number.isInteger(k) || k < 1 || k > count) throw new FigureError(`${name} has no parameter number ${formatIndex(k)}`);
  }
  if (ks.length === 0) return callUser(env, name, args);
  if (ks.length > MAX_NESTING) {
    throw new FigureError(`${name} has no derivative of order ${ks.length} here: derivatives go up to order ${MAX_NESTING}`);
  }
  if (fn !== undefined) {
    if (args.length !== fn.params.length) {
      throw new FigureError(`${name} takes ${fn.params.length} arguments, not ${args.length}`);
    }
    let entry: Entry;
    if (site !== undefined && site.body === fn.body && site.params === fn.params) entry = site.entry as Entry;
    else {
      entry = exactEntry(fn.body, fn.params, ks, compile, (k) => env.hasUser(k));
      if (site !== undefined) {
        site.body = fn.body;
        site.params = fn.params;
        site.entry = entry;
      }
    }
    if (entry.compiled !== undefined) return exactAt(env, entry, fn.params, args);
  }
  if (ks.length > MAX_NUMERIC_ORDER) {
    throw new FigureError(
      `${name} has no exact derivative of order ${ks.length} here, and a numeric one would be rounding noise; ` +
        `numeric derivatives go up to order ${MAX_NUMERIC_ORDER}, as in ${name}'''(x)`,
    );
  }
  return numericDerivative(env, name, ks, args);
}

/** Evaluates an entry that has an exact derivative, counting its steps. */
function exactAt(env: Environment, entry: Entry, params: readonly string[], args: readonly number[]): Value {
  const exact = entry.compiled as CompiledBody;
  const more = entry.depth as number;
  env.countSteps(entry.steps as number);
  enterCall(more);
  try {
    return exact.callWith !== undefined
      ? exact.callWith(env, params, args)
      : exact(env, new Map(params.map((p, i) => [p, args[i]])));
  } finally {
    leaveCall(more);
  }
}

/** Calls a figure's function, counting the call as one step. */
export function callUser(env: Environment, name: string, args: readonly number[]): Value {
  env.countSteps(1);
  return callNested(env.userFn(name)?.body, () => env.callUser(name, args) ?? NaN);
}

function numericDerivative(env: Environment, name: string, ks: readonly number[], args: readonly number[]): Value {
  if (ks.length === 0) return callUser(env, name, args);
  const i = ks[0] - 1;
  const a = args[i];
  const h = 0.0001 * (1 + Math.abs(a));
  const at = (x: number): Value => {
    const moved = args.slice();
    moved[i] = x;
    return numericDerivative(env, name, ks.slice(1), moved);
  };
  return difference(at(a + h), at(a - h), 2 * h);
}

function difference(p: Value, m: Value, w: number): Value {
  if (typeof p === "number" && typeof m === "number") return (p - m) / w;
  if (isPoint(p) && isPoint(m)) {
    const d: Point = { x: (p.x - m.x) / w, y: (p.y - m.y) / w };
    return p.z === undefined && m.z === undefined ? d : { ...d, z: ((p.z ?? 0) - (m.z ?? 0)) / w };
  }
  throw new FigureError("a derivative needs a function that returns a number or a point");
}
