import type { Node } from "./tree";
import type { Value } from "./values";

/** A function of the figure's own, as the differentiator needs it. */
export interface UserFunction {
  readonly params: readonly string[];
  readonly body: Node;
}

/** What compiled expressions ask of whoever runs them. */
export interface Environment {
  /** A name's value, or undefined when there is none. */
  lookup(name: string): Value | undefined;
  /** Whether the figure defines a function of that name. */
  hasUser(name: string): boolean;
  /** Calls the figure's function with numbers; undefined reads as NaN. */
  callUser(name: string, args: readonly number[]): Value | undefined;
  /** The function's parameters and body, for exact derivatives; undefined when it has none. */
  userFn(name: string): UserFunction | undefined;
  /**
   * Counts n steps of work (a call of a figure's function, comprehension
   * elements, calculus samples) toward the frame's limit, and throws to stop
   * the evaluation once the limit is passed. This is what keeps a runaway
   * recursion or a huge nested sum from hanging the page.
   */
  countSteps(n: number): void;
  /**
   * True when callUser evaluates the body userFn gives, compiled by
   * compileTree, with its parameters bound to the numbers (a missing one
   * NaN), counting no step and entering no call of its own: then many
   * samples of a function may be taken at once (`sampleFunction`).
   */
  readonly callsBodies?: boolean;
  /**
   * Names the set of functions userFn gives: it changes whenever one of them
   * is defined again, and no two environments ever share one (see
   * `newFunctionsVersion`). Code compiled for certain functions then checks
   * them once per version instead of on every call. Undefined: userFn is
   * asked every time.
   */
  readonly functionsVersion?: number;
  /** The steps countSteps has counted so far, when the environment tells. */
  readonly expressionSteps?: number;
}

let versions = 0;

/** A functionsVersion that no environment has had before. */
export function newFunctionsVersion(): number {
  return ++versions;
}

/** Names bound inside an expression (parameters, loop variables, the x of a calculus argument). */
export type Locals = ReadonlyMap<string, Value>;

/** An expression compiled once, evaluated on every frame. */
export type Compiled = (env: Environment, locals?: Locals) => Value;

/**
 * A compiled tree that can also be evaluated as a function's body, its
 * parameters bound to numbers, without building a map of locals.
 */
export interface CompiledBody extends Compiled {
  callWith?: (env: Environment, params: readonly string[], args: readonly number[]) => Value;
}
