/**
 * Real formulas that producers and building blocks read from their
 * arguments, such as "x^2 + 10 y^2" or "r * x * (1 - x)": compiled once,
 * with only the named variables known.
 */
import { compileTree } from "./compile";
import type { CompiledBody, Environment } from "./environment";
import { FigureError } from "./errors";
import { freeNames } from "./names";
import { parseExpression } from "./parser";
import type { Node } from "./tree";
import type { Value } from "./values";

/** No names, no figure functions; the callers bound their own loops. */
const BARE: Environment = {
  lookup: () => undefined,
  hasUser: () => false,
  callUser: () => undefined,
  userFn: () => undefined,
  countSteps: () => {},
};

export interface RealFormula {
  readonly tree: Node;
  /** The value at the variables' values, in the order they were named. */
  value(args: readonly number[]): Value;
  /** The value as a number, NaN when it is not one. */
  number(args: readonly number[]): number;
}

/** Reads `text` as a formula in `variables`; another name in it is an error naming the variables. */
export function realFormula(text: string, variables: readonly string[]): RealFormula {
  return formulaOf(parseExpression(text), variables, text);
}

/** The same for a tree already made, `text` naming it in messages. */
export function formulaOf(tree: Node, variables: readonly string[], text: string): RealFormula {
  const stray = [...freeNames(tree, variables)];
  if (stray.length > 0) {
    const known = variables.length === 1 ? variables[0] : `${variables.slice(0, -1).join(", ")} and ${variables.at(-1)}`;
    throw new FigureError(`"${stray[0]}" is not known in "${text}": it may use only ${known}`);
  }
  const compiled = compileTree(tree) as CompiledBody;
  const call = compiled.callWith
    ? (args: readonly number[]) => compiled.callWith!(BARE, variables, args)
    : (args: readonly number[]) => compiled(BARE, new Map(variables.map((v, i) => [v, args[i] ?? NaN])));
  return {
    tree,
    value: call,
    number(args) {
      const v = call(args);
      return typeof v === "number" ? v : NaN;
    },
  };
}
