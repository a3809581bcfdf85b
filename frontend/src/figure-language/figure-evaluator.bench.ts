/**
 * One frame of a figure beside hand-written JavaScript making the same
 * shapes, in the same run: 1,000 points from a loop, and one polyline of
 * 1,000 samples from a list. Run with: npx vitest bench --run src/figure-language
 */
import { bench, describe } from "vitest";
import { compileFigure } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";
import type { Shape } from "./figure-shapes";

const F = "f(x) = sin(3*x)*exp(-x^2/4) + 0.3*x^2 - ln(1 + x^2)";
const f = (x: number) => Math.sin(3 * x) * Math.exp(-(x * x) / 4) + 0.3 * x * x - Math.log(1 + x * x);

const points = compileFigure(parseFigure(`${F}\nfor k in range(1000):\n  point(-5 + k/100, f(-5 + k/100))`).ir);
const line = compileFigure(parseFigure(`${F}\nL = [point(-5 + k/100, f(-5 + k/100)) for k in range(1000)]\npolyline(L)`).ir);

describe("a frame of 1,000 points from a loop", () => {
  bench("figure", () => void points.run());
  bench("direct JavaScript", () => {
    const shapes: Shape[] = [];
    for (let k = 0; k < 1000; k++) {
      const x = -5 + k / 100;
      shapes.push({ kind: "point", at: { x, y: f(x) }, style: {} });
    }
  });
});

describe("a frame of one polyline of 1,000 samples", () => {
  bench("figure", () => void line.run());
  bench("direct JavaScript", () => {
    const piece = [];
    for (let k = 0; k < 1000; k++) {
      const x = -5 + k / 100;
      piece.push({ x, y: f(x) });
    }
    const shapes: Shape[] = [{ kind: "polyline", points: [piece], closed: false, style: {} }];
    void shapes;
  });
});
