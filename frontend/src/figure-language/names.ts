/** The built-in names of expressions: constants, function groups, and the names a figure may not take. */
import { CALCULUS_FUNCTIONS } from "./calculus";
import { DIFFERENTIAL_FUNCTIONS } from "./differential";
import { GEOMETRY_FUNCTIONS, POINT_FUNCTIONS } from "./geometry";
import { NUMERIC_FUNCTIONS } from "./numeric";
import type { Node } from "./tree";
import { VALUE_FUNCTIONS } from "./value-functions";

export const CONSTANTS: ReadonlyMap<string, number> = new Map([
  ["pi", Math.PI],
  ["e", Math.E],
  ["tau", 2 * Math.PI],
]);

/** The colours of palette(i), in order. */
export const PALETTE = ["accent", "secondary", "green", "purple", "orange", "red"] as const;

const CALCULUS_NAMES: ReadonlySet<string> = new Set(CALCULUS_FUNCTIONS);

/**
 * Every name that a call resolves to something built in. All of them are
 * taken: a figure's function named like one would never be called, because
 * built-ins are resolved first.
 */
const BUILT_IN: ReadonlySet<string> = new Set([
  ...NUMERIC_FUNCTIONS.keys(),
  ...CALCULUS_FUNCTIONS,
  "taylor",
  ...DIFFERENTIAL_FUNCTIONS.map((f) => f.name),
  ...VALUE_FUNCTIONS.map((f) => f.name),
  ...POINT_FUNCTIONS,
  ...GEOMETRY_FUNCTIONS.keys(),
]);

export function isConstant(name: string): boolean {
  return CONSTANTS.has(name);
}

export function isBuiltIn(name: string): boolean {
  return BUILT_IN.has(name);
}

export function isNumericFunction(name: string): boolean {
  return NUMERIC_FUNCTIONS.has(name);
}

/** A name that cannot name a figure's function or component. */
export function isTaken(name: string): boolean {
  return BUILT_IN.has(name);
}

/** Why a figure's function cannot have this name, or undefined when it can. */
export function functionNameError(name: string): string | undefined {
  return isTaken(name) ? `${name}(…) already means something in expressions; give the function another name` : undefined;
}

/**
 * The names a tree needs from outside: free names that are not constants, and
 * called names that are not built in. The first argument of root, integral
 * and the sums binds x; a comprehension binds its variable in its body.
 */
export function freeNames(tree: Node, bound: Iterable<string> = []): Set<string> {
  const found = new Set<string>();
  const walk = (n: Node, bound: ReadonlySet<string>): void => {
    switch (n.t) {
      case "num":
        return;
      case "id":
        if (!bound.has(n.name) && !CONSTANTS.has(n.name)) found.add(n.name);
        return;
      case "member":
        return walk(n.obj, bound);
      case "list":
        return n.items.forEach((i) => walk(i, bound));
      case "comp":
        walk(n.of, bound);
        return walk(n.body, new Set([...bound, n.v]));
      case "index":
        walk(n.obj, bound);
        return walk(n.index, bound);
      case "neg":
        return walk(n.e, bound);
      case "bin":
        walk(n.a, bound);
        return walk(n.b, bound);
      case "call":
        if (!BUILT_IN.has(n.name) && !bound.has(n.name)) found.add(n.name);
        n.args.forEach((a, i) => walk(a, i === 0 && CALCULUS_NAMES.has(n.name) ? new Set([...bound, "x"]) : bound));
        return;
    }
  };
  walk(tree, new Set(bound));
  return found;
}
