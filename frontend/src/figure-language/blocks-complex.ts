/**
 * Complex expressions in z, such as "(z - 1) / (z^2 + 1)": read, evaluated
 * in complex arithmetic, differentiated exactly, and written out as the real
 * and imaginary parts a figure can plot. Newton basins and domain colouring
 * are made from them.
 */
import { FigureError } from "./errors";

export type ComplexFunctionName =
  | "exp" | "log" | "sin" | "cos" | "tan" | "sinh" | "cosh" | "tanh" | "sqrt" | "conj" | "re" | "im" | "abs";

export type ComplexNode =
  | { readonly t: "num"; readonly re: number; readonly im: number }
  | { readonly t: "z" }
  | { readonly t: "neg"; readonly e: ComplexNode }
  | { readonly t: "bin"; readonly op: "+" | "-" | "*" | "/" | "^"; readonly a: ComplexNode; readonly b: ComplexNode }
  | { readonly t: "call"; readonly name: ComplexFunctionName; readonly e: ComplexNode };

const FUNCTIONS: readonly ComplexFunctionName[] = [
  "exp", "log", "sin", "cos", "tan", "sinh", "cosh", "tanh", "sqrt", "conj", "re", "im", "abs",
];
const NOT_DIFFERENTIABLE = new Set<ComplexFunctionName>(["conj", "re", "im", "abs"]);

/** Brackets and operators nest at most this deep, so that reading and evaluating never run out of stack. */
export const COMPLEX_MAX_NESTING = 200;

// ---------------------------------------------------------------------------
// Reading

interface Token {
  readonly kind: "num" | "name" | "op" | "end";
  readonly text: string;
}

function tokens(text: string, fail: (message: string) => never): Token[] {
  const out: Token[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (/\s/.test(c)) {
      i++;
    } else if (/[0-9.]/.test(c)) {
      let j = i;
      while (j < text.length && /[0-9.]/.test(text[j])) j++;
      if ((text[j] === "e" || text[j] === "E") && /^[eE][+-]?[0-9]/.test(text.slice(j, j + 3))) {
        j++;
        if (text[j] === "+" || text[j] === "-") j++;
        while (j < text.length && /[0-9]/.test(text[j])) j++;
      }
      const word = text.slice(i, j);
      if (!/^(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(word)) fail(`"${word}" is not a number`);
      out.push({ kind: "num", text: word });
      i = j;
    } else if (/[A-Za-z]/.test(c)) {
      let j = i;
      while (j < text.length && /[A-Za-z]/.test(text[j])) j++;
      out.push({ kind: "name", text: text.slice(i, j) });
      i = j;
    } else {
      out.push({ kind: "op", text: c });
      i++;
    }
  }
  out.push({ kind: "end", text: "" });
  return out;
}

/** Reads a complex expression; a mistake is a FigureError ending " in the complex expression "{text}"". */
export function parseComplex(text: string): ComplexNode {
  const fail = (message: string): never => {
    throw new FigureError(`${message} in the complex expression "${text}"`);
  };
  const toks = tokens(text, fail);
  let at = 0;
  let depth = 0;
  const peek = () => toks[at];
  const unexpected = (t: Token): never => (t.kind === "end" ? fail("Unexpected end") : fail(`Unexpected "${t.text}"`));
  const deeper = () => {
    if (++depth > COMPLEX_MAX_NESTING) {
      fail(`Brackets and operators nest more than ${COMPLEX_MAX_NESTING} deep`);
    }
  };
  const startsAtom = (t: Token) => t.kind === "num" || t.kind === "name" || (t.kind === "op" && t.text === "(");

  const sum = (): ComplexNode => {
    let left = product();
    while (peek().kind === "op" && (peek().text === "+" || peek().text === "-")) {
      const op = toks[at++].text as "+" | "-";
      left = { t: "bin", op, a: left, b: product() };
    }
    return left;
  };
  const product = (): ComplexNode => {
    let left = unary();
    for (;;) {
      const t = peek();
      if (t.kind === "op" && (t.text === "*" || t.text === "/")) {
        at++;
        left = { t: "bin", op: t.text, a: left, b: unary() };
      } else if (startsAtom(t)) {
        // Juxtaposition multiplies: 2z, 3 i, (z + 1)(z - 1).
        left = { t: "bin", op: "*", a: left, b: power() };
      } else {
        return left;
      }
    }
  };
  const unary = (): ComplexNode => {
    const t = peek();
    if (t.kind === "op" && (t.text === "-" || t.text === "+")) {
      at++;
      deeper();
      const e = unary();
      depth--;
      return t.text === "-" ? { t: "neg", e } : e;
    }
    return power();
  };
  const power = (): ComplexNode => {
    const base = atom();
    if (peek().kind === "op" && peek().text === "^") {
      at++;
      deeper();
      const exponent = unary();
      depth--;
      return { t: "bin", op: "^", a: base, b: exponent };
    }
    return base;
  };
  const bracketed = (): ComplexNode => {
    deeper();
    const inner = sum();
    depth--;
    if (!(peek().kind === "op" && peek().text === ")")) {
      if (peek().kind === "end") fail("A bracket is not closed");
      unexpected(peek());
    }
    at++;
    return inner;
  };
  const atom = (): ComplexNode => {
    const t = toks[at++];
    if (t.kind === "num") return { t: "num", re: Number(t.text), im: 0 };
    if (t.kind === "name") {
      const name = t.text;
      if (name === "z") return { t: "z" };
      if (name === "i") return { t: "num", re: 0, im: 1 };
      if (name === "pi") return { t: "num", re: Math.PI, im: 0 };
      if (name === "e") return { t: "num", re: Math.E, im: 0 };
      const fn = name === "ln" ? "log" : name;
      if ((FUNCTIONS as readonly string[]).includes(fn)) {
        if (!(peek().kind === "op" && peek().text === "(")) fail(`${name} needs brackets, as in ${name}(z)`);
        at++;
        return { t: "call", name: fn as ComplexFunctionName, e: bracketed() };
      }
      fail(`"${name}" is not z, i, a number or one of exp, log, ln, sin, cos, tan, sinh, cosh, tanh, sqrt, conj, re, im, abs`);
    }
    if (t.kind === "op" && t.text === "(") return bracketed();
    return unexpected(t);
  };

  const tree = sum();
  if (peek().kind !== "end") unexpected(peek());
  return tree;
}

// ---------------------------------------------------------------------------
// Evaluation

/** A complex function compiled once: writes f(z) into `out` as [re, im]. */
export type ComplexFunction = (re: number, im: number, out: Float64Array) => void;

/**
 * Compiles the tree into a list of instructions over two register arrays,
 * so that evaluating it on a grid of many thousand cells allocates nothing.
 */
export function complexFunction(tree: ComplexNode): ComplexFunction {
  type Step = { op: string; to: number; a: number; b: number; re?: number; im?: number; k?: number };
  const steps: Step[] = [];
  const emit = (n: ComplexNode): number => {
    const to = steps.length;
    switch (n.t) {
      case "num":
        steps.push({ op: "num", to, a: -1, b: -1, re: n.re, im: n.im });
        return to;
      case "z":
        steps.push({ op: "z", to, a: -1, b: -1 });
        return to;
      case "neg": {
        const a = emit(n.e);
        steps.push({ op: "neg", to: steps.length, a, b: -1 });
        return steps.length - 1;
      }
      case "call": {
        const a = emit(n.e);
        steps.push({ op: n.name, to: steps.length, a, b: -1 });
        return steps.length - 1;
      }
      case "bin": {
        const a = emit(n.a);
        if (n.op === "^" && n.b.t === "num" && n.b.im === 0 && Number.isInteger(n.b.re) && Math.abs(n.b.re) <= 64) {
          steps.push({ op: "ipow", to: steps.length, a, b: -1, k: n.b.re });
          return steps.length - 1;
        }
        const b = emit(n.b);
        steps.push({ op: n.op, to: steps.length, a, b });
        return steps.length - 1;
      }
    }
  };
  emit(tree);
  // The program as parallel arrays of numbers: the loop below switches on small integers.
  const count = steps.length;
  const code = Int32Array.from(steps, (s) => OP_CODES.indexOf(s.op));
  const A = Int32Array.from(steps, (s) => s.a);
  const B = Int32Array.from(steps, (s) => s.b);
  const K = Float64Array.from(steps, (s) => s.k ?? 0);
  const NR = Float64Array.from(steps, (s) => s.re ?? 0);
  const NI = Float64Array.from(steps, (s) => s.im ?? 0);
  const R = new Float64Array(count);
  const I = new Float64Array(count);
  const w = new Float64Array(2);
  return (zr, zi, out) => {
    for (let q = 0; q < count; q++) {
      const a = A[q];
      const b = B[q];
      const ar = a >= 0 ? R[a] : 0;
      const ai = a >= 0 ? I[a] : 0;
      switch (code[q]) {
        case 0: // a number
          R[q] = NR[q];
          I[q] = NI[q];
          continue;
        case 1: // z
          R[q] = zr;
          I[q] = zi;
          continue;
        case 2: // 0 - a, not -a: a minus sign never makes a signed zero, so log(-1) is iπ, not -iπ.
          R[q] = 0 - ar;
          I[q] = 0 - ai;
          continue;
        case 3:
          R[q] = ar + R[b];
          I[q] = ai + I[b];
          continue;
        case 4:
          R[q] = ar - R[b];
          I[q] = ai - I[b];
          continue;
        case 5: {
          const br = R[b];
          const bi = I[b];
          R[q] = ar * br - ai * bi;
          I[q] = ar * bi + ai * br;
          continue;
        }
        case 6:
          divide(ar, ai, R[b], I[b], w);
          break;
        case 7:
          integerPower(ar, ai, K[q], w);
          break;
        case 8:
          generalPower(ar, ai, R[b], I[b], w);
          break;
        default:
          callFunction(OP_CODES[code[q]] as ComplexFunctionName, ar, ai, w);
      }
      R[q] = w[0];
      I[q] = w[1];
    }
    out[0] = R[count - 1];
    out[1] = I[count - 1];
  };
}

const OP_CODES: readonly string[] = ["num", "z", "neg", "+", "-", "*", "/", "ipow", "^", ...FUNCTIONS];

function divide(ar: number, ai: number, br: number, bi: number, w: Float64Array): void {
  const d = br * br + bi * bi;
  w[0] = (ar * br + ai * bi) / d;
  w[1] = (ai * br - ar * bi) / d;
}

/** a^k for a whole k with |k| ≤ 64, by repeated multiplication (division for k < 0). */
function integerPower(ar: number, ai: number, k: number, w: Float64Array): void {
  let pr = 1;
  let pi = 0;
  for (let n = 0; n < Math.abs(k); n++) {
    const r = pr * ar - pi * ai;
    pi = pr * ai + pi * ar;
    pr = r;
  }
  if (k < 0) divide(1, 0, pr, pi, w);
  else {
    w[0] = pr;
    w[1] = pi;
  }
}

/** a^b = exp(b·log a), with 0^b = 0. */
function generalPower(ar: number, ai: number, br: number, bi: number, w: Float64Array): void {
  if (bi === 0 && Number.isInteger(br) && Math.abs(br) <= 64) return integerPower(ar, ai, br, w);
  if (ar === 0 && ai === 0) {
    w[0] = 0;
    w[1] = 0;
    return;
  }
  const lr = Math.log(Math.hypot(ar, ai));
  const li = Math.atan2(ai, ar);
  const er = br * lr - bi * li;
  const ei = br * li + bi * lr;
  const m = Math.exp(er);
  w[0] = m * Math.cos(ei);
  w[1] = m * Math.sin(ei);
}

function callFunction(name: ComplexFunctionName, x: number, y: number, w: Float64Array): void {
  switch (name) {
    case "exp": {
      const m = Math.exp(x);
      w[0] = m * Math.cos(y);
      w[1] = m * Math.sin(y);
      return;
    }
    case "log":
      w[0] = Math.log(Math.hypot(x, y));
      w[1] = Math.atan2(y, x);
      return;
    case "sqrt": {
      if (x === 0 && y === 0) {
        w[0] = 0;
        w[1] = 0;
        return;
      }
      const t = Math.sqrt((Math.hypot(x, y) + Math.abs(x)) / 2);
      if (x >= 0) {
        w[0] = t;
        w[1] = y / (2 * t);
      } else {
        w[0] = Math.abs(y) / (2 * t);
        w[1] = y < 0 ? -t : t;
      }
      return;
    }
    case "sin":
      w[0] = Math.sin(x) * Math.cosh(y);
      w[1] = Math.cos(x) * Math.sinh(y);
      return;
    case "cos":
      w[0] = Math.cos(x) * Math.cosh(y);
      w[1] = -Math.sin(x) * Math.sinh(y);
      return;
    case "tan":
      divide(Math.sin(x) * Math.cosh(y), Math.cos(x) * Math.sinh(y), Math.cos(x) * Math.cosh(y), -Math.sin(x) * Math.sinh(y), w);
      return;
    case "sinh":
      w[0] = Math.sinh(x) * Math.cos(y);
      w[1] = Math.cosh(x) * Math.sin(y);
      return;
    case "cosh":
      w[0] = Math.cosh(x) * Math.cos(y);
      w[1] = Math.sinh(x) * Math.sin(y);
      return;
    case "tanh":
      divide(Math.sinh(x) * Math.cos(y), Math.cosh(x) * Math.sin(y), Math.cosh(x) * Math.cos(y), Math.sinh(x) * Math.sin(y), w);
      return;
    case "conj":
      w[0] = x;
      w[1] = -y;
      return;
    case "re":
      w[0] = x;
      w[1] = 0;
      return;
    case "im":
      w[0] = y;
      w[1] = 0;
      return;
    case "abs":
      w[0] = Math.hypot(x, y);
      w[1] = 0;
      return;
  }
}

/** f(z) as a pair, for a single value (tests and one-off uses). */
export function evaluateComplex(tree: ComplexNode, re: number, im: number): [number, number] {
  const out = new Float64Array(2);
  complexFunction(tree)(re, im, out);
  return [out[0], out[1]];
}

// ---------------------------------------------------------------------------
// Exact derivative

const num = (re: number, im = 0): ComplexNode => ({ t: "num", re, im });
const isNum = (n: ComplexNode, re: number) => n.t === "num" && n.re === re && n.im === 0;

function hasZ(n: ComplexNode): boolean {
  switch (n.t) {
    case "num":
      return false;
    case "z":
      return true;
    case "neg":
    case "call":
      return hasZ(n.e);
    case "bin":
      return hasZ(n.a) || hasZ(n.b);
  }
}

function add(a: ComplexNode, b: ComplexNode): ComplexNode {
  if (isNum(a, 0)) return b;
  if (isNum(b, 0)) return a;
  return { t: "bin", op: "+", a, b };
}
function sub(a: ComplexNode, b: ComplexNode): ComplexNode {
  if (isNum(b, 0)) return a;
  if (isNum(a, 0)) return neg(b);
  return { t: "bin", op: "-", a, b };
}
function mul(a: ComplexNode, b: ComplexNode): ComplexNode {
  if (isNum(a, 0) || isNum(b, 0)) return num(0);
  if (isNum(a, 1)) return b;
  if (isNum(b, 1)) return a;
  return { t: "bin", op: "*", a, b };
}
function div(a: ComplexNode, b: ComplexNode): ComplexNode {
  if (isNum(a, 0)) return num(0);
  if (isNum(b, 1)) return a;
  return { t: "bin", op: "/", a, b };
}
function neg(e: ComplexNode): ComplexNode {
  if (e.t === "num") return num(0 - e.re, 0 - e.im);
  return { t: "neg", e };
}
const call = (name: ComplexFunctionName, e: ComplexNode): ComplexNode => ({ t: "call", name, e });
const pow = (a: ComplexNode, b: ComplexNode): ComplexNode => (isNum(b, 1) ? a : { t: "bin", op: "^", a, b });

/**
 * The exact derivative in z. conj, re, im and abs of something that depends
 * on z have none: "{name}(…) is not complex-differentiable, so it has no derivative here".
 */
export function complexDerivative(n: ComplexNode): ComplexNode {
  if (!hasZ(n)) return num(0);
  switch (n.t) {
    case "num":
      return num(0);
    case "z":
      return num(1);
    case "neg":
      return neg(complexDerivative(n.e));
    case "bin": {
      const da = complexDerivative(n.a);
      switch (n.op) {
        case "+":
          return add(da, complexDerivative(n.b));
        case "-":
          return sub(da, complexDerivative(n.b));
        case "*":
          return add(mul(da, n.b), mul(n.a, complexDerivative(n.b)));
        case "/":
          return div(sub(mul(da, n.b), mul(n.a, complexDerivative(n.b))), pow(n.b, num(2)));
        case "^": {
          if (!hasZ(n.b)) {
            const lower = n.b.t === "num" ? num(n.b.re - 1, n.b.im) : sub(n.b, num(1));
            return mul(mul(n.b, pow(n.a, lower)), da);
          }
          const db = complexDerivative(n.b);
          return mul(n, add(mul(db, call("log", n.a)), div(mul(n.b, da), n.a)));
        }
      }
      break;
    }
    case "call": {
      if (NOT_DIFFERENTIABLE.has(n.name)) {
        throw new FigureError(`${n.name}(…) is not complex-differentiable, so it has no derivative here`);
      }
      const u = n.e;
      const du = complexDerivative(u);
      switch (n.name) {
        case "exp":
          return mul(n, du);
        case "log":
          return div(du, u);
        case "sin":
          return mul(call("cos", u), du);
        case "cos":
          return mul(neg(call("sin", u)), du);
        case "tan":
          return div(du, pow(call("cos", u), num(2)));
        case "sinh":
          return mul(call("cosh", u), du);
        case "cosh":
          return mul(call("sinh", u), du);
        case "tanh":
          return div(du, pow(call("cosh", u), num(2)));
        case "sqrt":
          return div(du, mul(num(2), n));
      }
    }
  }
  throw new FigureError("no derivative here");
}

// ---------------------------------------------------------------------------
// Translation into figure text

/** A number as figure text: an integer, or 15 significant digits; negative numbers in brackets. */
function numberText(v: number): string {
  const text = Number.isInteger(v) ? String(v) : String(Number(v.toPrecision(15)));
  return v < 0 ? `(${text})` : text;
}

/**
 * Real function definitions in x and y for the real and imaginary parts:
 * "{prefix}r(x, y) = …" and "{prefix}i(x, y) = …" for the whole expression,
 * "{prefix}{k}r(x, y) = …" and "{prefix}{k}i(x, y) = …" for each node
 * inside it, so that shared parts are computed by name.
 */
export function complexToFigure(tree: ComplexNode, prefix: string): string[] {
  const lines: string[] = [];
  let count = 0;
  const parts = (n: ComplexNode, root: boolean): [string, string] => {
    switch (n.t) {
      case "num":
        return [numberText(n.re), numberText(n.im)];
      case "z":
        return ["x", "y"];
      default: {
        const [re, im] = formulas(n);
        const name = root ? prefix : `${prefix}${++count}`;
        lines.push(`${name}r(x, y) = ${re}`, `${name}i(x, y) = ${im}`);
        return [`${name}r(x, y)`, `${name}i(x, y)`];
      }
    }
  };
  const formulas = (n: ComplexNode): [string, string] => {
    if (n.t === "neg") {
      const [a, b] = parts(n.e, false);
      return [`-(${a})`, `-(${b})`];
    }
    if (n.t === "call") {
      const [x, y] = parts(n.e, false);
      const r2 = `(${x}^2 + ${y}^2)`;
      switch (n.name) {
        case "exp":
          return [`exp(${x})*cos(${y})`, `exp(${x})*sin(${y})`];
        case "log":
          return [`0.5*ln${r2}`, `atan2(${y}, ${x})`];
        case "sqrt":
          return [`${r2}^0.25*cos(atan2(${y}, ${x})/2)`, `${r2}^0.25*sin(atan2(${y}, ${x})/2)`];
        case "sin":
          return [`sin(${x})*cosh(${y})`, `cos(${x})*sinh(${y})`];
        case "cos":
          return [`cos(${x})*cosh(${y})`, `-(sin(${x})*sinh(${y}))`];
        case "sinh":
          return [`sinh(${x})*cos(${y})`, `cosh(${x})*sin(${y})`];
        case "cosh":
          return [`cosh(${x})*cos(${y})`, `sinh(${x})*sin(${y})`];
        case "tan": {
          // tan = sin/cos: cos(2x) + cosh(2y) is the squared size of cos, doubled.
          const d = `(cos(2*${x}) + cosh(2*${y}))`;
          return [`sin(2*${x})/${d}`, `sinh(2*${y})/${d}`];
        }
        case "tanh": {
          const d = `(cosh(2*${x}) + cos(2*${y}))`;
          return [`sinh(2*${x})/${d}`, `sin(2*${y})/${d}`];
        }
        case "conj":
          return [x, `-(${y})`];
        case "re":
          return [x, "0"];
        case "im":
          return [y, "0"];
        case "abs":
          return [`${r2}^0.5`, "0"];
      }
    }
    if (n.t !== "bin") throw new FigureError("no translation here");
    const [ar, ai] = parts(n.a, false);
    if (n.op === "^" && n.b.t === "num") {
      // A real or complex number as exponent: polar form with real powers.
      const r2 = `(${ar}^2 + ${ai}^2)`;
      const th = `atan2(${ai}, ${ar})`;
      if (n.b.im === 0) {
        const b = numberText(n.b.re);
        return [`${r2}^(${b}/2)*cos(${b}*${th})`, `${r2}^(${b}/2)*sin(${b}*${th})`];
      }
    }
    const [br, bi] = parts(n.b, false);
    switch (n.op) {
      case "+":
        return [`${ar} + ${br}`, `${ai} + ${bi}`];
      case "-":
        return [`${ar} - (${br})`, `${ai} - (${bi})`];
      case "*":
        return [`(${ar})*(${br}) - (${ai})*(${bi})`, `(${ar})*(${bi}) + (${ai})*(${br})`];
      case "/": {
        const d = `((${br})^2 + (${bi})^2)`;
        return [`((${ar})*(${br}) + (${ai})*(${bi}))/${d}`, `((${ai})*(${br}) - (${ar})*(${bi}))/${d}`];
      }
      case "^": {
        const l = `0.5*ln((${ar})^2 + (${ai})^2)`;
        const th = `atan2(${ai}, ${ar})`;
        const e = `exp((${br})*${l} - (${bi})*${th})`;
        const arg = `(${br})*${th} + (${bi})*${l}`;
        return [`${e}*cos(${arg})`, `${e}*sin(${arg})`];
      }
    }
  };
  const [re, im] = parts(tree, true);
  if (tree.t === "num" || tree.t === "z") lines.push(`${prefix}r(x, y) = ${re}`, `${prefix}i(x, y) = ${im}`);
  return lines;
}
