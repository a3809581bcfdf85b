/** Exact symbolic derivatives of expression trees, simplified as they are built. */
import { DerivativeError } from "./errors";
import { isTaken } from "./names";
import { MAX_DERIVATIVE_DEPTH, treeDepth } from "./nesting";
import { call, num, type BinaryOp, type Node } from "./tree";

const ZERO = num(0);
const ONE = num(1);

const isNum = (n: Node, v: number): boolean => n.t === "num" && n.v === v;

/** Applies an operator to two numbers, as evaluation does. */
export function applyNumbers(op: BinaryOp, a: number, b: number): number {
  switch (op) {
    case "+": return a + b;
    case "-": return a - b;
    case "*": return a * b;
    case "/": return a / b;
    case "^": return a ** b;
    case "<": return a < b ? 1 : 0;
    case ">": return a > b ? 1 : 0;
    case "<=": return a <= b ? 1 : 0;
    case ">=": return a >= b ? 1 : 0;
    case "==": return a === b ? 1 : 0;
    case "!=": return a !== b ? 1 : 0;
    case "&&": return a !== 0 && b !== 0 ? 1 : 0;
    case "||": return a !== 0 || b !== 0 ? 1 : 0;
  }
}

export function negate(e: Node): Node {
  if (e.t === "num") return num(-e.v);
  if (e.t === "neg") return e.e;
  return { t: "neg", e };
}

/** Builds a ∘ b with the simplifications that keep derivatives small. */
export function binary(op: BinaryOp, a: Node, b: Node): Node {
  if (a.t === "num" && b.t === "num") {
    const v = applyNumbers(op, a.v, b.v);
    if (!Number.isNaN(v)) return num(v);
  }
  switch (op) {
    case "+":
      if (isNum(b, 0)) return a;
      if (isNum(a, 0)) return b;
      break;
    case "-":
      if (isNum(b, 0)) return a;
      if (isNum(a, 0)) return negate(b);
      break;
    case "*":
      if (isNum(a, 0) || isNum(b, 0)) return ZERO;
      if (isNum(a, 1)) return b;
      if (isNum(b, 1)) return a;
      break;
    case "/":
      if (isNum(a, 0)) return ZERO;
      if (isNum(b, 1)) return a;
      break;
    case "^":
      if (isNum(b, 0)) return ONE;
      if (isNum(b, 1)) return a;
      break;
  }
  return { t: "bin", op, a, b };
}

const add = (a: Node, b: Node): Node => binary("+", a, b);
const sub = (a: Node, b: Node): Node => binary("-", a, b);
const mul = (a: Node, b: Node): Node => binary("*", a, b);
const div = (a: Node, b: Node): Node => binary("/", a, b);
const pow = (a: Node, b: Node): Node => binary("^", a, b);
const fn = (name: string, u: Node): Node => call(name, [u]);

/** The derivative of each one-argument function at its argument u. */
const OUTER: Readonly<Record<string, (u: Node) => Node>> = {
  sin: (u) => fn("cos", u),
  cos: (u) => negate(fn("sin", u)),
  tan: (u) => div(ONE, pow(fn("cos", u), num(2))),
  exp: (u) => fn("exp", u),
  ln: (u) => div(ONE, u),
  log: (u) => div(ONE, mul(u, num(Math.LN10))),
  log2: (u) => div(ONE, mul(u, num(Math.LN2))),
  sqrt: (u) => div(ONE, mul(num(2), fn("sqrt", u))),
  cbrt: (u) => div(ONE, mul(num(3), pow(fn("cbrt", u), num(2)))),
  asin: (u) => div(ONE, fn("sqrt", sub(ONE, pow(u, num(2))))),
  acos: (u) => div(num(-1), fn("sqrt", sub(ONE, pow(u, num(2))))),
  atan: (u) => div(ONE, add(ONE, pow(u, num(2)))),
  sinh: (u) => fn("cosh", u),
  cosh: (u) => fn("sinh", u),
  tanh: (u) => sub(ONE, pow(fn("tanh", u), num(2))),
  abs: (u) => fn("sign", u),
  sigmoid: (u) => mul(fn("sigmoid", u), sub(ONE, fn("sigmoid", u))),
  erf: (u) => mul(num(2 / Math.sqrt(Math.PI)), fn("exp", negate(pow(u, num(2))))),
};

/** Whether a called name is one of the figure's functions (which wins over a value of that name). */
export type IsFunction = (name: string) => boolean;

const EVERY_NAME_A_FUNCTION: IsFunction = () => true;

/**
 * k(u) written with a value k rather than a function: evaluation reads it as
 * the product k·u, and so must the derivative. It takes one argument and no
 * apostrophes, and k is neither built in nor one of the figure's functions.
 */
function isValueTimes(n: Node, isFunction: IsFunction): n is Extract<Node, { t: "call" }> {
  return n.t === "call" && n.primes === 0 && n.args.length === 1 && !isTaken(n.name) && !isFunction(n.name);
}

/** Whether the name v occurs in the tree (a comprehension over v hides it in its body). */
export function contains(tree: Node, v: string, isFunction: IsFunction = EVERY_NAME_A_FUNCTION): boolean {
  return new Containment(v, isFunction).test(tree);
}

class Containment {
  private readonly memo = new Map<Node, boolean>();
  constructor(
    private readonly v: string,
    private readonly isFunction: IsFunction,
  ) {}

  test(n: Node): boolean {
    const known = this.memo.get(n);
    if (known !== undefined) return known;
    const r = this.compute(n);
    this.memo.set(n, r);
    return r;
  }

  private compute(n: Node): boolean {
    switch (n.t) {
      case "num": return false;
      case "id": return n.name === this.v;
      case "member": return this.test(n.obj);
      case "list": return n.items.some((i) => this.test(i));
      case "comp": return this.test(n.of) || (n.v !== this.v && this.test(n.body));
      case "index": return this.test(n.obj) || this.test(n.index);
      case "neg": return this.test(n.e);
      case "bin": return this.test(n.a) || this.test(n.b);
      case "call":
        return (n.name === this.v && isValueTimes(n, this.isFunction)) || n.args.some((a) => this.test(a));
    }
  }
}

/**
 * The derivative of the tree in the name v, simplified. Subtrees are shared
 * rather than copied, so the result is a graph whose size grows with each
 * order far more slowly than the tree it stands for.
 *
 * `isFunction` says which called names are the figure's functions; any other
 * name called with one argument is a value times that argument, as in x(k + 1).
 * Without it every called name counts as a function, which has no rule.
 */
export function differentiate(tree: Node, v: string, isFunction: IsFunction = EVERY_NAME_A_FUNCTION): Node {
  // The rules recurse once per level, as compiling does.
  if (treeDepth(tree) > MAX_DERIVATIVE_DEPTH) throw new DerivativeError("the expression nests too deep");
  return new Differentiator(v, isFunction).d(tree);
}

class Differentiator {
  private readonly memo = new Map<Node, Node>();
  private readonly has: Containment;
  /** k(u)^b read as k·u^b, one node per power so that the graph stays shared. */
  private readonly powers = new Map<Node, Node>();

  constructor(
    private readonly v: string,
    private readonly isFunction: IsFunction,
  ) {
    this.has = new Containment(v, isFunction);
  }

  d(n: Node): Node {
    const known = this.memo.get(n);
    if (known !== undefined) return known;
    const r = this.has.test(n) ? this.rule(n) : this.constant(n);
    this.memo.set(n, r);
    return r;
  }

  /** A point display keeps its shape as it stands still: point(0, 0) rather than 0. */
  private constant(n: Node): Node {
    return n.t === "call" && n.name === "point" && n.primes === 0 ? call("point", n.args.map(() => ZERO)) : ZERO;
  }

  /** The rules for a node that contains v. */
  private rule(n: Node): Node {
    switch (n.t) {
      case "num":
        return ZERO;
      case "id":
        return ONE;
      case "member": {
        // A coordinate of a point that moves with v moves with it.
        const dobj = this.d(n.obj);
        return isNum(dobj, 0) ? ZERO : { t: "member", obj: dobj, prop: n.prop };
      }
      case "list":
      case "comp":
      case "index":
        throw new DerivativeError("no derivative rule for a list");
      case "neg":
        return negate(this.d(n.e));
      case "bin":
        if (n.op === "^" && isValueTimes(n.a, this.isFunction)) return this.d(this.valueTimesPower(n, n.a));
        return this.binaryRule(n.op, n.a, n.b);
      case "call":
        return isValueTimes(n, this.isFunction) ? this.valueTimesRule(n) : this.callRule(n);
    }
  }

  /** k(u)^b with k a value means k·(u^b), which is k(u^b) in the same shorthand. */
  private valueTimesPower(n: Node & { t: "bin" }, k: Extract<Node, { t: "call" }>): Node {
    let r = this.powers.get(n);
    if (r === undefined) {
      r = call(k.name, [{ t: "bin", op: "^", a: k.args[0], b: n.b }]);
      this.powers.set(n, r);
    }
    return r;
  }

  /**
   * (k·u)′ is k·u′, kept in the shorthand as k(u′); when k is v itself the
   * product rule adds u.
   */
  private valueTimesRule(n: Extract<Node, { t: "call" }>): Node {
    const u = n.args[0];
    const du = this.d(u);
    const times = isNum(du, 0) ? ZERO : call(n.name, [du]);
    return n.name === this.v ? add(u, times) : times;
  }

  private binaryRule(op: BinaryOp, a: Node, b: Node): Node {
    switch (op) {
      case "+":
        return add(this.d(a), this.d(b));
      case "-":
        return sub(this.d(a), this.d(b));
      case "*":
        return add(mul(this.d(a), b), mul(a, this.d(b)));
      case "/":
        return div(sub(mul(this.d(a), b), mul(a, this.d(b))), pow(b, num(2)));
      case "^": {
        if (!this.has.test(b)) return mul(mul(b, pow(a, sub(b, ONE))), this.d(a));
        if (!this.has.test(a)) return mul(mul(pow(a, b), fn("ln", a)), this.d(b));
        return mul(pow(a, b), add(mul(this.d(b), fn("ln", a)), div(mul(b, this.d(a)), a)));
      }
      default:
        throw new DerivativeError(`no derivative rule for "${op}"`);
    }
  }

  private callRule(n: Extract<Node, { t: "call" }>): Node {
    if (n.name === "point" && n.primes === 0) {
      return call("point", n.args.map((a) => this.d(a)));
    }
    if (n.args.length !== 1 || n.primes > 0) throw new DerivativeError(`no derivative rule for ${n.name}`);
    const u = n.args[0];
    const du = this.d(u);
    if (isNum(du, 0)) return ZERO;
    const outer = Object.hasOwn(OUTER, n.name) ? OUTER[n.name] : undefined;
    if (outer === undefined) throw new DerivativeError(`no derivative rule for ${n.name}`);
    return mul(outer(u), du);
  }
}

/** The number of distinct nodes of a (possibly shared) expression graph: what evaluating it costs. */
export function graphSize(tree: Node): number {
  const seen = new Set<Node>();
  const stack = [tree];
  while (stack.length > 0) {
    const n = stack.pop() as Node;
    if (seen.has(n)) continue;
    seen.add(n);
    switch (n.t) {
      case "member": stack.push(n.obj); break;
      case "list": for (const i of n.items) stack.push(i); break;
      case "comp": stack.push(n.body, n.of); break;
      case "index": stack.push(n.obj, n.index); break;
      case "neg": stack.push(n.e); break;
      case "bin": stack.push(n.a, n.b); break;
      case "call": for (const a of n.args) stack.push(a); break;
    }
  }
  return seen.size;
}
