import { describe, expect, it } from "vitest";
import { compileFigure, type CompiledFigure } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";

const compile = (text: string, previous?: CompiledFigure) => compileFigure(parseFigure(text).ir, previous);

const BASE = [
  "view x -3..3, y -3..3",
  "a = slider(1, 0, 2)",
  "f(x) = sin(x)",
  "graph f",
  "F(x, y) = x^2 + y^2 - 1",
  "implicit(F, 0) n=20",
  "g(x) = a x",
  "graph g",
  "point(a, 0)",
].join("\n");

// A figure compiled from the one before it, after an edit, draws what the
// edited text compiled afresh draws: at its start, and with a slider moved.
const EDITS: readonly { name: string; before: string; after: string }[] = [
  { name: "a line added at the end", before: BASE, after: `${BASE}\npoint(0, 0)` },
  { name: "a line broken at the end", before: `${BASE}\npoint(0, 0)`, after: `${BASE}\npoint(0, 0` },
  { name: "a function a kept graph reads changed", before: BASE, after: BASE.replace("f(x) = sin(x)", "f(x) = cos(x)") },
  { name: "the level changed in place", before: BASE, after: BASE.replace("x^2 + y^2 - 1", "x^2 + y^2 - 2") },
  { name: "the view changed, its marks the same", before: BASE, after: BASE.replace("view x -3..3", "view x -1..5") },
  { name: "a line put above shifts the rest", before: BASE, after: BASE.replace("a = slider", "b = 1\na = slider") },
  { name: "a name read by a kept graph defined above it", before: BASE.replace("sin(x)", "sin(x) + c"), after: BASE.replace("sin(x)", "sin(x) + c").replace("graph f", "c = 2\ngraph f") },
  { name: "a line that fails moved down", before: `${BASE}\npoint(q, 0)`, after: `${BASE}\n\npoint(q, 0)` },
  { name: "a slider starting at 0 made -0", before: `${BASE}\nb = slider(0, -1, 1)\npoint(atan2(b, -1), 0)`, after: `${BASE}\nb = slider(-0, -1, 1)\npoint(atan2(b, -1), 0)` },
  { name: "a dataset changed", before: `${BASE}\nT = mergesort(5, 2, 4)\narray(T, 1)`, after: `${BASE}\nT = mergesort(4, 2, 5)\narray(T, 1)` },
];

describe("a figure compiled from the one before it", () => {
  it.each(EDITS)("$name: draws what the edited text draws alone", ({ before, after }) => {
    const old = compile(before);
    old.run({});
    old.run({ a: 2 });
    const next = compile(after, old);
    for (const values of [{}, { a: 2 }, { a: 0.5 }] as Record<string, number>[]) {
      expect(next.run(values)).toEqual(compile(after).run(values));
    }
  });

  it("takes the lines written the same, with the drawings of their costly marks", () => {
    const old = compile(BASE);
    const before = old.run({});
    const next = compile(`${BASE}\npoint(0, 0)`, old);
    const after = next.run({});
    // Both graphs and the level curve are the very shapes drawn before; the points are drawn anew.
    const same = after.shapes.filter((s) => before.shapes.includes(s));
    expect(same.map((s) => s.kind).sort()).toEqual(before.shapes.filter((s) => s.kind !== "point").map((s) => s.kind).sort());
    expect(same.length).toBeGreaterThan(0);
    // Another view draws its marks again.
    const wider = compile(BASE.replace("view x -3..3", "view x -1..5"), next).run({});
    expect(wider.shapes.filter((s) => after.shapes.includes(s))).toEqual([]);
  });
});
