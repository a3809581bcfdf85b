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

  it.each([
    ["the loop variable the function reads", "k = 0\nF(x, y) = x^2 + y^2 - k\nfor k in range(1, 4):\n  implicit(F, 0)"],
    ["a name set again between the marks", "c = 1\nF(x, y) = x^2 + y^2 - c\nimplicit(F, 0)\nc = 2\nimplicit(F, 0)\nc = 3\nimplicit(F, 0)"],
    ["a function it calls defined again", "g(x) = 1\nF(x, y) = x^2 + y^2 - g(0)\nimplicit(F, 0)\ng(x) = 2\nimplicit(F, 0)\ng(x) = 3\nimplicit(F, 0)"],
    ["the level", "F(x, y) = x^2 + y^2\nfor k in range(1, 4):\n  implicit(F, k)"],
  ])("draws each level set of one function by what it reads at its own line: %s", (_, text) => {
    const { shapes, errors } = frame(text);
    expect(errors).toEqual([]);
    expect(shapes).toHaveLength(3);
    shapes.forEach((shape, i) => {
      for (const p of pieces(shape)[0]) expect(Math.abs(Math.hypot(p.x, p.y) - Math.sqrt(i + 1))).toBeLessThan(0.03);
    });
  });

  it("counts the steps of every level set, however its samples were found", () => {
    // 401 × 401 samples each call q once: the 63rd level set passes the frame's 10 million steps.
    const { shapes, errors } = frame("view x -1..1, y -1..1, size 400x400\nq(x) = x\nF(x, y) = q(x) + y\nfor k in range(70):\n  implicit(F, k / 100) n=400");
    expect(errors).toEqual([{ line: 5, message: "implicit(…) takes more than 10,000,000 steps of calculation in one frame" }]);
    expect(shapes).toHaveLength(62);
  });

  it("skips cells with a corner where the function is not finite", () => {
    const chains = pieces(only("F(x, y) = x^2 + y^2 + ln(y + 2.6)\nimplicit(F, 4)"));
    expect(chains.length).toBeGreaterThan(0);
    for (const ch of chains) for (const p of ch) expect(p.y).toBeGreaterThan(-2.6);
  });
});

describe("paths", () => {
  it.each([
    ["M 0 0 L 1 0 L 1 1 Z M 2 2 l 1 0", [[true, [[0, 0], [1, 0], [1, 1]]], [false, [[2, 2], [3, 2]]]]],
    ["M 1 1 h 2 v 3 H 0 V 0", [[false, [[1, 1], [3, 1], [3, 4], [0, 4], [0, 0]]]]],
    ["M 0 0 1 1, 2 0 m 1 1 1 0", [[false, [[0, 0], [1, 1], [2, 0]]], [false, [[3, 1], [4, 1]]]]],
    ["M 0 0 L 1 0 Z L 0 1", [[true, [[0, 0], [1, 0]]], [false, [[0, 0], [0, 1]]]]],
    ["M 0 0 M 1 1 L 2e0 -1.5", [[false, [[1, 1], [2, -1.5]]]]],
  ])("reads %s", (data, expected) => {
    const { shapes, errors } = frame(`path("${data}")`);
    expect(errors).toEqual([]);
    expect(shapes.map((s) => [(s as Polyline).closed, pieces(s)[0].map((p) => [p.x, p.y])])).toEqual(expected);
  });

  it("samples Bézier curves, relative ones from the current point", () => {
    const [cubic] = pieces(only('path("M 0 0 C 0 1 1 1 1 0")'));
    expect(cubic).toHaveLength(25);
    expect(near(cubic[12], { x: 0.5, y: 0.75 })).toBe(true);
    const [quadratic] = pieces(only('path("M 1 0 q 1 2 2 0")'));
    expect(quadratic).toHaveLength(17);
    expect(near(quadratic[8], { x: 2, y: 1 })).toBe(true);
    expect(quadratic[16]).toEqual({ x: 3, y: 0 });
  });

  it("fills the holes with numbers and points of this frame", () => {
    const text = 'a = slider(2, 0, 5)\nP = point(1, 2) hidden\npath("M #{P} l #{a} 0")';
    const figure = compileFigure(parseFigure(text).ir);
    expect(pieces(figure.run({ a: 3 }).shapes[0])).toEqual([[{ x: 1, y: 2 }, { x: 4, y: 2 }]]);
  });

  it.each([
    ['path("L 1 1")', "path data must start with M"],
    ['path("1 1")', "path data must start with M"],
    ['path("M 0 0 A 1 1 0 0 1 2 2")', "path command A is not supported (M L H V C Q Z are; for arcs use arc(…))"],
    ['path("M 0 0 L 1")', "path command L needs more numbers"],
    ['path("M 0 0 L 1 $")', 'path data has "$" where a command or a number should be'],
    ['path("M 0 0 Z 1 1")', "path command Z takes no numbers"],
    ["path(1)", 'path takes its data in quotes, as in path("M 0 0 L 1 1")'],
    ['path("M #{[1, 2]} L 1 1")', "#{[1, 2]} in a path is a list; a path takes numbers and points"],
    [`path("M 0 0 L${" 1".repeat(20_000)}")`, "path data holds more than 20000 numbers"],
  ])("refuses %s", (mark, message) => {
    expect(frame(mark).errors).toEqual([{ line: 1, message }]);
  });
});

describe("surfaces and tubes", () => {
  const faces = (shapes: readonly Shape[]) => shapes.filter((s): s is Polyline => s.kind === "polyline" && s.closed);

  it("skips the cells around a point where the surface is not finite", () => {
    const { shapes, errors } = frame("r(u, v) = point(u, v, 1/(u^2 + v^2))\nsurface(r, -1, 1, -1, 1) n=4");
    expect(errors).toEqual([]);
    expect(faces(shapes)).toHaveLength(12);
  });

  it("styles a face in a plane view: flat, filled with the colour, 0.92 opaque, no stroke and no label", () => {
    const { shapes } = frame('r(u, v) = point(u, v, 0)\nsurface(r, 0, 1, 0, 1) n=1 red label="s"');
    expect(shapes).toEqual([
      {
        kind: "polyline",
        points: [[{ x: 0, y: 0, z: 0 }, { x: 1, y: 0, z: 0 }, { x: 1, y: 1, z: 0 }, { x: 0, y: 1, z: 0 }]],
        closed: true,
        style: { fill: "red", opacity: 0.92, flat: true },
      },
    ]);
  });

  it.each([
    ["2x2", 24],
    ["3x3", 40],
    ["1x1", 16],
    ["4x1", 20 + 8],
  ])("draws mesh lines=%s on a 4 × 4 grid as %i edges", (lines, count) => {
    const { shapes } = frame(`r(u, v) = point(u, v, 0)\nsurface(r, 0, 1, 0, 1) n=4 lines=${lines}`);
    const edges = shapes.filter((s): s is Polyline => s.kind === "polyline" && !s.closed);
    expect(edges.every((e) => e.style.color === "ink" && e.style.width === 0.7 && e.style.opacity === 0.35)).toBe(true);
    const all = edges.flatMap((e) => e.points.map((p) => p.map((q) => `${q.x},${q.y}`).sort().join(" ")));
    expect(new Set(all).size).toBe(count);
    expect(all).toHaveLength(count);
  });

  it("keeps faces where= holds and gives them heat= between 0 and 1", () => {
    const { shapes } = frame("r(u, v) = point(u, v, u)\nsurface(r, -1, 1, -1, 1) n=4 where=(z <= 0) heat=(2*v)");
    const kept = faces(shapes);
    expect(kept).toHaveLength(8);
    expect(kept.every((f) => f.points[0].every((p) => p.x <= 0))).toBe(true);
    expect(kept.map((f) => f.style.heat).slice(0, 4)).toEqual([0, 0, 0.5, 1]);
  });

  it("closes a tube around a closed knot, its normals carried without a seam", () => {
    // A trefoil: its normal comes back turned, and the turn is spread along the tube.
    const text = "c(t) = point(sin(t) + 2*sin(2*t), cos(t) - 2*cos(2*t), -sin(3*t))\ntube(c, 0, 2*pi, 0.3) n=60x8";
    const { shapes, errors } = frame(text);
    expect(errors).toEqual([]);
    const list = faces(shapes);
    expect(list).toHaveLength(60 * 8);
    for (let j = 0; j < 8; j++) {
      const first = list[j].points[0][0];
      const last = list[59 * 8 + j].points[0][1];
      expect(near(first, last, 1e-6)).toBe(true);
    }
    // Every point of the tube lies at its radius from the curve.
    for (let i = 0; i < 60; i++) {
      const t = (2 * Math.PI * i) / 60;
      const c = { x: Math.sin(t) + 2 * Math.sin(2 * t), y: Math.cos(t) - 2 * Math.cos(2 * t), z: -Math.sin(3 * t) };
      const p = list[i * 8].points[0][0];
      expect(Math.hypot(p.x - c.x, p.y - c.y, (p.z ?? 0) - c.z)).toBeCloseTo(0.3, 9);
    }
  });

  it.each([
    ["r(u, v) = point(u, v, 0)\nsurface(r, 0, 1, 0)", "surface(r, u0, u1, v0, v1) needs the ranges of u and v"],
    ["r(u, v) = u\nsurface(r, 0, 1, 0, 1)", "a surface needs a function of two parameters that returns a point, as in r(u, v) = point(u, v, u^2 - v^2)"],
    ["c(t) = point(t, 0, 0)\ntube(c, 0, 1)", "tube(c, a, b, radius) needs the range of t and the radius"],
    ["c(t) = t\ntube(c, 0, 1, 0.1)", "tube needs a curve: c(t) should give a point"],
  ])("refuses %s", (text, message) => {
    expect(frame(text).errors).toEqual([{ line: 2, message }]);
  });
});

describe("vector fields and flow lines", () => {
  it("centres arrows of one scale on the cells and drops those too short to see", () => {
    const { shapes, errors } = frame("V(x, y) = point(x + 2.5, 0)\nvectorfield(V, 2)");
    expect(errors).toEqual([]);
    // Two columns of cells 5 wide: the arrows at x = 2.5 are the longest, 0.85 × 5; those at x = -2.5 vanish.
    expect(shapes).toEqual(
      [-2.5, 2.5].map((y) => ({
        kind: "polyline",
        points: [[{ x: 2.5 - 2.125, y }, { x: 2.5 + 2.125, y }]],
        closed: false,
        arrow: true,
        style: { width: 1.4 },
      })),
    );
  });

  it("draws nothing for a zero field, and raises no error", () => {
    expect(frame("V(x, y) = point(0, 0)\nvectorfield(V)")).toMatchObject({ shapes: [], errors: [] });
  });

  it("stops a flow line at the first point that is not finite", () => {
    const [path] = pieces(only("V(x, y) = point(x^2, 0)\nflowline(V, point(1, 0), 2, 100)"));
    expect(path.length).toBeGreaterThan(40);
    expect(path.length).toBeLessThan(101);
    expect(path.every((p) => Number.isFinite(p.x))).toBe(true);
  });

  it("needs a field that gives points", () => {
    expect(frame("V(x, y) = x\nflowline(V, point(1, 0), 1)").errors).toEqual([
      { line: 2, message: "flowline needs a vector field: V(x, y) should give a point" },
    ]);
  });
});

describe("arguments", () => {
  it.each([
    ["segment(point(0, 0), 1)", "argument 2 should be a point, not a number"],
    ["ngon(point(0, 0), [1, 2])", "argument 2 should be a number, not a list"],
    ["g = 3\ngraph(g, 0, 1)", "g is not a function", 2],
    ['f(x) = x\nriemann(f, 0, 1, 4, "top")', 'riemann takes "left", "right" or "mid" as its fifth argument', 2],
    ["f(x) = x\ngraph(f, 0, point(1, 1))", "argument 3 should be a number, not a point", 2],
  ])("%s fails with its message", (text, message, line = 1) => {
    expect(frame(text).errors).toEqual([{ line, message }]);
  });
});

describe("pictures of an extreme shape", () => {
  // The size comes from the figure's text; sampling must stay bounded whatever it says.
  it.each([
    ["a graph 100,000,000 pixels wide", "view size 100000000x400\nf(x) = x\ngraph f", 1, 5001],
    ["a level set 100,000 pixels high", "view size 1x100000\nF(x, y) = x^2 + y^2\nimplicit(F, 4) n=400", 1, 2 * 401 + 2 * 400],
    ["a vector field 4,000 pixels high", "view size 1x4000\nV(x, y) = point(1, 0)\nvectorfield(V)", 15 * 60, 2],
  ])("keeps %s bounded", (_, text, shapes, points) => {
    const frame_ = frame(text);
    expect(frame_.errors).toEqual([]);
    expect(frame_.shapes.length).toBeLessThanOrEqual(shapes);
    expect(pieces(frame_.shapes[0]).flat().length).toBeLessThanOrEqual(points);
  });
});
