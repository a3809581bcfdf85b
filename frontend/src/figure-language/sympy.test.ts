import { describe, expect, it } from "vitest";
import { compileExpression, DerivativeError, differentiate, parseExpression, type Node } from "./index";
import table from "./fixtures/sympy-table.json";
import { testEnvironment } from "./test-support";

/** Rounding in the exact derivative's arithmetic, and nothing else, separates it from SymPy's value. */
const close = (actual: number, expected: number, relative = 1e-9): boolean =>
  Math.abs(actual - expected) <= relative * (1 + Math.abs(expected));

function at(tree: Node, x: number): number {
  const v = compileExpression(tree)(testEnvironment(), new Map([["x", x]]));
  if (typeof v !== "number") throw new Error(`not a number: ${JSON.stringify(v)}`);
  return v;
}

describe("derivatives agree with SymPy", () => {
  it.each(table.derivatives.map((row) => [row.expr, row.points] as const))("%s", (expr, points) => {
    // erf itself is an approximation good to 1.5e-7, and its error flows into what is built on it.
    const relative = expr.includes("erf") ? 1e-5 : 1e-9;
    const f = parseExpression(expr);
    const d1 = differentiate(f, "x");
    let d2: Node | undefined;
    try {
      d2 = differentiate(d1, "x");
    } catch (e) {
      // Only where SymPy's second derivative is a distribution: the derivative of sign(u).
      expect(e).toEqual(new DerivativeError("no derivative rule for sign"));
    }
    for (const [x, value, first, second] of points) {
      expect(close(at(f, x), value, relative), `${expr} at ${x}`).toBe(true);
      expect(close(at(d1, x), first, relative), `${expr}' at ${x}`).toBe(true);
      if (d2 !== undefined) expect(close(at(d2, x), second, relative), `${expr}'' at ${x}`).toBe(true);
    }
  });
});

describe("built-ins agree with SymPy", () => {
  it.each(table.builtins.map((row) => [row.expr, row] as const))("%s", (expr, row) => {
    const functions = "define" in row && row.define !== undefined ? [row.define] : [];
    const v = compileExpression(expr)(testEnvironment({ functions }));
    expect(typeof v).toBe("number");
    expect(Math.abs((v as number) - row.value)).toBeLessThanOrEqual(row.within);
  });
});
