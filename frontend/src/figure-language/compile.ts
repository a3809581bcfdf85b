/** Compiles expression trees once into closures that each frame calls. */
import {
  BISECTIONS, CALCULUS_FUNCTIONS, findRoot, riemannSum, ROOT_SCAN_STEPS, simpson, SIMPSON_INTERVALS, SUM_OFFSETS,
  sumIntervals, type CalculusName,
} from "./calculus";
import { applyNumbers } from "./derivative";
import { DIFFERENTIAL_BY_NAME, signatureOf, type Derive } from "./differential";
import type { Compiled, Environment, Locals } from "./environment";
import { FigureError } from "./errors";
import { applyGeometry, GEOMETRY_FUNCTIONS, twoPoints } from "./geometry";
import { CONSTANTS, isBuiltIn, isNumericFunction, isTaken } from "./names";
import { NUMERIC_FUNCTIONS } from "./numeric";
import { MAX_DERIVATIVE_DEPTH, nestingError, treeDepth } from "./nesting";
import { parseExpression } from "./parser";
import { taylorCoefficients } from "./series";
import type { BinaryOp, Node } from "./tree";
import { callUser, userDerivative } from "./user-derivatives";
import { VALUE_FUNCTIONS_BY_NAME } from "./value-functions";
import {
  addPoints, formatIndex, isList, isPoint, needList, needNumber, scalePoint, subPoints, type Value,
} from "./values";

type Fn = (env: Environment, locals: Locals | undefined) => Value;

export const TAYLOR_MAX_TERMS = 20;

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

/** A constant is hidden only by a local; any other name is a local or the environment's. */
function knownValue(name: string, env: Environment, locals: Locals | undefined): Value | undefined {
  const local = locals?.get(name);
  if (local !== undefined) return local;
  return CONSTANTS.get(name) ?? env.lookup(name);
}

/**
 * The generation of the evaluation under way. Nodes that a derivative graph
 * shares are evaluated once per generation; each top-level call of a tree
 * with shared nodes starts a generation of its own and restores the caller's.
 */
let generation = 0;
let generations = 0;

/** Compiles a tree (or a graph with shared nodes, as derivatives are) into one closure. */
export function compileTree(tree: Node): Compiled {
  // Compiling and evaluating recurse once per level; the parser and the differentiator keep below this.
  if (treeDepth(tree) > MAX_DERIVATIVE_DEPTH) throw nestingError(undefined, MAX_DERIVATIVE_DEPTH);
  const shared = sharedNodes(tree);
  const root = new Compiler(shared).compile(tree, false);
  if (shared.size === 0) return root;
  return (env, locals) => {
    const saved = generation;
    generation = ++generations;
    try {
      return root(env, locals);
    } finally {
      generation = saved;
    }
  };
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

const CALCULUS_NAMES: ReadonlySet<string> = new Set(CALCULUS_FUNCTIONS);

/** Value functions whose work grows with a list: the one they make, or the one they walk. */
const LIST_WORK: ReadonlySet<string> = new Set(["range", "sum", "prod", "cumsum"]);

function numbersOf(fns: readonly Fn[], name: string, env: Environment, locals: Locals | undefined): number[] {
  return fns.map((f, i) => needNumber(f(env, locals), `argument ${i + 1} of ${name}`));
}

/**
 * One closure per operator, so that the hot arithmetic of every frame is a
 * plain operation on numbers, with the other kinds of value handled aside.
 */
function arithmetic(op: BinaryOp, a: Fn, b: Fn): Fn {
  switch (op) {
    case "+":
      return (env, locals) => {
        const x = a(env, locals);
        const y = b(env, locals);
        return typeof x === "number" && typeof y === "number" ? x + y : applyBinary(op, x, y);
      };
    case "-":
      return (env, locals) => {
        const x = a(env, locals);
        const y = b(env, locals);
        return typeof x === "number" && typeof y === "number" ? x - y : applyBinary(op, x, y);
      };
    case "*":
      return (env, locals) => {
        const x = a(env, locals);
        const y = b(env, locals);
        return typeof x === "number" && typeof y === "number" ? x * y : applyBinary(op, x, y);
      };
    case "/":
      return (env, locals) => {
        const x = a(env, locals);
        const y = b(env, locals);
        return typeof x === "number" && typeof y === "number" ? x / y : applyBinary(op, x, y);
      };
    case "^":
      return (env, locals) => {
        const x = a(env, locals);
        const y = b(env, locals);
        return typeof x === "number" && typeof y === "number" ? x ** y : applyBinary(op, x, y);
      };
    default:
      return (env, locals) => {
        const x = a(env, locals);
        const y = b(env, locals);
        return typeof x === "number" && typeof y === "number" ? applyNumbers(op, x, y) : applyBinary(op, x, y);
      };
  }
}

const fail = (message: string): Fn => () => {
  throw new FigureError(message);
};

class Compiler {
  private readonly slots = new Map<Node, Fn>();

  constructor(private readonly shared: ReadonlySet<Node>) {}

  /** `bound`: the node lies where names are rebound, so it is never evaluated once for all. */
  compile(n: Node, bound: boolean): Fn {
    if (bound || !this.shared.has(n)) return this.compileNode(n, bound);
    const known = this.slots.get(n);
    if (known !== undefined) return known;
    const inner = this.compileNode(n, bound);
    let at = -1;
    let value: Value = NaN;
    const slot: Fn = (env, locals) => {
      if (at === generation) return value;
      const v = inner(env, locals);
      at = generation;
      value = v;
      return v;
    };
    this.slots.set(n, slot);
    return slot;
  }

  private compileNode(n: Node, bound: boolean): Fn {
    switch (n.t) {
      case "num": {
        const v = n.v;
        return () => v;
      }
      case "id":
        return this.name(n.name);
      case "member": {
        const obj = this.compile(n.obj, bound);
        const prop = n.prop;
        return (env, locals) => {
          const p = obj(env, locals);
          if (!isPoint(p)) throw new FigureError(`.${prop} needs a point`);
          return p[prop] ?? 0;
        };
      }
      case "list": {
        const items = n.items.map((i) => this.compile(i, bound));
        return (env, locals) => items.map((f) => f(env, locals));
      }
      case "comp":
        return this.comprehension(n, bound);
      case "index": {
        const obj = this.compile(n.obj, bound);
        const index = this.compile(n.index, bound);
        return (env, locals) => {
          const xs = needList(obj(env, locals), "what is indexed");
          const i = needNumber(index(env, locals), "an index");
          const r = Math.round(i);
          if (!(Math.abs(i - r) <= 1e-9) || r < 0 || r >= xs.length) {
            throw new FigureError(`index ${formatIndex(i)} is outside a list of ${xs.length} (indices start at 0)`);
          }
          return xs[r];
        };
      }
      case "neg": {
        const e = this.compile(n.e, bound);
        return (env, locals) => {
          const v = e(env, locals);
          if (typeof v === "number") return -v;
          if (isPoint(v)) return scalePoint(v, -1);
          throw new FigureError(`"-" does not apply to a list`);
        };
      }
      case "bin":
        return this.binary(n.op, n.a, n.b, bound);
      case "call":
        return this.call(n, bound);
    }
  }

  private name(name: string): Fn {
    const constant = CONSTANTS.get(name);
    if (constant !== undefined) return (_env, locals) => locals?.get(name) ?? constant;
    return (env, locals) => {
      const v = locals?.get(name) ?? env.lookup(name);
      if (v === undefined) throw new FigureError(`Unknown name ${name}`);
      return v;
    };
  }

  private comprehension(n: Extract<Node, { t: "comp" }>, bound: boolean): Fn {
    const of = this.compile(n.of, bound);
    const body = this.compile(n.body, true);
    const v = n.v;
    return (env, locals) => {
      const xs = of(env, locals);
      if (!isList(xs)) throw new FigureError(`the list after "in" should be a list`);
      env.countSteps(xs.length);
      const inner = new Map(locals);
      return xs.map((x) => {
        inner.set(v, x);
        return body(env, inner);
      });
    };
  }

  private binary(op: BinaryOp, an: Node, bn: Node, bound: boolean): Fn {
    const a = this.compile(an, bound);
    const b = this.compile(bn, bound);
    // k(u)^2 with k a value rather than a function means k·u², not (k·u)².
    if (op === "^" && an.t === "call" && an.args.length === 1 && an.primes === 0 && !isNumericFunction(an.name) && !isTaken(an.name)) {
      const k = an.name;
      const u = this.compile(an.args[0], bound);
      return (env, locals) => {
        if (!env.hasUser(k)) {
          const kv = knownValue(k, env, locals);
          if (kv !== undefined) return applyBinary("*", kv, applyBinary("^", u(env, locals), b(env, locals)));
        }
        return applyBinary("^", a(env, locals), b(env, locals));
      };
    }
    return arithmetic(op, a, b);
  }

  private call(n: Extract<Node, { t: "call" }>, bound: boolean): Fn {
    const { name, primes } = n;
    if (primes > 0 && isBuiltIn(name)) {
      return fail(`Only functions defined in the figure take apostrophes, as in f'(x); ${name} is built in`);
    }
    if (CALCULUS_NAMES.has(name)) return this.calculus(name as CalculusName, n.args, bound);
    if (name === "taylor") return this.taylor(n.args, bound);
    const args = n.args.map((a) => this.compile(a, bound));
    const differential = DIFFERENTIAL_BY_NAME.get(name);
    if (differential !== undefined) {
      const first = n.args[0];
      if (first?.t !== "id" || n.args.length < differential.min + 1) {
        const s = differential.min === 1 ? "" : "s";
        return fail(`${signatureOf(differential.doc)} takes the name of a function defined above, then ${differential.min} number${s}`);
      }
      const fn = first.name;
      const partial = name === "partial";
      return (env, locals) => {
        if (!env.hasUser(fn)) throw new FigureError(`Unknown function ${fn}`);
        const k = partial ? args[1](env, locals) : undefined;
        const rest = args.slice(partial ? 2 : 1).map((f, i) =>
          needNumber(f(env, locals), `argument ${i + (partial ? 3 : 2)} of ${name}`));
        return differential.apply(derive, env, fn, rest, k);
      };
    }
    const valueFn = VALUE_FUNCTIONS_BY_NAME.get(name);
    if (valueFn !== undefined) {
      if (!valueFn.counts.includes(args.length)) return fail(`${name} takes ${valueFn.counts.join(" or ")} arguments`);
      if (valueFn.apply === undefined) {
        const [c, a, b] = args;
        return (env, locals) =>
          needNumber(c(env, locals), "the condition") === 0 ? b(env, locals) : a(env, locals);
      }
      const apply = valueFn.apply;
      if (LIST_WORK.has(name)) {
        // One step per element made or walked: in a loop, these would otherwise be unbounded work.
        return (env, locals) => {
          const values = args.map((f) => f(env, locals));
          const v = apply(values);
          const walked = name === "range" ? v : values[0];
          if (isList(walked)) env.countSteps(walked.length);
          return v;
        };
      }
      return (env, locals) => apply(args.map((f) => f(env, locals)));
    }
    if (name === "min" || name === "max") {
      const pick = name === "min" ? Math.min : Math.max;
      return (env, locals) => {
        const flat = args.flatMap((f) => {
          const v = f(env, locals);
          return isList(v) ? v : [v];
        });
        env.countSteps(flat.length);
        // A loop rather than spreading: a list of 100,000 numbers is more arguments than an engine takes.
        let r = name === "min" ? Infinity : -Infinity;
        flat.forEach((v, i) => {
          r = pick(r, needNumber(v, `argument ${i + 1} of ${name}`));
        });
        return r;
      };
    }
    const numeric = NUMERIC_FUNCTIONS.get(name);
    if (numeric !== undefined) {
      if (numeric.arity !== undefined && args.length !== numeric.arity) return fail(`${name} takes ${numeric.arity} arguments`);
      const apply = numeric.apply;
      if (args.length === 1) {
        const [a] = args;
        return (env, locals) => {
          const v = a(env, locals);
          return apply(typeof v === "number" ? v : needNumber(v, `argument 1 of ${name}`));
        };
      }
      return (env, locals) => apply(...numbersOf(args, name, env, locals));
    }
    if (name === "point") {
      if (args.length !== 2 && args.length !== 3) return fail("point(x, y) or point(x, y, z)");
      return (env, locals) => {
        const [x, y, z] = numbersOf(args, name, env, locals);
        return z === undefined ? { x, y } : { x, y, z };
      };
    }
    if (name === "midpoint" || name === "dist" || name === "slope") {
      return (env, locals) => twoPoints(name, args.map((f) => f(env, locals)));
    }
    const geometry = GEOMETRY_FUNCTIONS.get(name);
    if (geometry !== undefined) return (env, locals) => applyGeometry(name, geometry, args.map((f) => f(env, locals)));
    return this.userCall(name, primes, args);
  }

  private userCall(name: string, primes: number, args: readonly Fn[]): Fn {
    const ks = Array<number>(primes).fill(1);
    return (env, locals) => {
      if (env.hasUser(name)) {
        const nums = numbersOf(args, name, env, locals);
        return primes === 0 ? callUser(env, name, nums) : derive(env, name, ks, nums);
      }
      if (primes === 0 && args.length === 1) {
        // k(x + 1) with k a value and no function k: the value times the argument.
        const k = knownValue(name, env, locals);
        if (k !== undefined && !isList(k)) return applyBinary("*", k, args[0](env, locals));
      }
      throw new FigureError(`Unknown function ${name}`);
    };
  }

  private calculus(name: CalculusName, argNodes: readonly Node[], bound: boolean): Fn {
    if (argNodes.length < 3) return fail(`${name}(expr in x, from, to) needs three arguments`);
    if (name !== "root" && name !== "integral" && argNodes.length < 4) return fail(`${name}(expr in x, from, to, n) needs the number of intervals`);
    const body = this.compile(argNodes[0], true);
    const [from, to, fourth] = argNodes.slice(1, 4).map((a) => this.compile(a, bound));
    return (env, locals) => {
      const a = needNumber(from(env, locals), "from");
      const b = needNumber(to(env, locals), "to");
      const inner = new Map(locals);
      const f = (x: number): number => {
        inner.set("x", x);
        return needNumber(body(env, inner), name);
      };
      if (name === "integral") {
        env.countSteps(SIMPSON_INTERVALS + 1);
        return simpson(f, a, b);
      }
      if (name === "root") {
        const k = fourth === undefined ? 1 : Math.round(needNumber(fourth(env, locals), "k"));
        env.countSteps(ROOT_SCAN_STEPS + 1 + BISECTIONS);
        return findRoot(f, a, b, k);
      }
      const n = sumIntervals(needNumber(fourth(env, locals), "n"));
      env.countSteps(Number.isNaN(n) ? 0 : n);
      return riemannSum(f, a, b, n, SUM_OFFSETS[name]);
    };
  }

  private taylor(argNodes: readonly Node[], bound: boolean): Fn {
    const first = argNodes[0];
    if (argNodes.length !== 4 || first.t !== "id") return fail("taylor(f, x0, n, x) takes a function name and three numbers");
    const fn = first.name;
    const [x0f, nf, xf] = argNodes.slice(1).map((a) => this.compile(a, bound));
    const needValue = (v: Value): number => {
      if (typeof v !== "number") throw new FigureError("taylor of a function that returns a number");
      return v;
    };
    return (env, locals) => {
      const x0 = needNumber(x0f(env, locals), "x0");
      const n = Math.min(TAYLOR_MAX_TERMS, Math.max(0, Math.round(needNumber(nf(env, locals), "n"))));
      const x = needNumber(xf(env, locals), "x");
      if (!env.hasUser(fn)) throw new FigureError(`Unknown function ${fn}`);
      const coefficients = taylorCoefficients(env, fn, x0, n);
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
    };
  }
}
