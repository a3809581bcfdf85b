import { describe, expect, it } from "vitest";
import { compileFigure } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";
import type { Shape } from "./figure-shapes";
import type { Point } from "./values";

/** Parses (expecting no parse errors) and runs one frame. */
function frame(text: string) {
  const parsed = parseFigure(text);
  expect(parsed.errors).toEqual([]);
  return compileFigure(parsed.ir).run();
}

type Polyline = Extract<Shape, { kind: "polyline" }>;

/** The one shape of a frame without errors. */
function only(text: string): Shape {
  const { shapes, errors } = frame(text);
  expect(errors).toEqual([]);
  expect(shapes).toHaveLength(1);
  return shapes[0];
}

const pieces = (s: Shape) => (s as Polyline).points;
const near = (p: Point, q: Point, tol = 1e-9) => Math.hypot(p.x - q.x, p.y - q.y, (p.z ?? 0) - (q.z ?? 0)) <= tol;

describe("graphs", () => {
  it("breaks 1/x at its pole into two pieces, with no line across", () => {
    const shape = only("f(x) = 1/x\ngraph(f, -5, 5)");
    const [left, right] = pieces(shape);
    expect(pieces(shape)).toHaveLength(2);
    expect(left.every((p) => p.x < 0) && right.every((p) => p.x > 0)).toBe(true);
    // m = max(200, round(640 / 1.5)) intervals, so 428 samples less the one or two dropped at the pole.
    expect(left.length + right.length).toBeGreaterThanOrEqual(426);
  });

  it("draws a curve from a function that gives points, and needs its range", () => {
    const shape = only("k(t) = point(cos(t), sin(t))\ngraph(k, 0, 6.3)");
    const [piece] = pieces(shape);
    expect(piece).toHaveLength(401);
    expect(near(piece[0], { x: 1, y: 0 })).toBe(true);
    expect(near(piece[400], { x: Math.cos(6.3), y: Math.sin(6.3) })).toBe(true);
    expect(frame("k(t) = point(cos(t), sin(t))\ngraph k").errors).toEqual([
      { line: 2, message: "graph(k, a, b) needs the range of the parameter for a curve" },
    ]);
  });

  it("passes further numbers after the sample, and uses the view's x range without a range", () => {
    const [piece] = pieces(only("f(x, k) = k*x\ngraph(f, 0, 1, 3)"));
    expect(piece.at(-1)).toEqual({ x: 1, y: 3 });
    const [whole] = pieces(only("view x 0..2, y 0..1\nf(x) = 0\ngraph f"));
    expect([whole[0].x, whole.at(-1)!.x]).toEqual([0, 2]);
  });

  it.each([
    ["riemann(f, 0, 1, 0)", 1],
    ["riemann(f, 0, 1, 4)", 4],
    ["riemann(f, 0, 1, 1000)", 500],
  ])("%s draws %i rectangles", (mark, n) => {
    const shape = only(`f(x) = x\n${mark}`) as Polyline;
    expect(shape.points).toHaveLength(n);
    expect(shape.closed).toBe(true);
    expect(shape.style.fill).toBe("accent");
  });

  it("takes a Riemann sum's heights at the left, right or middle", () => {
    const heights = (rule: string) => pieces(only(`f(x) = x\nriemann(f, 0, 1, 2, "${rule}") red`)).map((r) => r[2].y);
    expect(heights("left")).toEqual([0, 0.5]);
    expect(heights("right")).toEqual([0.5, 1]);
    expect(heights("mid")).toEqual([0.25, 0.75]);
  });

  it("limits an area's heights to the view widened by its height, a value that is not finite counting 0", () => {
    const shape = only("view x -1..1, y 0..1\nf(x) = 1/x\narea(f, -1, 1) green") as Polyline;
    const [piece] = shape.points;
    expect(piece).toHaveLength(123);
    expect(Math.min(...piece.map((p) => p.y))).toBe(-1);
    expect(Math.max(...piece.map((p) => p.y))).toBe(2);
    expect(piece[61]).toEqual({ x: 0, y: 0 });
    expect(shape.style.fill).toBe("green");
  });

  it("draws a tangent with the slope at the point, cut to the view", () => {
    const [[p, q]] = pieces(only("f(x) = x^2\ntangent(f, 1)"));
    expect(near(p, { x: -2, y: -5 }, 1e-6)).toBe(true);
    expect(near(q, { x: 3, y: 5 }, 1e-6)).toBe(true);
  });
});

describe("lines and plane geometry", () => {
  it.each([
    ["line through the view", "line(point(0, 0), point(1, 1))", [[{ x: -5, y: -5 }, { x: 5, y: 5 }]]],
    ["ray from its point", "ray(point(0, 0), point(1, 0))", [[{ x: 0, y: 0 }, { x: 5, y: 0 }]]],
    ["ray pointing away from the view", "ray(point(6, 0), point(7, 0))", []],
    ["line missing the view", "line(point(0, 6), point(1, 6))", []],
    ["line through one point twice", "line(point(1, 1), point(1, 1))", []],
  ])("%s", (_, mark, expected) => {
    const { shapes, errors } = frame(mark);
    expect(errors).toEqual([]);
    expect(shapes.map(pieces)).toEqual(expected.length ? [expected] : []);
  });

  it("rounds an ngon's corner count and marks each corner", () => {
    const { shapes } = frame('ngon(point(0, 0), 1, 2.6) red label="T"');
    expect(shapes.map((s) => s.kind)).toEqual(["polyline", "point", "point", "point"]);
    expect(pieces(shapes[0])[0]).toHaveLength(3);
    expect(shapes[0].style).toEqual({ color: "red" });
    expect(shapes[1].style).toEqual({ color: "red", size: 3.5 });
  });

  it("marks a right angle with a square corner and any other angle with an arc", () => {
    const right = pieces(only("anglemark(point(1, 0), point(0, 0), point(0, 1))"))[0];
    expect(right).toHaveLength(3);
    expect(near(right[1], { x: 0.56, y: 0.56 })).toBe(true);
    const a = (90.1 * Math.PI) / 180;
    const arc = pieces(only(`anglemark(point(1, 0), point(0, 0), point(cos(${a}), sin(${a})))`))[0];
    expect(arc).toHaveLength(25);
    expect(near(arc[24], { x: 0.8 * Math.cos(a), y: 0.8 * Math.sin(a) }, 1e-6)).toBe(true);
  });

  it("glues two points with k chevrons, and draws nothing between a point and itself", () => {
    const shape = only("glue(point(0, 0), point(4, 0), 2)");
    const [segment, ...chevrons] = pieces(shape);
    expect(segment).toEqual([{ x: 0, y: 0 }, { x: 4, y: 0 }]);
    const d = 0.022 * Math.hypot(10, 10);
    expect(chevrons[0][1].x).toBeCloseTo(2 - 0.45 * d + d / 2, 12);
    expect(chevrons[1][1].x).toBeCloseTo(2 + 0.45 * d + d / 2, 12);
    expect(near(chevrons[0][0], { x: chevrons[0][1].x - d, y: 0.6 * d })).toBe(true);
    expect(frame("glue(point(1, 1), point(1, 1))").shapes).toEqual([]);
  });
});

describe("level sets", () => {
  it("draws a circle as one closed chain", () => {
    const [chain] = pieces(only("F(x, y) = x^2 + y^2\nimplicit(F, 4)"));
    expect(pieces(only("F(x, y) = x^2 + y^2\nimplicit(F, 4)"))).toHaveLength(1);
    expect(chain[0]).toEqual(chain.at(-1));
    for (const p of chain) expect(Math.abs(Math.hypot(p.x, p.y) - 2)).toBeLessThan(0.02);
  });

  it.each([0.01, -0.01])("settles the saddle of x·y + %f by the mean of the cell's corners", (c) => {
    // The middle cell of a 5 × 5 grid has the saddle; settled the wrong way, a chain would cross x = 0 there.
    const chains = pieces(only(`view x -1..1, y -1..1, size 400x400\nF(x, y) = x*y + ${c}\nimplicit(F) n=5`));
    expect(chains).toHaveLength(2);
    for (const chain of chains) {
      const sides = new Set(chain.map((p) => Math.sign(p.x)));
      expect(sides.size).toBe(1);
    }
  });

  it("draws at n=400 within the frame's budgets", () => {
    const { errors, shapes } = frame("F(x, y) = sin(x) + cos(y) - 0.3\nimplicit(F) n=400");
    expect(errors).toEqual([]);
    expect(pieces(shapes[0]).length).toBeGreaterThan(3);
  });

  it("skips cells with a corner where the function is not finite", () => {
    const chains = pieces(only("F(x, y) = x^2 + y^2 + ln(y + 2.6)\nimplicit(F, 4)"));
    expect(chains.length).toBeGreaterThan(0);
    for (const ch of chains) for (const p of ch) expect(p.y).toBeGreaterThan(-2.6);
  });
});
