/**
 * Marks beside independent references: level sets beside d3-contour's
 * marching squares, and flow lines beside paths solved to 30 digits by
 * mpmath (fixtures/make-flowline-table.py writes the table).
 */
import { contours } from "d3-contour";
import { describe, expect, it } from "vitest";
import { compileFigure } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";
import type { Shape } from "./figure-shapes";
import table from "./fixtures/flowline-table.json";
import type { Point } from "./values";

function polyline(text: string): readonly (readonly Point[])[] {
  const parsed = parseFigure(text);
  expect(parsed.errors).toEqual([]);
  const { shapes, errors } = compileFigure(parsed.ir).run();
  expect(errors).toEqual([]);
  expect(shapes).toHaveLength(1);
  return (shapes[0] as Extract<Shape, { kind: "polyline" }>).points;
}

describe("implicit beside d3-contour", () => {
  // Level sets around a region inside the view (d3-contour closes a region along the
  // border), passing no cell with a saddle, where the two programs settle the cell
  // differently (d3-contour has no mean rule).
  type Case = readonly [name: string, body: string, F: (x: number, y: number) => number, level: number, loops: number];
  const cases: Case[] = [
    ["a circle", "4 - x^2 - y^2", (x: number, y: number) => 4 - x * x - y * y, 0, 1],
    [
      "two blobs",
      "exp(-((x - 1.5)^2 + y^2)) + exp(-((x + 1.5)^2 + y^2))",
      (x: number, y: number) => Math.exp(-((x - 1.5) ** 2 + y * y)) + Math.exp(-((x + 1.5) ** 2 + y * y)),
      0.5,
      2,
    ],
    ...[
      [1, 2],
      [-1, 1],
    ].map(
      ([level, loops]) =>
        [
          `a Cassini oval at ${level}`,
          "4*(x^2 - y^2) - (x^2 + y^2)^2",
          (x: number, y: number) => 4 * (x * x - y * y) - (x * x + y * y) ** 2,
          level,
          loops,
        ] as Case,
    ),
  ];
  it.each(cases)("draws %s with the same crossings and loops", (_, body, F, level, loops) => {
    const view = { x: [-4, 4], y: [-3, 3], cols: 120 };
    const rows = Math.max(4, Math.round((view.cols * 300) / 400));
    const chains = polyline(`view x -4..4, y -3..3, size 400x300\nF(x, y) = ${body}\nimplicit(F, ${level}) n=${view.cols}`);

    const dx = 8 / view.cols;
    const dy = 6 / rows;
    const values: number[] = [];
    for (let j = 0; j <= rows; j++) for (let i = 0; i <= view.cols; i++) values.push(F(-4 + i * dx, -3 + j * dy));
    const [shape] = contours().size([view.cols + 1, rows + 1]).thresholds([level])(values);
    // d3-contour puts the sample of index i at i + 0.5.
    const rings = shape.coordinates.flat().map((ring) => ring.map(([gx, gy]) => ({ x: -4 + (gx - 0.5) * dx, y: -3 + (gy - 0.5) * dy })));

    expect(chains).toHaveLength(loops);
    expect(rings).toHaveLength(loops);
    const key = (p: Point) => `${p.x.toFixed(9)} ${p.y.toFixed(9)}`;
    const ours = new Set(chains.flat().map(key));
    const theirs = new Set(rings.flat().map(key));
    expect(ours.size).toBeGreaterThan(20);
    expect([...ours].sort()).toEqual([...theirs].sort());
    for (const chain of chains) expect(key(chain[0])).toBe(key(chain.at(-1)!));
  });
});

describe("flowline beside paths solved to 30 digits", () => {
  it.each(table.map((c) => [c.name, c] as const))("follows %s", (_, c) => {
    const start = `point(${c.start.join(", ")})`;
    const [path] = polyline(`${c.field}\nflowline(V, ${start}, ${c.time}, 1000)`);
    expect(path).toHaveLength(1001);
    c.points.forEach((expected, k) => {
      const p = path[k * 100];
      const got = [p.x, p.y, ...(p.z !== undefined ? [p.z] : [])];
      expect(got).toHaveLength(expected.length);
      got.forEach((v, i) => expect(Math.abs(v - expected[i])).toBeLessThan(1e-6 * (1 + Math.abs(expected[i]))));
    });
  });
});
