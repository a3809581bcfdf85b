import { describe, expect, it } from "vitest";
import { compileFigure } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";

function compiled(text: string) {
  const parsed = parseFigure(text);
  expect(parsed.errors).toEqual([]);
  return compileFigure(parsed.ir);
}

// A function sampled a few hundred times runs hot (in WebAssembly, called
// with plain numbers) from then on. Each figure below samples each function
// fewer times than that in one frame, so a figure compiled afresh draws its
// first frame the slow way; a figure that has drawn a few frames draws the
// same frame the fast way, and both must draw it alike, reading the slider of
// their own frame.
const FIGURES: readonly { name: string; text: string }[] = [
  {
    name: "a flow line in the plane, its field reading a slider directly and through a function",
    text: [
      "view x -3..3, y -3..3",
      "a = slider(1, 0, 2)",
      "h(s) = a * s",
      "V(x, y) = point(y, a * (1 - x^2) * y - h(x))",
      "flowline(V, point(0.5, 0.5), 6, 40)",
    ].join("\n"),
  },
  {
    name: "a flow line in the plane, whose field's third coordinate it does not read",
    text: [
      "view x -3..3, y -3..3",
      "a = slider(1, 0, 2)",
      "V(x, y) = point(y - 0.1 * x, -a * x - y * y / 10, a / (x - x))",
      "flowline(V, point(1, 0), 4, 40)",
    ].join("\n"),
  },
  {
    name: "the arrows of a field reading a slider, where it is infinite left out",
    text: [
      "view x -3..3, y -3..3",
      "a = slider(1, 0, 2)",
      "V(x, y) = point(y / (x - 0.75), a * (1 - x^2) * y - x)",
      "vectorfield(V, 8)",
    ].join("\n"),
  },
  {
    name: "a flow line in space",
    text: [
      "view x -20..20, y -20..20, z 0..50",
      "a = slider(1, 0, 2)",
      "L(x, y, z) = point(10 * (y - x), x * (28 - z) - y, x * y - a * 8 / 3 * z)",
      "flowline(L, point(1, 1, 1), 1, 40)",
    ].join("\n"),
  },
  {
    name: "level sets of functions reading a slider",
    text: [
      "view x -2..2, y -2..2, size 400x400",
      "a = slider(1, 0, 2)",
      "F(x, y) = a * y^2 + x^2 - x * y * a - 1",
      "G(x, y) = a * a - x * x * 3 + x",
      "implicit(F, 0) n=10",
      "implicit(G, 0) n=10",
    ].join("\n"),
  },
];

describe("marks whose functions have run hot", () => {
  it.each(FIGURES)("$name: every frame as a fresh figure draws it", ({ text }) => {
    const figure = compiled(text);
    for (let round = 0; round < 4; round++) {
      for (const a of [1, 1.7, 0.4]) {
        const frame = figure.run({ a });
        expect(frame.errors).toEqual([]);
        expect(frame.shapes.length).toBeGreaterThan(0);
        expect(frame).toEqual(compiled(text).run({ a }));
      }
    }
  });

});
