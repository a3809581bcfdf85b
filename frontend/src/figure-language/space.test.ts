import { describe, expect, it } from "vitest";
import { compileFigure } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";
import type { FigureView } from "./figure-ir";
import type { Shape } from "./figure-shapes";
import { gridStep, guides, makeProjection, paint, projectFrame, projectShape, shadeOf } from "./space";
import type { Point } from "./values";

function frame(text: string, turn?: { az: number; el: number }) {
  const parsed = parseFigure(text);
  expect(parsed.errors).toEqual([]);
  return compileFigure(parsed.ir).run({}, turn ? { turn } : {});
}

type Polyline = Extract<Shape, { kind: "polyline" }>;
const polylines = (shapes: readonly Shape[]) => shapes.filter((s): s is Polyline => s.kind === "polyline");

/** A cube -1..1 without guides, seen from the given camera. */
const CUBE = "view x -1..1, y -1..1, z -1..1, noaxes";
const R = Math.sqrt(3);

describe("the camera and the screen", () => {
  it("clamps the elevation to 1.55, adding the reader's turn first", () => {
    const at = (camera: string, turn?: { az: number; el: number }) =>
      frame(`${CUBE} camera(${camera})\npoint(0.3, 0.5, 0.7)`, turn).shapes;
    expect(at("0.7, 1.6")).toEqual(at("0.7, 1.55"));
    expect(at("0.2, 1.5", { az: 0.5, el: 0.3 })).toEqual(at("0.7, 1.55"));
    expect(at("0.7, 1.5")).not.toEqual(at("0.7, 1.55"));
  });

  it.each([
    ["wide", "size 640x400", 1, [(R * 640) / 400, R]],
    ["tall", "size 300x600", 1, [R, 2 * R]],
    ["wide, zoomed twice", "size 640x400 zoom 2", 2, [(R * 640) / 400 / 2, R / 2]],
  ])("spans the screen of a %s picture", (_, options, _zoom, [X, Y]) => {
    const { view } = frame(`${CUBE} ${options}`);
    expect(view.x[0]).toBeCloseTo(-X, 12);
    expect(view.x[1]).toBeCloseTo(X, 12);
    expect(view.y[1]).toBeCloseTo(Y, 12);
    expect([view.grid, view.axes]).toEqual([false, false]);
  });

  it("reports a camera that is not a number on line 0 and keeps the default", () => {
    const { errors, shapes } = frame(`${CUBE} camera(0.7, point(1, 2))\npoint(0, 0, 1)`);
    expect(errors).toEqual([{ line: 0, message: "the camera elevation should be a number, not a point" }]);
    expect(shapes).toEqual(frame(`${CUBE}\npoint(0, 0, 1)`).shapes);
  });

  it("follows a slider in the camera", () => {
    const text = `${CUBE} camera(a, 0)\na = slider(0, 0, 3)\npoint(0, 1, 0)`;
    const figure = compileFigure(parseFigure(text).ir);
    const x = (a: number) => (figure.run({ a }).shapes[0] as { at: Point }).at.x;
    expect(x(0)).toBeCloseTo(1, 12);
    expect(x(Math.PI / 2)).toBeCloseTo(0, 12);
  });
});

describe("projection", () => {
  it("puts a circle in the plane of its centre", () => {
    // Seen edge-on from the side, the circle at height 0.5 is a flat line at 0.5 on the screen.
    const runs = polylines(frame(`${CUBE} camera(0, 0)\ncircle(point(0, 0, 0.5), 0.8)`).shapes);
    for (const run of runs) for (const p of run.points[0]) expect(p.y).toBeCloseTo(0.5, 12);
  });

  it.each([
    ["a solid circle", 16, "circle(point(0, 0, 0), 1)"],
    ["a dashed circle", 1, "circle(point(0, 0, 0), 1) dashed"],
    ["a segment", 1, "segment(point(0, 0, 0), point(1, 1, 1))"],
    ["a polyline of 13 points", 2, "polyline([point(k/12, 0, 0) for k in range(13)])"],
  ])("cuts %s into %i runs of at most six segments", (_, runs, mark) => {
    const shapes = polylines(frame(`${CUBE}\n${mark}`).shapes);
    expect(shapes).toHaveLength(runs);
    for (const s of shapes) expect(s.points[0].length).toBeLessThanOrEqual(mark.includes("dashed") ? 97 : 7);
  });

  it("keeps the arrow on the last run only", () => {
    const shapes = polylines(frame(`${CUBE}\nvector(point(-1, 0, 0), point(1, 0, 0))\npolyline([point(k/12, 1, 0) for k in range(13)])`).shapes);
    expect(shapes.filter((s) => s.arrow)).toHaveLength(1);
  });

  it("leaves out what perspective would put behind the eye instead of mirroring it", () => {
    // Looking along x, the eye is 4R out; points at x = 8 and 10 are beyond 3.9R.
    const text = `${CUBE} camera(0, 0) perspective\npolyline([point(2k, 1, 0) for k in range(6)])`;
    const runs = polylines(frame(text).shapes);
    expect(runs).toHaveLength(1);
    expect(runs[0].points[0]).toHaveLength(4);
    for (const p of runs[0].points[0]) expect(p.x).toBeGreaterThan(0);
    const f = (4 * R) / (4 * R - 6);
    expect(runs[0].points[0][3].x).toBeCloseTo(f, 12);
  });

  it("places a screen text over the picture, drawn last", () => {
    const { shapes, view } = frame(`${CUBE}\ntext(-1, 1, "corner")\npoint(0, 0, 1)`);
    expect(shapes.at(-1)).toMatchObject({ kind: "text", at: { x: view.x[0], y: view.y[1] }, screen: true });
  });

  it("keeps the point before projection and drops the drag", () => {
    const { shapes } = frame(`${CUBE}\na = slider(0, -1, 1)\nP = point(a, 0, 0.5) drag`);
    expect(shapes[0]).toMatchObject({ kind: "point", name: "P", space: { x: 0, y: 0, z: 0.5 } });
    expect(shapes[0]).not.toHaveProperty("drag");
  });
});

describe("faces", () => {
  it("lights a face facing the viewer at 0.32 + 0.68·0.75/√0.9875", () => {
    const { shapes } = frame(`${CUBE} camera(0, 0)\npolygon(point(0, 0, 0), point(0, 0.05, 0), point(0, 0.05, 0.05)) fill=red`);
    expect(shapes).toHaveLength(1);
    expect(shapes[0].style.shade).toBeCloseTo(0.32 + (0.68 * 0.75) / Math.sqrt(0.9875), 12);
    expect(shapes[0].style.shade).toBeCloseTo(0.833, 3);
  });

  it.each([
    ["a flat face is not lit", "fill=red flat", undefined],
    ["a face without area is lit at 0.6", "fill=red", 0.6],
  ])("%s", (_, style, shade) => {
    const corners = style === "fill=red" ? "point(0, 0, 0), point(0.05, 0, 0), point(0.1, 0, 0)" : "point(0, 0, 0), point(0.05, 0, 0), point(0, 0.05, 0)";
    const { shapes } = frame(`${CUBE}\npolygon(${corners}) ${style}`);
    expect(shapes[0].style.shade).toBe(shade);
  });

  it("cuts a large filled face into k² triangles per edge, outlined when it has a stroke", () => {
    // A square of side 0.5 reaches 0.71 from its first corner: k = ceil(0.71 / (0.12·√3)) = 4.
    const square = "polygon(point(0, 0, 0), point(0.5, 0, 0), point(0.5, 0.5, 0), point(0, 0.5, 0))";
    const filled = polylines(frame(`${CUBE}\n${square} fill=red`).shapes);
    expect(filled).toHaveLength(4 * 16);
    expect(filled.every((s) => s.closed && s.points[0].length === 3 && s.style.color === undefined)).toBe(true);
    const outlined = polylines(frame(`${CUBE}\n${square} fill=red color=blue`).shapes);
    expect(outlined.filter((s) => !s.closed)).toHaveLength(1);
    const big = polylines(frame(`${CUBE}\npolygon(point(-1, -1, 0), point(1, -1, 0), point(1, 1, 0), point(-1, 1, 0)) fill=red`).shapes);
    expect(big).toHaveLength(4 * 144);
  });

  it("draws a point on a surface in front of the face it lies on", () => {
    const { shapes } = frame(`${CUBE}\nP = point(0, 0, 0)\nr(u, v) = point(u, v, 0)\nsurface(r, -1, 1, -1, 1) n=1`);
    expect(shapes.map((s) => s.kind)).toEqual(["polyline", "point"]);
  });

  it("gives a surface's faces their mesh edges at the same depth, and never cuts them", () => {
    const { shapes } = frame(`${CUBE}\nr(u, v) = point(u, v, u*v)\nsurface(r, -1, 1, -1, 1) n=2 lines=2x2`);
    const faces = polylines(shapes).filter((s) => s.closed);
    expect(faces).toHaveLength(4);
    const edges = polylines(shapes).filter((s) => !s.closed);
    expect(edges).toHaveLength(4);
    for (const e of edges) expect(shapes[shapes.indexOf(e) - 1]).toBe(faces.find((f) => shapes.indexOf(f) === shapes.indexOf(e) - 1));
  });

  describe("faces on a line", () => {
    const outer = "outer(u, s) = point(u, cos(s), sin(s))\nsurface(outer, -1, 1, 0, 3) n=4x6 opacity=0.5";
    const wall = "wall(u, s) = point(u, 0 * cos(s), 0 * sin(s))";
    const faces = (text: string) => polylines(frame(`${CUBE}\n${text}`).shapes).filter((s) => s.closed);
    it.each([
      ["without a stroke (opacity below 0.8) and without mesh lines", "opacity=0.4", 0],
      ["outlined in their own colour at the default opacity", "", 24],
      ["at opacity 0.8", "opacity=0.8", 24],
      ["with their mesh lines", "opacity=0.4 lines=4x6", 24],
    ])("leaves out the faces of a wall of radius 0 %s only when they paint nothing", (_, style, count) => {
      expect(faces(`${wall}\nsurface(wall, -1, 1, 0, 3) n=4x6 ${style}`)).toHaveLength(count);
    });

    it("draws the same picture with or without an unstroked wall of radius 0", () => {
      const alone = frame(`${CUBE}\n${outer}`).shapes;
      expect(frame(`${CUBE}\n${outer}\n${wall}\nsurface(wall, -1, 1, 0, 3) n=4x6 opacity=0.4`).shapes).toEqual(alone);
      expect(alone.length).toBeGreaterThan(0);
    });

    it("keeps the faces at a cone's tip, whose corners meet at one point but not on one line", () => {
      expect(faces("cone(u, s) = point(u * cos(s), u * sin(s), u)\nsurface(cone, 0, 1, 0, 6.3) n=2x4 opacity=0.4")).toHaveLength(8);
    });
  });

  it("sorts farther pieces first, keeping the order of pieces at one depth", () => {
    const { shapes } = frame(`${CUBE} camera(0, 0)\npoint(1, 0, 0) red\npoint(-1, 0, 0) green\npoint(-1, 0, 0.5) purple`);
    expect(shapes.map((s) => s.style.color)).toEqual(["green", "purple", "red"]);
  });
});

describe("guides", () => {
  it.each([
    [10, 1],
    [4, 0.5],
    [2, 0.2],
    [6, 1],
    [40, 5],
    [0.3, 0.05],
  ])("puts grid lines of a span %f every %f", (span, step) => {
    expect(gridStep(span)).toBeCloseTo(step, 12);
  });

  it("draws the box's twelve edges, the axes with their names, and the floor's grid", () => {
    const { shapes } = frame("view x -1..1, y -2..2, z 0..1, box, grid\nP = point(0, 0, 0) hidden");
    const lines = polylines(shapes);
    expect(lines.filter((s) => s.style.color === "muted" && s.style.width === 0.8)).toHaveLength(12);
    expect(lines.filter((s) => s.arrow)).toHaveLength(3);
    expect(shapes.filter((s) => s.kind === "text").map((s) => (s as { text: string }).text).sort()).toEqual(["x", "y", "z"]);
    // x: -1..1 every 0.2 (11 lines), y: -2..2 every 0.5 (9 lines), one segment each.
    expect(lines.filter((s) => s.style.color === "grid")).toHaveLength(20);
  });
});

describe("errors in space", () => {
  it("leaves out only a shape that cannot be drawn in space, reporting it on its line", () => {
    const proj = makeProjection({ x: [-1, 1], y: [-1, 1], z: [-1, 1], width: 400, height: 400, grid: false, axes: false, perspective: false, box: false }, 0.7, 0.42);
    const raster: Shape = { kind: "raster", x: [0, 1], y: [0, 1], cols: 1, rows: 1, values: [0.5], colors: ["red", "blue"], mode: "sequential", style: {} };
    const point: Shape = { kind: "point", at: { x: 0, y: 0, z: 0 }, style: {} };
    const errors: [number, string][] = [];
    const shapes = projectFrame(proj, [point, raster, point], [3, 5, 7], (line, e) => errors.push([line, (e as Error).message]), () => new Error("too many"));
    expect(shapes).toHaveLength(2);
    expect(errors).toEqual([[5, "a heat map is drawn in a plane view, not in space"]]);
  });

  it.each([
    ["implicit", "F(x, y) = x\nimplicit(F)", "implicit(F) draws a level set in a plane view"],
    ["vectorfield", "V(x, y) = point(1, 0)\nvectorfield(V)", "vectorfield(V) draws in a plane view; in space, draw vector(P, P + V(P)) in a loop"],
  ])("refuses %s in space", (_, text, message) => {
    expect(frame(`${CUBE}\n${text}`).errors).toEqual([{ line: 3, message }]);
  });

  it("stops at 20,000 pieces after projection", () => {
    const big = "polygon(point(-1, -1, 0), point(1, -1, 0), point(1, 1, 0), point(-1, 1, 0)) fill=red";
    const { shapes, errors } = frame(`${CUBE}\nfor k in range(40):\n  ${big}`);
    expect(shapes).toHaveLength(20_000);
    expect(errors).toEqual([{ line: 3, message: "more than 20,000 shapes in one frame" }]);
  });
});

describe("shade", () => {
  it("is the same for a face whichever way round its corners go", () => {
    const proj = makeProjection({ x: [-1, 1], y: [-1, 1], z: [-1, 1], width: 400, height: 400, grid: false, axes: false, perspective: false, box: false }, 0.3, 0.2);
    const corners = [{ x: 0, y: 0, z: 0 }, { x: 1, y: 0, z: 0.2 }, { x: 0, y: 1, z: 0.4 }];
    expect(shadeOf(proj, corners)).toBeCloseTo(shadeOf(proj, [...corners].reverse()), 12);
  });
});

describe("projections kept from frame to frame", () => {
  // Shapes a mark keeps between frames are the same objects; under a camera that moved, or
  // another view, they must be projected again, never drawn where they were.
  const view = { x: [-1, 1], y: [-1, 1], z: [-1, 1], width: 400, height: 400, grid: true, axes: true, perspective: false, box: true } as const;
  const shapes: Shape[] = [
    { kind: "polyline", points: [[{ x: -1, y: -1, z: 0 }, { x: 1, y: -1, z: 0.5 }, { x: 1, y: 1, z: 0 }, { x: -1, y: 1, z: -0.5 }]], closed: true, style: { fill: "accent" } },
    { kind: "polyline", points: [[{ x: -1, y: 0, z: 1 }, { x: 1, y: 0, z: -1 }]], closed: false, style: {} },
    { kind: "point", at: { x: 0.2, y: 0.3, z: 0.4 }, style: { label: "P" } },
  ];
  const zoomed = { ...view, zoom: 2 };
  const near = { ...view, perspective: true };
  it.each([
    ["the camera turns", [[view, 0.7, 0.42], [view, 1.2, 0.42], [view, 1.2, 0.9], [view, 0.7, 0.42]]],
    ["the view zooms under the same camera", [[view, 0.7, 0.42], [zoomed, 0.7, 0.42], [view, 0.7, 0.42]]],
    ["perspective comes on under the same camera", [[view, 0.7, 0.42], [near, 0.7, 0.42], [near, 0.7, 0.42]]],
    ["the view is made again, resized, under the same camera", [[view, 0.7, 0.42], [{ ...view }, 0.7, 0.42], [{ ...view, width: 300 }, 0.7, 0.42]]],
  ] as const)("draws each frame as freshly made shapes would be when %s", (_, cameras) => {
    for (const [v, az, el] of cameras) {
      const proj = makeProjection(v, az, el);
      const fresh = paint([...guides(v), ...shapes].flatMap((s) => projectShape(proj, s)));
      expect(projectFrame(proj, shapes, [2, 3, 4], () => {}, () => new Error("too many"))).toEqual(fresh);
    }
  });

  it("gives a figure whose text was read again into an equal view its shapes' last pieces, not new ones", () => {
    const frameOf = (v: FigureView) => projectFrame(makeProjection(v, 0.7, 0.42), shapes, [2, 3, 4], () => {}, () => new Error("too many"));
    const first = new Set(frameOf(view));
    const again = frameOf({ ...view });
    // The guides are the view's own, made for the new view; every piece of the frame's shapes is kept.
    const kept = again.filter((s) => first.has(s));
    expect(kept.length).toBe(again.length - guides(view).flatMap((g) => projectShape(makeProjection(view, 0.7, 0.42), g)).length);
    expect(kept.length).toBeGreaterThan(0);
  });
});
