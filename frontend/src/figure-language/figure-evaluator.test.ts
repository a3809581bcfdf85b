import { describe, expect, it } from "vitest";
import { useTestProducers } from "./dataset-test-producers";
import { compileFigure, EXPRESSION_STEPS, FRAME_LIMITS, startValues, truth } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";
import type { Item } from "./figure-ir";
import type { Shape } from "./figure-shapes";

useTestProducers();

/** Parses (expecting no parse errors unless told) and runs one frame. */
function frame(text: string, values: Record<string, number> = {}, parseErrors = 0) {
  const parsed = parseFigure(text);
  expect(parsed.errors).toHaveLength(parseErrors);
  return compileFigure(parsed.ir).run(values);
}

const errorsOf = (text: string, values: Record<string, number> = {}, parseErrors = 0) =>
  frame(text, values, parseErrors).errors.map((e) => [e.line, e.message]);

const kinds = (shapes: readonly Shape[]) => shapes.map((s) => s.kind);

describe("sliders and values", () => {
  it("starts every slider at its value and clamps what the caller gives", () => {
    const text = "a = slider(2, 0, 5)\nb = slider(9, 0, 1)\nt = param(0, 1)\nP = point(a, b + t)";
    expect(startValues(parseFigure(text).ir)).toEqual({ a: 2, b: 9, t: 0 });
    const at = (values: Record<string, number>) => (frame(text, values).shapes[0] as { at: unknown }).at;
    expect(at({})).toEqual({ x: 2, y: 1 });
    expect(at({ a: -3, t: 0.5 })).toEqual({ x: 0, y: 1.5 });
    expect(at({ a: NaN })).toEqual({ x: 2, y: 1 });
  });

  it("draws a value that is a point unless it is hidden or its condition is false", () => {
    const { shapes } = frame('P = point(1, 2) + point(0, 1) red label="at #{P.x:1}"\nQ = P hidden\nR = P when 0\nk = 3');
    expect(shapes).toEqual([{ kind: "point", at: { x: 1, y: 3 }, name: "P", style: { color: "red", label: "at 1.0" } }]);
  });

  it("keeps a named point's coordinates when it is not drawn", () => {
    const { shapes } = frame("P = point(1, 2) when 0\nQ = point(3, 4) hidden\nsegment(P, Q)");
    expect(shapes).toEqual([{ kind: "polyline", points: [[{ x: 1, y: 2 }, { x: 3, y: 4 }]], closed: false, style: {} }]);
  });

  it("reports a name used before its statement both when parsing and when running, once each", () => {
    const parsed = parseFigure("Q = P + point(1, 0)\nP = point(0, 0)");
    expect(parsed.errors).toEqual([{ line: 1, message: "P is used before it is defined" }]);
    expect(compileFigure(parsed.ir).run().errors).toEqual([{ line: 1, message: "Unknown name P" }]);
  });
});

describe("blocks", () => {
  it("runs loops, conditions and components in scopes of their own", () => {
    const { shapes, errors } = frame(
      "def spot(c, r):\n  circle(c, r)\nfor k in range(3):\n  if k != 1:\n    spot(point(k, 0), k + 1)\nk = 10",
    );
    expect(errors).toEqual([]);
    expect(shapes.map((s) => s.kind === "circle" && [s.center.x, s.r])).toEqual([[0, 1], [2, 3]]);
  });

  it("lets a component see the globals but not its caller's locals", () => {
    expect(errorsOf("a = 1\ndef f(p):\n  circle(p, a + k)\nfor k in range(1):\n  f(point(0, 0))", {}, 1)).toEqual([
      [3, "Unknown name k"],
    ]);
  });

  it.each([
    ["a loop over a number", "for k in 3:\n  point(k, 0)", [[1, "for k in … needs a list, such as range(5) or [1, 2, 3]"]]],
    ["a call with the wrong count", "def f(a):\n  point(a, a)\nf(1, 2)", [[3, "f takes 1 arguments, not 2"]]],
    ["a translation by a number", "group translate(1):\n  point(0, 0)", [[1, "translate should be a point, not a number"]]],
    ["a turn by a point", "group rotate(point(1, 1)):\n  point(0, 0)", [[1, "rotate should be a number, not a point"]]],
    ["a range too long", "for k in range(200000):\n  point(k, 0)", [[1, expect.stringContaining("range") as unknown as string]]],
  ])("reports %s", (_, text, expected) => {
    expect(errorsOf(text, {}, _ === "a call with the wrong count" ? 1 : 0)).toEqual(expected);
  });

  it("reports a 400 × 400 loop once, on the inner loop, and runs what follows", () => {
    const { errors, shapes } = frame("for i in range(400):\n  for j in range(400):\n    k = i + j\nP = point(1, 1)");
    expect(errors).toEqual([{ line: 2, message: "more than 100,000 loop steps and calls in one frame" }]);
    expect(kinds(shapes)).toEqual(["point"]);
  });

  it("stops a component that calls itself without end", () => {
    expect(errorsOf("def f(n):\n  f(n + 1)\nf(0)")).toEqual([
      [2, "components called inside each other more than 24 deep (a recursion without an end?)"],
    ]);
  });

  it("draws the first 20,000 of 25,000 points and says so once", () => {
    const { errors, shapes } = frame("for i in range(25000):\n  point(i, 0)");
    expect(shapes).toHaveLength(FRAME_LIMITS.shapes);
    expect(errors).toEqual([{ line: 2, message: "more than 20,000 shapes in one frame" }]);
  });
});

it("reports an IR nested deeper than the stack allows instead of throwing", () => {
  let items: Item[] = [{ type: "object", line: 3, kind: "point", args: ["0", "0"], style: {}, dyn: {} }];
  for (let i = 0; i < 20_000; i++) items = [{ type: "if", line: 1, cond: "1", body: items }];
  const run = () => compileFigure({ version: 1, view: parseFigure("").ir.view, items }).run();
  expect(run).not.toThrow();
  expect(run().errors).toHaveLength(1);
});

describe("the expression budget", () => {
  it("lets ordinary calculus pass far beyond the loop limit", () => {
    // About 170,000 steps: an integral per sample of a graph of F(t) = integral(f(x), 0, t).
    const { errors, shapes } = frame(
      "f(x) = exp(-x^2)\nF(t) = integral(f(x), 0, t)\nL = [point(t / 100, F(t / 100)) for t in range(430)]\npolyline(L)",
    );
    expect(errors).toEqual([]);
    expect(kinds(shapes)).toEqual(["polyline"]);
  });

  it("stops runaway work inside an expression, naming the statement", () => {
    const rows = Math.floor(EXPRESSION_STEPS / 100_000) + 1;
    expect(errorsOf(`s = len([len([0 for j in range(100000)]) for i in range(${rows})])\nP = point(0, 0)`)).toEqual([
      [1, "s = … takes more than 10,000,000 steps of calculation in one frame"],
    ]);
  });
});

describe("functions used many times, then defined again", () => {
  // g is called often enough to be compiled again with f worked out in place; then f changes.
  const hot = "g(x) = 2 f(x)\nL = [g(k) for k in range(300)]\n";
  const field = "F(x, y) = point(y, 2 f(x) + y^2 + b)\nL = [F(k, 1) for k in range(300)]\n";
  it.each<[string, string, number | string]>([
    ["f defined again further down", `f(x) = x + 1\n${hot}f(x) = 10 x\nP = point(g(2), 0)`, 40],
    ["a number f reads set again further down", `b = 1\nf(x) = x + b\n${hot}b = 5\nP = point(g(2), 0)`, 14],
    ["a name f reads made a list further down", `b = 1\nf(x) = x + b\n${hot}b = [5]\nP = point(g(2), 0)`, '"+" does not apply to lists'],
    // A field's body, a point called with its numbers directly once it is hot.
    ["f defined again under a field", `b = 1\nf(x) = x + 1\n${field}f(x) = 10 x\nP = point(F(2, 3).y, 0)`, 50],
    ["a name a field reads set again", `b = 1\nf(x) = x + 1\n${field}b = 5\nP = point(F(2, 3).y, 0)`, 20],
    ["a name a field reads made a list", `b = 1\nf(x) = x + 1\n${field}b = [5]\nP = point(F(2, 3).y, 0)`, '"+" does not apply to lists'],
  ])("%s", (_, text, expected) => {
    const compiled = compileFigure(parseFigure(text).ir);
    // Twice: the second frame starts with code made for the functions as the first frame left them.
    compiled.run();
    const { errors, shapes } = compiled.run();
    if (typeof expected === "string") expect(errors).toEqual([{ line: 6, message: expected }]);
    else {
      expect(errors).toEqual([]);
      expect(shapes.at(-1)).toMatchObject({ kind: "point", at: { x: expected, y: 0 } });
    }
  });
});

describe("groups", () => {
  it.each<[string, string, Partial<Shape>]>([
    ["a circle scaled unevenly becomes a polyline", "group scale(2, 1):\n  circle(point(0, 0), 1)", { kind: "polyline", closed: true }],
    ["a circle turned and scaled evenly stays a circle", "group rotate(1) scale(2):\n  circle(point(1, 0), 1)", { kind: "circle", r: 2 }],
    ["a rectangle moved stays a rectangle", "group translate(1, 2) scale(2):\n  rect(0, 0, 1, 1)", { kind: "rect", x: 1, y: 2, w: 2, h: 2 }],
  ])("%s", (_, text, expected) => {
    expect(frame(text).shapes[0]).toMatchObject(expected);
  });

  it("applies the last transform written first, as SVG does", () => {
    const { shapes } = frame("group translate(1, 0) rotate(pi / 2):\n  P = point(1, 0)");
    const p = (shapes[0] as { at: { x: number; y: number } }).at;
    expect([p.x, p.y].map((v) => Math.round(v * 1e9) / 1e9)).toEqual([1, 1]);
  });

  it("moves a dragged point, which then cannot be dragged", () => {
    const { shapes } = frame("a = slider(0, 0, 1)\ngroup translate(1, 0):\n  P = point(a, 0) drag");
    expect(shapes[0]).toEqual({ kind: "point", at: { x: 1, y: 0 }, name: "P", style: {} });
  });
});

describe("styles of a frame", () => {
  it("takes palette colours round and round, and clamps draw", () => {
    const { shapes } = frame("k = -1\nsegment(point(0, 0), point(1, 0)) color=palette(k) fill=palette(8) width=(k + 3) draw=(2)");
    expect(shapes[0].style).toEqual({ color: "red", fill: "green", width: 2, draw: 1 });
  });

  it("hides a segment at draw=0 but keeps a point", () => {
    expect(kinds(frame("segment(point(0, 0), point(1, 0)) draw=0\npoint(1, 1) draw=0").shapes)).toEqual(["point"]);
  });

  it("grows a polyline from its start with draw", () => {
    const { shapes } = frame("t = slider(0.5, 0, 1)\npolygon(point(0, 0), point(2, 0), point(2, 2)) fill=red draw=(t)", {});
    // Half of 2 + 2 + 2√2 (the closing side counts) ends √2 up the second side.
    expect(shapes[0]).toMatchObject({ kind: "polyline", closed: false, points: [[{ x: 0, y: 0 }, { x: 2, y: 0 }, { x: 2 }]] });
    expect((shapes[0] as Extract<Shape, { kind: "polyline" }>).points[0][2].y).toBeCloseTo(Math.SQRT2, 12);
    expect(shapes[0].style.fill).toBeUndefined();
  });

  it("wants a number for a changing style", () => {
    expect(errorsOf("circle(point(0, 0), 1) width=(point(1, 1))")).toEqual([[1, "width= should be a number, not a point"]]);
  });
});

describe("truth", () => {
  it.each([
    [0, false], [NaN, false], [-2, true], [[], false], [[0], true], [{ x: 0, y: 0 }, true],
  ])("%j is %s", (v, t) => {
    expect(truth(v as never)).toBe(t);
  });
});

it("reads a dataset from the memo on every frame", () => {
  const compiled = compileFigure(parseFigure("T = walk(4, 2)").ir);
  expect(compiled.run().errors).toEqual([]);
  expect(compiled.run().errors).toEqual([]);
});
