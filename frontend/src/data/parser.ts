// The expression language of the data panel: tokens, and a recursive-descent
// parser from the loosest operator (∨) to the tightest (postfix ⁻¹, ᵀ and
// methods). Which names are values decides how dotted names are read, so the
// parser is given the names in scope.

import * as Q from "./fraction";
import type { Frac } from "./fraction";
import { FLOAT, INT, NAT, RAT, type Ty, zmod } from "./numbers";
import { wholeFromText } from "./size";
import { DataError } from "./types";

export type Token =
  | { k: "num"; text: string }
  | { k: "name"; text: string }
  | { k: "op"; text: string };

// Longer operators first, so that "<=" is not read as "<" then "=".
const OPERATORS = [
  "⁻¹", "≠", "≤", "≥", "∧", "∨", "¬", "<=", ">=", "!=", "&&", "||",
  "+", "-", "*", "/", "^", "(", ")", ",", ".", "=", "<", ">", ":", "ᵀ", "%", "•",
];

const TRANSPOSE_MARK = "ᵀ";

function isNameStart(ch: string): boolean {
  return ch !== TRANSPOSE_MARK && (ch === "_" || /\p{L}/u.test(ch));
}

function isNameChar(ch: string): boolean {
  return isNameStart(ch) || /[0-9']/.test(ch);
}

export function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  const chars = [...text];
  let i = 0;
  while (i < chars.length) {
    const ch = chars[i];
    if (/\s/u.test(ch)) {
      i++;
      continue;
    }
    if (/[0-9]/.test(ch)) {
      let j = i;
      while (j < chars.length && /[0-9]/.test(chars[j])) j++;
      if (chars[j] === "." && /[0-9]/.test(chars[j + 1] ?? "")) {
        j++;
        while (j < chars.length && /[0-9]/.test(chars[j])) j++;
      }
      tokens.push({ k: "num", text: chars.slice(i, j).join("") });
      i = j;
      continue;
    }
    if (isNameStart(ch)) {
      let j = i + 1;
      while (j < chars.length && isNameChar(chars[j])) j++;
      tokens.push({ k: "name", text: chars.slice(i, j).join("") });
      i = j;
      continue;
    }
    const rest = chars.slice(i, i + 2).join("");
    const op = OPERATORS.find((o) => rest.startsWith(o));
    if (op === undefined) throw new DataError(`unexpected "${ch}"`, "syntax");
    tokens.push({ k: "op", text: op });
    i += [...op].length;
  }
  return tokens;
}

export type UnaryFn =
  | "det" | "transpose" | "trace" | "inv" | "sign" | "orderOf" | "star" | "norm" | "length"
  | "Prime" | "primeFactorsList" | "totient" | "factorial" | "fib" | "sum" | "prod" | "reverse";
export type BinaryFn = "gcd" | "lcm";

const UNARY: readonly UnaryFn[] = [
  "det", "transpose", "trace", "inv", "sign", "orderOf", "star", "norm", "length",
  "Prime", "primeFactorsList", "totient", "factorial", "fib", "sum", "prod", "reverse",
];
const BINARY: readonly BinaryFn[] = ["gcd", "lcm"];

/** Lean's names for the functions, accepted as aliases. */
const ALIASES: Readonly<Record<string, UnaryFn | BinaryFn>> = {
  "Matrix.det": "det",
  "Matrix.transpose": "transpose",
  "Matrix.trace": "trace",
  "Equiv.Perm.sign": "sign",
  normSq: "norm",
  "Zsqrtd.norm": "norm",
  conj: "star",
  "Nat.Prime": "Prime",
  "Nat.primeFactorsList": "primeFactorsList",
  "Nat.totient": "totient",
  "Nat.factorial": "factorial",
  "Nat.fib": "fib",
  "List.sum": "sum",
  "List.prod": "prod",
  "List.reverse": "reverse",
  "List.length": "length",
  "Nat.gcd": "gcd",
  "Nat.lcm": "lcm",
};

export function functionNamed(name: string): UnaryFn | BinaryFn | undefined {
  const fn = ALIASES[name] ?? name;
  return (UNARY as readonly string[]).includes(fn) || (BINARY as readonly string[]).includes(fn)
    ? (fn as UnaryFn | BinaryFn)
    : undefined;
}

function isUnary(fn: UnaryFn | BinaryFn): fn is UnaryFn {
  return (UNARY as readonly string[]).includes(fn);
}

export type CmpOp = "=" | "≠" | "<" | "≤" | ">" | "≥";

export type Node =
  | { k: "num"; q: Frac; dot: boolean; text: string }
  | { k: "var"; name: string }
  | { k: "bool"; b: boolean }
  | { k: "ascribe"; e: Node; ty: Ty }
  | { k: "neg"; e: Node }
  | { k: "not"; e: Node }
  | { k: "bin"; op: "+" | "-" | "*" | "/" | "%"; l: Node; r: Node }
  | { k: "pow"; l: Node; r: Node }
  | { k: "cmp"; op: CmpOp; text: string; l: Node; r: Node }
  | { k: "and" | "or"; l: Node; r: Node }
  | { k: "call1"; fn: UnaryFn; e: Node }
  | { k: "call2"; fn: BinaryFn; a: Node; b: Node };

const CMP: Readonly<Record<string, CmpOp>> = {
  "=": "=", "≠": "≠", "!=": "≠", "<": "<", "≤": "≤", "<=": "≤", ">": ">", "≥": "≥", ">=": "≥",
};

function syntax(message: string): DataError {
  return new DataError(message, "syntax");
}

/**
 * How deep brackets, prefix and postfix operators, powers and function
 * applications may nest. The parser and the evaluator recurse once per level
 * (the parser through some ten calls), and engines end their stacks after a
 * few thousand frames: at this depth the deepest expressions still compute
 * with 40% of Node's default stack. Long chains such as 1 + 2 + … + n are
 * not nesting: the evaluator walks them in a loop.
 */
export const NESTING_LIMIT = 200;
const TOO_DEEP = `expressions nested more than ${NESTING_LIMIT} deep are not computed here`;

/** The operands a chain of left-grouping operators is walked along. */
export function isChain(node: Node): node is Extract<Node, { k: "bin" | "and" | "or" }> {
  return node.k === "bin" || node.k === "and" || node.k === "or";
}

class Parser {
  private pos = 0;
  /** Recursions of the parser still open. */
  private open = 0;
  /** How deep the evaluator will recurse below each node built. */
  private readonly depths = new WeakMap<Node, number>();
  constructor(
    private readonly tokens: Token[],
    private readonly isValue: (name: string) => boolean,
  ) {}

  private peek(offset = 0): Token | undefined {
    return this.tokens[this.pos + offset];
  }

  private isOp(...ops: string[]): boolean {
    const t = this.peek();
    return t !== undefined && t.k === "op" && ops.includes(t.text);
  }

  private take(): Token {
    const t = this.peek();
    if (t === undefined) throw syntax("the expression ends too early");
    this.pos++;
    return t;
  }

  private depth(node: Node): number {
    return this.depths.get(node) ?? 0;
  }

  /** The node, refused when the evaluator would recurse too deep below it. */
  private built<T extends Node>(node: T): T {
    let d: number;
    if (isChain(node)) {
      // A chain's left operand is walked, not recursed into.
      const left = isChain(node.l) ? this.depth(node.l) : this.depth(node.l) + 1;
      d = Math.max(left, this.depth(node.r) + 1);
    } else {
      const children: Node[] =
        node.k === "ascribe" || node.k === "neg" || node.k === "not" || node.k === "call1"
          ? [node.e]
          : node.k === "pow" || node.k === "cmp"
            ? [node.l, node.r]
            : node.k === "call2"
              ? [node.a, node.b]
              : [];
      d = 1 + Math.max(0, ...children.map((c) => this.depth(c)));
    }
    if (d > NESTING_LIMIT) throw new DataError(TOO_DEEP);
    this.depths.set(node, d);
    return node;
  }

  /** One more level of the parser's own recursion. */
  private nested<T>(parse: () => T): T {
    if (++this.open > NESTING_LIMIT) throw new DataError(TOO_DEEP);
    const result = parse();
    this.open--;
    return result;
  }

  private expect(op: string): void {
    const t = this.peek();
    if (t === undefined) throw syntax(`expected "${op}" at the end`);
    if (t.k !== "op" || t.text !== op) throw syntax(`expected "${op}" before "${t.text}"`);
    this.pos++;
  }

  parseAll(): Node {
    const node = this.parseOr();
    const t = this.peek();
    if (t !== undefined) throw syntax(`unexpected "${t.text}"`);
    return node;
  }

  private parseOr(): Node {
    let l = this.parseAnd();
    while (this.isOp("∨", "||")) {
      this.pos++;
      l = this.built({ k: "or", l, r: this.parseAnd() });
    }
    return l;
  }

  private parseAnd(): Node {
    let l = this.parseNot();
    while (this.isOp("∧", "&&")) {
      this.pos++;
      l = this.built({ k: "and", l, r: this.parseNot() });
    }
    return l;
  }

  private parseNot(): Node {
    if (this.isOp("¬")) {
      this.pos++;
      return this.built({ k: "not", e: this.nested(() => this.parseNot()) });
    }
    return this.parseComparison();
  }

  private parseComparison(): Node {
    const l = this.parseSum();
    const t = this.peek();
    if (t !== undefined && t.k === "op" && t.text in CMP) {
      this.pos++;
      return this.built({ k: "cmp", op: CMP[t.text], text: t.text, l, r: this.parseSum() });
    }
    return l;
  }

  private parseSum(): Node {
    let l = this.parseProduct();
    while (this.isOp("+", "-")) {
      const op = this.take().text as "+" | "-";
      l = this.built({ k: "bin", op, l, r: this.parseProduct() });
    }
    return l;
  }

  private parseProduct(): Node {
    let l = this.parseUnary();
    while (this.isOp("*", "/", "%", "•")) {
      const text = this.take().text;
      const op = text === "•" ? "*" : (text as "*" | "/" | "%");
      l = this.built({ k: "bin", op, l, r: this.parseUnary() });
    }
    return l;
  }

  private parseUnary(): Node {
    if (this.isOp("-")) {
      this.pos++;
      return this.built({ k: "neg", e: this.nested(() => this.parseUnary()) });
    }
    return this.parsePower();
  }

  private parsePower(): Node {
    const base = this.parsePostfix();
    if (this.isOp("^")) {
      this.pos++;
      return this.built({ k: "pow", l: base, r: this.nested(() => this.parseUnary()) });
    }
    return base;
  }

  private parsePostfix(): Node {
    let e = this.parsePrimary();
    for (;;) {
      if (this.isOp("⁻¹")) {
        this.pos++;
        e = this.built({ k: "call1", fn: "inv", e });
      } else if (this.isOp(TRANSPOSE_MARK)) {
        this.pos++;
        e = this.built({ k: "call1", fn: "transpose", e });
      } else if (this.isOp(".") && this.peek(1)?.k === "name") {
        this.pos++;
        const name = this.take().text;
        const fn = functionNamed(name);
        if (fn === undefined || !isUnary(fn)) throw new DataError(`.${name} is not computed here`, "unknown");
        e = this.built({ k: "call1", fn, e });
      } else {
        return e;
      }
    }
  }

  private parsePrimary(): Node {
    const t = this.take();
    if (t.k === "num") {
      const dot = t.text.includes(".");
      return { k: "num", q: Q.parseDecimal(t.text)!, dot, text: t.text };
    }
    if (t.k === "op") {
      if (t.text !== "(") throw syntax(`unexpected "${t.text}"`);
      return this.nested(() => {
        const e = this.parseOr();
        if (this.isOp(":")) {
          this.pos++;
          const ty = this.parseType();
          this.expect(")");
          return this.built({ k: "ascribe", e, ty });
        }
        this.expect(")");
        return e;
      });
    }
    let name = t.text;
    while (!this.isValue(name) && this.isOp(".") && this.peek(1)?.k === "name") {
      name = `${name}.${this.peek(1)!.text}`;
      this.pos += 2;
    }
    if (this.isValue(name)) return { k: "var", name };
    const fn = functionNamed(name);
    if (fn !== undefined) {
      return this.nested(() => {
        if (isUnary(fn)) return this.built({ k: "call1", fn, e: this.parsePostfix() });
        const a = this.parsePostfix();
        return this.built({ k: "call2", fn, a, b: this.parsePostfix() });
      });
    }
    if (name === "true" || name === "True") return { k: "bool", b: true };
    if (name === "false" || name === "False") return { k: "bool", b: false };
    throw new DataError(`${name} is not a value here`, "unknown");
  }

  private parseType(): Ty {
    const t = this.peek();
    if (t === undefined) throw syntax("the expression ends too early");
    if (t.k === "name") {
      const simple: Record<string, Ty> = {
        "ℕ": NAT, Nat: NAT, "ℤ": INT, Int: INT, "ℚ": RAT, Rat: RAT, Float: FLOAT,
      };
      if (t.text in simple) {
        this.pos++;
        return simple[t.text];
      }
      const n = this.peek(1);
      if (t.text === "ZMod" && n?.k === "num" && !n.text.includes(".")) {
        this.pos += 2;
        const modulus = wholeFromText(n.text);
        if (modulus === 0n) throw new DataError("ZMod 0 is ℤ itself; use ℤ");
        return zmod(modulus);
      }
    }
    if (t.k === "op" && t.text === ")") throw syntax(`unexpected ")"`);
    const words: string[] = [];
    let depth = 0;
    for (let u = this.peek(); u !== undefined; u = this.peek()) {
      if (u.k === "op" && u.text === ")" && depth === 0) break;
      if (u.k === "op" && u.text === "(") depth++;
      if (u.k === "op" && u.text === ")") depth--;
      words.push(u.text);
      this.pos++;
    }
    throw new DataError(`the type ${words.join(" ")} is not known here`, "unknown");
  }
}

/** The expression's tree, or a DataError. */
export function parseExpression(text: string, isValue: (name: string) => boolean): Node {
  return new Parser(tokenize(text), isValue).parseAll();
}
