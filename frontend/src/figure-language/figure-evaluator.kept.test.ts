import { describe, expect, it } from "vitest";
import { compileFigure } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";
import type { Frame } from "./figure-evaluator";

function compiled(text: string) {
  const parsed = parseFigure(text);
  expect(parsed.errors).toEqual([]);
  return compileFigure(parsed.ir);
}

// Marks that read no slider keep their drawing from frame to frame; every
// frame must still be what a figure compiled afresh draws from the same values.
const FIGURES: readonly { name: string; text: string; frames: readonly Record<string, number>[] }[] = [
  {
    name: "level curves, fields, flow lines and graphs in the plane",
    text: [
      "view x -3..3, y -3..3",
      "a = slider(1, 0, 2)",
      "b = slider(0, 0, 2)",
      "F(x, y) = x^2 + y^2 - 1",
      "H(s) = s + 0.5",
      "G(x, y) = x^2 + y^2 - H(a)",
      "implicit(F, 0) n=20",
      "implicit(G, 0) n=20",
      "f(x) = a sin(x)",
      "g(x) = f'(x)",
      "graph g",
      "q(x) = x^2 / 4 + b",
      "graph(q, -3, 3)",
      "L = [point(0.5, 0), point(a, 1)]",
      "V(x, y) = point(-y, x)",
      "vectorfield(V, 6)",
      "flowline(V, L[1], 3, 50)",
      "flowline(V, point(1, 1), 3, 50) opacity=(a / 2)",
      "for i in range(0, 3):",
      "  implicit(F, i / 2 + b) n=12",
      "group translate(a, 0):",
      "  implicit(F, 0.5) n=12",
    ].join("\n"),
    frames: [{}, { a: 1 }, { a: 1.5 }, { a: 1.5, b: 1 }, { a: 0.3, b: 1 }, { a: 1, b: 0 }, { b: 0 }],
  },
  {
    name: "surfaces in space, one reading a slider through a function",
    text: [
      "view x -1..1, y -1..1, z -1..1",
      "a = slider(0.5, 0, 1)",
      "h(u) = a u",
      "r(u, w) = point(u, w, u * w)",
      "s(u, w) = point(u, w, h(u) - w^2)",
      "surface(r, -1, 1, -1, 1) n=4",
      "surface(s, -1, 1, -1, 1) n=4 heat=(z + a)",
      "surface(r, -1, 1, -1, 1) n=3 where=(z > a - 0.5)",
    ].join("\n"),
    frames: [{}, { a: 0.5 }, { a: 0.9 }, { a: 0.1 }, { a: 0.1 }],
  },
  {
    name: "marks in loops whose passes change in number, some skipped",
    text: [
      "view x -3..3, y -3..3",
      "n = slider(3, 1, 5, 1)",
      "a = slider(1, 0, 2)",
      "F(x, y) = x^2 + y^2 - 1",
      "V(x, y) = point(-y, a x)",
      "W(x, y) = point(-y, x)",
      "for k in range(0, n):",
      "  flowline(W, point(k / 2, 0.5), 2, 40)",
      "  flowline(V, point(0.5, k / 3), 2, 40) when k != 1",
      "for i in range(0, 2):",
      "  for j in range(0, n):",
      "    implicit(F, i + j / 4) n=12",
    ].join("\n"),
    frames: [{}, { a: 1.5 }, { n: 5 }, { n: 2, a: 1.5 }, { n: 5 }, { n: 5 }, {}],
  },
];

describe("marks kept from frame to frame", () => {
  it.each(FIGURES)("$name: every frame as a fresh figure draws it", ({ text, frames }) => {
    const kept = compiled(text);
    for (const values of frames) {
      const frame = kept.run(values);
      expect(frame.errors).toEqual([]);
      expect(frame).toEqual(compiled(text).run(values));
    }
  });

  it("redraws exactly the marks that read what changed", () => {
    const text = [
      "a = slider(1, 0, 2)",
      "F(x, y) = x^2 + y^2 - 1",
      "G(x, y) = x^2 + y^2 - a",
      "implicit(F, 0) n=20",
      "implicit(G, 0) n=20",
    ].join("\n");
    const figure = compiled(text);
    const own = (frame: Frame, before: Frame) => frame.shapes.filter((s) => before.shapes.includes(s)).length;
    const first = figure.run({ a: 1 });
    const unmoved = compiled(text.split("\n").slice(0, 4).join("\n")).run({}).shapes.length;
    expect(unmoved).toBeGreaterThan(0);
    expect(first.shapes.length).toBeGreaterThan(unmoved);
    // a moved: F's curve is the same drawing, G's is drawn again.
    const second = figure.run({ a: 1.5 });
    expect(own(second, first)).toBe(unmoved);
    // Nothing moved: both are kept.
    const third = figure.run({ a: 1.5 });
    expect(own(third, second)).toBe(second.shapes.length);
  });

  it("keeps each pass of a loop its own drawing", () => {
    const text = [
      "a = slider(1, 0, 2)",
      "W(x, y) = point(-y, x)",
      "for k in range(0, 4):",
      "  flowline(W, point(k / 2, 0.5), 2, 40)",
      "point(a, 0)",
    ].join("\n");
    const figure = compiled(text);
    const first = figure.run({ a: 1 });
    const second = figure.run({ a: 1.5 });
    const lines = (frame: Frame) => frame.shapes.filter((s) => s.kind === "polyline");
    expect(lines(second)).toHaveLength(4);
    lines(second).forEach((line, k) => expect(line).toBe(lines(first)[k]));
  });

  it("counts a kept drawing's steps toward the frame's limit", () => {
    // Each graph costs about 4 of the frame's 10 million steps: the third passes the limit.
    const text = ["a = slider(0, 0, 1)", "f(s) = lsum(x * s, 0, 1, 10000)", "graph(f, 0, 1) n=40", "graph(f, 0, 1) n=40", "graph(f, 0, 1) n=40"].join("\n");
    const figure = compiled(text);
    const fresh = compiled(text).run({ a: 1 });
    expect(fresh.errors.map((e) => e.message)).toEqual([
      "graph(…) takes more than 10,000,000 steps of calculation in one frame",
    ]);
    figure.run({ a: 0 });
    expect(figure.run({ a: 1 })).toEqual(fresh);
  });
});
