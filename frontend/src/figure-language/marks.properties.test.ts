import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { compileFigure, FRAME_LIMITS } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";

/** Numbers marks should survive: ordinary, huge, zero, not a number, and a slider. */
const N = fc.constantFrom("0", "1", "-1", "2.6", "1000", "1e9", "-1e300", "0/0", "1/0", "a", "-a");

const FUNCTIONS = [
  "a = slider(1, -2, 3)",
  "f(x) = 1/x + a",
  "k(t) = point(cos(t), a*sin(t))",
  "F(x, y) = x^2 - y^2 - a",
  "V(x, y) = point(-y, a*x)",
  "W(x, y, z) = point(y, -x, a)",
  "r(u, v) = point(u, v, a*u*v)",
  "c(t) = point(cos(t), sin(t), a*t)",
];

/** Marks with holes for numbers. */
const MARKS: readonly ((n: readonly string[]) => string)[] = [
  (n) => `graph(f, ${n[0]}, ${n[1]})`,
  () => "graph f",
  (n) => `graph(k, ${n[0]}, ${n[1]}) n=50`,
  (n) => `tangent(f, ${n[0]})`,
  (n) => `area(f, ${n[0]}, ${n[1]})`,
  (n) => `riemann(f, ${n[0]}, ${n[1]}, ${n[2]}, "mid")`,
  (n) => `implicit(F, ${n[0]}) n=40`,
  (n) => `vectorfield(V, ${n[0]})`,
  (n) => `flowline(V, point(${n[0]}, ${n[1]}), ${n[2]}, ${n[3]})`,
  (n) => `flowline(W, point(${n[0]}, ${n[1]}, ${n[2]}), ${n[3]})`,
  (n) => `glue(point(${n[0]}, ${n[1]}), point(${n[2]}, 1), ${n[3]})`,
  (n) => `ngon(point(${n[0]}, 0), ${n[1]}, ${n[2]}, ${n[3]}) fill=green`,
  (n) => `anglemark(point(${n[0]}, 1), point(0, ${n[1]}), point(${n[2]}, ${n[3]}))`,
  (n) => `line(point(${n[0]}, ${n[1]}), point(${n[2]}, ${n[3]}, 1))`,
  (n) => `ray(point(${n[0]}, ${n[1]}, 0), point(${n[2]}, ${n[3]}))`,
  (n) => `path("M ${n[0]} 0 L #{a} 1 C 0 1 #{point(a, 2)} 3 4 Q 1 1 2 2 Z m 1 1 h 1")`,
  (n) => `surface(r, ${n[0]}, ${n[1]}, -1, 1) n=6 lines=2x3 where=(z > ${n[2]}) heat=(x)`,
  (n) => `tube(c, 0, ${n[0]}, ${n[1]}) n=20x6`,
  (n) => `circle(point(${n[0]}, 0, ${n[1]}), ${n[2]}) fill=red`,
  (n) => `circle(point(0, 0, 0), ${n[0]}) dashed`,
  (n) => `polygon(point(${n[0]}, 0, 0), point(1, ${n[1]}, 0), point(0, 1, ${n[2]})) fill=green color=red`,
  (n) => `rect(${n[0]}, ${n[1]}, 2, ${n[2]}) fill=green`,
  (n) => `text(${n[0]}, ${n[1]}, "t")`,
  (n) => `vector(point(0, 0, 0), point(${n[0]}, ${n[1]}, ${n[2]}))`,
];

const VIEWS = fc.oneof(
  fc.constant("view x -3..3, y -2..2"),
  fc
    .tuple(N, N, fc.boolean(), fc.constantFrom("", " zoom 2"), fc.constantFrom("", " box", " grid", " box grid"))
    .map(([az, el, persp, zoom, extra]) => `view x -2..2, y -2..2, z -1..1 camera(${az}, ${el})${persp ? " perspective" : ""}${zoom}${extra}`),
);

const figure = fc
  .tuple(VIEWS, fc.array(fc.tuple(fc.nat(MARKS.length - 1), fc.array(N, { minLength: 4, maxLength: 4 }), fc.boolean()), { maxLength: 8 }))
  .map(([view, marks]) =>
    [view, ...FUNCTIONS, ...marks.flatMap(([m, n, loop]) => (loop ? ["for j in range(3):", `  ${MARKS[m](n)}`] : [MARKS[m](n)]))].join("\n"),
  );

describe("frames of marks, in the plane and in space", () => {
  it("never throw, stay within the shape limit, name lines of the text, and repeat exactly", () => {
    fc.assert(
      fc.property(figure, (text) => {
        const count = text.split("\n").length;
        const compiled = compileFigure(parseFigure(text).ir);
        for (const a of [1, 3, -2]) {
          const frame = compiled.run({ a });
          expect(frame.shapes.length).toBeLessThanOrEqual(FRAME_LIMITS.shapes);
          // Line 0 is the view's camera, which a number that is not one can break.
          for (const { line } of frame.errors) expect(line >= 0 && line <= count).toBe(true);
          if (a === 1) expect(compiled.run({ a })).toEqual(frame);
        }
      }),
      { numRuns: 100, seed: 112 },
    );
  }, 180_000);

  it("keeps every frame under 20,000 shapes however many faces a loop makes", () => {
    const text = "view x -1..1, y -1..1, z -1..1\nr(u, v) = point(u, v, 0)\nfor k in range(30):\n  surface(r, -1, 1, -1, 1) n=30";
    const { shapes, errors } = compileFigure(parseFigure(text).ir).run();
    expect(shapes.length).toBeLessThanOrEqual(FRAME_LIMITS.shapes);
    expect(errors).toEqual([{ line: 4, message: "more than 20,000 shapes in one frame" }]);
  });
});
