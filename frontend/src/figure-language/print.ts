/** Writes an expression tree back as text that parses to the same tree. */
import type { BinaryOp, Node } from "./tree";

const LEVEL: Readonly<Record<BinaryOp, number>> = {
  "||": 1, "&&": 2,
  "<": 3, ">": 3, "<=": 3, ">=": 3, "==": 3, "!=": 3,
  "+": 4, "-": 4, "*": 5, "/": 5, "^": 7,
};
const NEG = 6;
const ATOM = 8;

export function formatExpression(tree: Node): string {
  return print(tree, 0);
}

function wrap(text: string, level: number, min: number): string {
  return level < min ? `(${text})` : text;
}

function printNumber(v: number, min: number): string {
  if (Number.isNaN(v)) return "(0 / 0)";
  if (v < 0 || Object.is(v, -0)) return wrap(`-${printNumber(-v, NEG)}`, NEG, min);
  if (v === Infinity) return "(1 / 0)";
  return String(v);
}

function print(n: Node, min: number): string {
  switch (n.t) {
    case "num":
      return printNumber(n.v, min);
    case "id":
      return n.name;
    case "member":
      // "2.x" would read as the number "2." times x.
      return `${n.obj.t === "num" ? `(${print(n.obj, 0)})` : print(n.obj, ATOM)}.${n.prop}`;
    case "list":
      return `[${n.items.map((i) => print(i, 0)).join(", ")}]`;
    case "comp":
      return `[${print(n.body, 0)} for ${n.v} in ${print(n.of, 0)}]`;
    case "index":
      return `${print(n.obj, ATOM)}[${print(n.index, 0)}]`;
    case "neg":
      return wrap(`-${print(n.e, NEG)}`, NEG, min);
    case "bin": {
      const level = LEVEL[n.op];
      const right = n.op === "^";
      const a = print(n.a, right ? ATOM : level);
      const b = print(n.b, right ? level : level + 1);
      return wrap(`${a} ${n.op} ${b}`, level, min);
    }
    case "call":
      return `${n.name}${"'".repeat(n.primes)}(${n.args.map((a) => print(a, 0)).join(", ")})`;
  }
}
