import { FigureError } from "./errors";
import { Scanner, type Token } from "./lexer";
import { MAX_NESTING, nestingError } from "./nesting";
import type { BinaryOp, Coordinate, Node } from "./tree";

/** Binding levels of the infix operators; juxtaposition shares the level of "*". */
const LEVELS: ReadonlyMap<string, number> = new Map([
  ["||", 1],
  ["&&", 2],
  ["<", 3], [">", 3], ["<=", 3], [">=", 3], ["==", 3], ["!=", 3],
  ["+", 4], ["-", 4],
  ["*", 5], ["/", 5],
  ["^", 7],
]);
const PRODUCT_LEVEL = 5;
const UNARY_LEVEL = 6;

/**
 * The longest expression text read: a megabyte, far beyond a written formula,
 * and above the longest point lists the library's scenarios write out (a
 * pendulum's path in tiny numbers reaches a third of it). A longer text is
 * refused before it is read; nesting is refused while it is scanned.
 */
export const MAX_EXPRESSION_LENGTH = 1_000_000;

/** Parses one expression into its tree; a mistake raises a FigureError that quotes the text. */
export function parseExpression(text: string): Node {
  if (text.length > MAX_EXPRESSION_LENGTH) {
    throw new FigureError(
      `An expression holds at most ${MAX_EXPRESSION_LENGTH} characters and this one has ${text.length}; define parts of it separately`,
    );
  }
  return new Parser(text).parseWhole();
}

/** How many texts `readExpression` remembers before it starts afresh. */
const READ_TREES_KEPT = 4096;
const readTrees = new Map<string, Node | FigureError>();

/**
 * The tree of an expression for passes that only read it (the parser's
 * checks, the names pass), remembered by its text: a figure edited line by
 * line is read again mostly from what it read before. The tree is shared, so
 * nothing may keep it as its own; the evaluator parses its own trees.
 */
export function readExpression(text: string): Node {
  let known = readTrees.get(text);
  if (known === undefined) {
    try {
      known = parseExpression(text);
    } catch (err) {
      if (!(err instanceof FigureError)) throw err;
      known = err;
    }
    if (readTrees.size >= READ_TREES_KEPT) readTrees.clear();
    readTrees.set(text, known);
  }
  if (known instanceof FigureError) throw known;
  return known;
}

function countPrimes(name: string): number {
  const m = /'+$/.exec(name);
  return m ? m[0].length : 0;
}

class Parser {
  private readonly scanner: Scanner;
  /** The token looked at, read from the text only when the one before it is taken. */
  private tok: Token;
  /** Expressions being parsed inside each other (brackets and operands). */
  private open = 0;
  /** The depth of each node built, so that a long chain such as x+x+…+x is refused like deep brackets. */
  private readonly depths = new Map<Node, number>();

  constructor(private readonly text: string) {
    this.scanner = new Scanner(text);
    this.tok = this.scanner.next();
  }

  parseWhole(): Node {
    const node = this.expression(0);
    const tok = this.peek();
    if (tok.kind !== "end") {
      throw new FigureError(`Unexpected "${tok.text}" at ${tok.at + 1} in ${this.text}`);
    }
    return node;
  }

  private peek(): Token {
    return this.tok;
  }

  /** Steps past the token looked at. */
  private skip(): void {
    if (this.tok.kind !== "end") this.tok = this.scanner.next();
  }

  private next(): Token {
    const tok = this.tok;
    this.skip();
    return tok;
  }

  private isOp(text: string): boolean {
    const tok = this.peek();
    return tok.kind === "op" && tok.text === text;
  }

  private isWord(text: string): boolean {
    const tok = this.peek();
    return tok.kind === "id" && tok.text === text;
  }

  private expect(text: string): void {
    const tok = this.peek();
    if ((tok.kind === "op" || tok.kind === "id") && tok.text === text) {
      this.skip();
      return;
    }
    throw new FigureError(`Expected "${text}" at ${tok.at + 1} in ${this.text}`);
  }

  private unexpected(tok: Token): FigureError {
    const what = tok.kind === "end" ? "end" : `"${tok.text}"`;
    return new FigureError(`Unexpected ${what} in ${this.text}`);
  }

  /** Gives the node its depth (one more than its deepest part), refusing one that nests too deep. */
  private made<T extends Node>(node: T, parts: readonly Node[]): T {
    let deepest = 0;
    for (const p of parts) deepest = Math.max(deepest, this.depths.get(p) ?? 1);
    if (deepest >= MAX_NESTING) throw nestingError(this.peek().at + 1);
    this.depths.set(node, deepest + 1);
    return node;
  }

  private expression(min: number): Node {
    if (++this.open > MAX_NESTING) throw nestingError(this.peek().at + 1);
    try {
      return this.operators(min);
    } finally {
      this.open--;
    }
  }

  private operators(min: number): Node {
    let left = this.postfix();
    for (;;) {
      const tok = this.peek();
      const juxtaposed =
        (tok.kind === "id" && tok.text !== "for" && tok.text !== "in") || (tok.kind === "op" && tok.text === "(");
      if (juxtaposed) {
        if (min > PRODUCT_LEVEL) return left;
        const right = this.expression(UNARY_LEVEL);
        left = this.made({ t: "bin", op: "*", a: left, b: right }, [left, right]);
        continue;
      }
      const level = tok.kind === "op" ? LEVELS.get(tok.text) : undefined;
      if (level === undefined || level < min) return left;
      this.skip();
      const op = tok.text as BinaryOp;
      const right = this.expression(op === "^" ? level : level + 1);
      left = this.made({ t: "bin", op, a: left, b: right }, [left, right]);
    }
  }

  private postfix(): Node {
    let node = this.primary();
    for (;;) {
      if (this.isOp(".")) {
        this.skip();
        const tok = this.peek();
        if (tok.kind !== "id") throw this.unexpected(tok);
        this.skip();
        if (tok.text !== "x" && tok.text !== "y" && tok.text !== "z") {
          throw new FigureError(`Only .x, .y and .z can be read from a point, not .${tok.text}`);
        }
        node = this.made({ t: "member", obj: node, prop: tok.text as Coordinate }, [node]);
      } else if (this.isOp("[")) {
        this.skip();
        const index = this.expression(0);
        this.expect("]");
        node = this.made({ t: "index", obj: node, index }, [node, index]);
      } else {
        return node;
      }
    }
  }

  private primary(): Node {
    const tok = this.next();
    if (tok.kind === "num") return { t: "num", v: Number(tok.text) };
    if (tok.kind === "id") return this.named(tok.text);
    if (tok.kind === "op") {
      switch (tok.text) {
        case "(": {
          const inner = this.expression(0);
          this.expect(")");
          return inner;
        }
        case "[":
          return this.listDisplay();
        case "-": {
          const e = this.expression(UNARY_LEVEL);
          return this.made({ t: "neg", e }, [e]);
        }
        case "+":
          return this.expression(UNARY_LEVEL);
      }
    }
    throw this.unexpected(tok);
  }

  private named(text: string): Node {
    const primes = countPrimes(text);
    const name = text.slice(0, text.length - primes);
    if (this.isOp("(")) {
      this.skip();
      const args: Node[] = [];
      if (!this.isOp(")")) {
        args.push(this.expression(0));
        while (this.isOp(",")) {
          this.skip();
          args.push(this.expression(0));
        }
      }
      this.expect(")");
      return this.made({ t: "call", name, primes, args }, args);
    }
    if (primes > 0) throw new FigureError(`${text} needs an argument, as in ${text}(x)`);
    return { t: "id", name };
  }

  private listDisplay(): Node {
    if (this.isOp("]")) {
      this.skip();
      return { t: "list", items: [] };
    }
    const first = this.expression(0);
    if (this.isWord("for")) {
      this.skip();
      const tok = this.peek();
      if (tok.kind !== "id" || tok.text === "for" || tok.text === "in" || tok.text.endsWith("'")) {
        throw new FigureError(`Expected a name after "for" in ${this.text}`);
      }
      this.skip();
      this.expect("in");
      const of = this.expression(0);
      this.expect("]");
      return this.made({ t: "comp", body: first, v: tok.text, of }, [first, of]);
    }
    const items = [first];
    while (this.isOp(",")) {
      this.skip();
      items.push(this.expression(0));
    }
    this.expect("]");
    return this.made({ t: "list", items }, items);
  }
}
