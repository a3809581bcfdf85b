/** A small environment for tests and benchmarks: values, figure functions and a step limit. */
import { compileTree } from "./compile";
import { newFunctionsVersion, type Compiled, type Environment, type UserFunction } from "./environment";
import { FigureError } from "./errors";
import { parseExpression } from "./parser";
import type { Value } from "./values";

export interface TestEnvironment extends Environment {
  /** Steps counted so far. */
  readonly steps: number;
}

/**
 * `functions` are definitions such as "f(x) = x^3"; `stepLimit` plays the
 * frame's limit of steps.
 */
export function testEnvironment(
  options: { values?: Record<string, Value>; functions?: readonly string[]; stepLimit?: number } = {},
): TestEnvironment {
  const values = new Map(Object.entries(options.values ?? {}));
  const functions = new Map<string, UserFunction & { compiled: Compiled }>();
  for (const def of options.functions ?? []) {
    const m = /^\s*(\w+)\s*\(([^)]*)\)\s*=(.*)$/.exec(def);
    if (m === null) throw new Error(`not a definition: ${def}`);
    const params = m[2].split(",").map((p) => p.trim()).filter((p) => p !== "");
    const body = parseExpression(m[3]);
    functions.set(m[1], { params, body, compiled: compileTree(body) });
  }
  const limit = options.stepLimit ?? 100_000;
  let steps = 0;
  const env = {
    // The functions are fixed once made.
    functionsVersion: newFunctionsVersion(),
    lookup: (name) => values.get(name),
    hasUser: (name) => functions.has(name),
    userFn: (name) => functions.get(name),
    callUser(name, args) {
      const fn = functions.get(name);
      if (fn === undefined) return undefined;
      return fn.compiled(env, new Map(fn.params.map((p, i) => [p, args[i] ?? NaN])));
    },
    countSteps(n) {
      steps += n;
      if (steps > limit) throw new FigureError(`more than ${limit.toLocaleString("en-GB")} loop steps and calls in one frame`);
    },
  } as Environment as TestEnvironment;
  // Added after, not written in the literal: a literal with a getter is kept as a dictionary, and every read of
  // countSteps or functionsVersion per sample would then be a look-up, as it never is on a figure's own environment.
  Object.defineProperty(env, "steps", { get: () => steps, enumerable: true });
  return env;
}
