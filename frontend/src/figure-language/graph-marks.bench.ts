/**
 * A frame of `graph f` and a frame of the graph of f' (1,000 samples each),
 * beside hand-written JavaScript making the same polylines, in the same run.
 * Run with: npx vitest bench --run src/figure-language/graph-marks.bench.ts
 */
import { bench, describe } from "vitest";
import { compileFigure } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";
import type { Shape } from "./figure-shapes";
import type { Point } from "./values";

// 1498 pixels give round(1498 / 1.5) = 999 intervals: 1,000 samples over x -5..5.
const VIEW = "view x -5..5, y -5..5, size 1498x400";
const F = "f(x) = sin(3x) exp(-x^2 / 4) + 0.3x^2 - ln(1 + x^2)";

// The line's width follows a slider moved on every frame, so that each frame draws the graph
// again (a graph whose inputs did not change is kept from the frame before, which costs nothing).
const value = compileFigure(parseFigure(`${VIEW}\nw = slider(2, 1, 3)\n${F}\ngraph f width=(w)`).ir);
const slope = compileFigure(parseFigure(`${VIEW}\nw = slider(2, 1, 3)\n${F}\ndf(x) = f'(x)\ngraph df width=(w)`).ir);
let frames = 0;
const width = () => ((frames = (frames + 1) % 2) === 0 ? 2 : 2.5);

const f = (x: number) => Math.sin(3 * x) * Math.exp(-(x * x) / 4) + 0.3 * x * x - Math.log(1 + x * x);
const df = (x: number) =>
  3 * Math.cos(3 * x) * Math.exp(-(x * x) / 4) - (x / 2) * Math.sin(3 * x) * Math.exp(-(x * x) / 4) + 0.6 * x -
  (2 * x) / (1 + x * x);

/** The same polyline written directly: samples into a Float64Array, broken where a value leaves the reach. */
function direct(fn: (x: number) => number): Shape[] {
  const m = 999;
  const ys = new Float64Array(m + 1);
  for (let i = 0; i <= m; i++) ys[i] = fn(-5 + (10 * i) / m);
  const pieces: Point[][] = [];
  let piece: Point[] = [];
  for (let i = 0; i <= m; i++) {
    const y = ys[i];
    if (Number.isFinite(y) && y <= 45 && y >= -45) piece.push({ x: -5 + (10 * i) / m, y });
    else if (piece.length > 0) {
      pieces.push(piece);
      piece = [];
    }
  }
  if (piece.length > 0) pieces.push(piece);
  return [{ kind: "polyline", points: pieces.filter((p) => p.length >= 2), closed: false, style: {} }];
}

describe("a frame of graph f, 1,000 samples", () => {
  bench("figure", () => void value.run({ w: width() }));
  bench("direct JavaScript", () => void direct(f));
});

describe("a frame of the graph of f', 1,000 samples", () => {
  bench("figure", () => void slope.run({ w: width() }));
  bench("direct JavaScript", () => void direct(df));
});
