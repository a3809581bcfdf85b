/** The expression tree that the parser builds and the compiler and differentiator read. */

export type Coordinate = "x" | "y" | "z";

export type BinaryOp =
  | "||" | "&&"
  | "<" | ">" | "<=" | ">=" | "==" | "!="
  | "+" | "-" | "*" | "/" | "^";

export type Node =
  | { readonly t: "num"; readonly v: number }
  | { readonly t: "id"; readonly name: string }
  | { readonly t: "member"; readonly obj: Node; readonly prop: Coordinate }
  | { readonly t: "list"; readonly items: readonly Node[] }
  | { readonly t: "comp"; readonly body: Node; readonly v: string; readonly of: Node }
  | { readonly t: "index"; readonly obj: Node; readonly index: Node }
  | { readonly t: "neg"; readonly e: Node }
  | { readonly t: "bin"; readonly op: BinaryOp; readonly a: Node; readonly b: Node }
  | { readonly t: "call"; readonly name: string; readonly primes: number; readonly args: readonly Node[] };

export const num = (v: number): Node => ({ t: "num", v });
export const id = (name: string): Node => ({ t: "id", name });
export const call = (name: string, args: readonly Node[], primes = 0): Node => ({ t: "call", name, primes, args });
