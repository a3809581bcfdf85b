/**
 * A frame of a 24 × 24 surface in space whose camera turns, beside
 * hand-written JavaScript making the same projected, lit and sorted faces,
 * in the same run. Run with: npx vitest bench --run src/figure-language/space.bench.ts
 */
import { bench, describe } from "vitest";
import { compileFigure } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";
import type { Shape } from "./figure-shapes";
import type { Point } from "./values";

const figure = compileFigure(
  parseFigure("view x -2..2, y -2..2, z -1..1, noaxes\nr(u, v) = point(u, v, 0.8*sin(u)*cos(v))\nsurface(r, -2, 2, -2, 2)").ir,
);

const N = 24;

/** The same frame written directly (the view's centre is the origin): grid, projection, Newell light, mean depth, sort. */
function direct(az: number, el: number): Shape[] {
  const right = [-Math.sin(az), Math.cos(az), 0];
  const up = [-Math.sin(el) * Math.cos(az), -Math.sin(el) * Math.sin(az), Math.cos(el)];
  const toward = [Math.cos(el) * Math.cos(az), Math.cos(el) * Math.sin(az), Math.sin(el)];
  const l = [0, 1, 2].map((i) => -0.35 * right[i] + 0.55 * up[i] + 0.75 * toward[i]);
  const ll = Math.hypot(l[0], l[1], l[2]);
  const grid = new Float64Array((N + 1) * (N + 1) * 3);
  for (let i = 0; i <= N; i++) {
    for (let j = 0; j <= N; j++) {
      const u = -2 + (4 * i) / N;
      const v = -2 + (4 * j) / N;
      const k = (i * (N + 1) + j) * 3;
      grid[k] = u;
      grid[k + 1] = v;
      grid[k + 2] = 0.8 * Math.sin(u) * Math.cos(v);
    }
  }
  const faces: { shape: Shape; depth: number }[] = [];
  for (let i = 0; i < N; i++) {
    for (let j = 0; j < N; j++) {
      const idx = [i * (N + 1) + j, (i + 1) * (N + 1) + j, (i + 1) * (N + 1) + j + 1, i * (N + 1) + j + 1].map((q) => q * 3);
      let nx = 0;
      let ny = 0;
      let nz = 0;
      let depth = 0;
      const points: Point[] = [];
      for (let c = 0; c < 4; c++) {
        const a = idx[c];
        const b = idx[(c + 1) % 4];
        nx += (grid[a + 1] - grid[b + 1]) * (grid[a + 2] + grid[b + 2]);
        ny += (grid[a + 2] - grid[b + 2]) * (grid[a] + grid[b]);
        nz += (grid[a] - grid[b]) * (grid[a + 1] + grid[b + 1]);
        const [x, y, z] = [grid[a], grid[a + 1], grid[a + 2]];
        depth += x * toward[0] + y * toward[1] + z * toward[2];
        points.push({ x: x * right[0] + y * right[1] + z * right[2], y: x * up[0] + y * up[1] + z * up[2] });
      }
      const n = Math.hypot(nx, ny, nz);
      const shade = n === 0 ? 0.6 : 0.32 + (0.68 * Math.abs(nx * l[0] + ny * l[1] + nz * l[2])) / ll / n;
      faces.push({
        shape: { kind: "polyline", points: [points], closed: true, style: { fill: "accent", opacity: 0.92, shade } },
        depth: depth / 4,
      });
    }
  }
  return faces.sort((a, b) => a.depth - b.depth).map((f) => f.shape);
}

let turn = 0;

describe("a frame of a 24 × 24 surface in space, the camera turning", () => {
  bench("figure", () => {
    turn += 0.01;
    void figure.run({}, { turn: { az: turn, el: 0 } });
  });
  bench("direct JavaScript", () => {
    turn += 0.01;
    void direct(0.7 + turn, 0.42);
  });
});
