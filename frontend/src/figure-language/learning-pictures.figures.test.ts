/** Figures that make learning and picture datasets and draw them with the dataset marks. */
import { describe, expect, it } from "vitest";
import { compileFigure, parseFigure, startValues } from "./index";

describe("figures of learning runs and numeric pictures", () => {
  it.each([
    ["k-means as a scatter", "view x -3..3 y -3..3\nT = kmeans(3, n=50)\ns = step(T)\nscatter(T, s)"],
    [
      "a network as field, contour, network and loss curve",
      "view x -2..3 y -2..2\nN = mlp(2, 4, 1, epochs=20)\nfield(N, 3)\ncontour(N, 3)\nnetwork(N, 2, point(0.5, 0.2), -1, -1, 1, 1)\ncurve(N, 5, 0, 0, 2, 1)",
    ],
    ["the Mandelbrot set", "view x -2..1 y -1..1\nM = mandelbrot(-2, 1, -1, 1, 60, 40, maxit=50)\nfield(M, 3)"],
    ["Newton basins", 'view x -2..2 y -2..2\nM = newton("z^3 - 1", -2, 2, -2, 2, 40, 40)\nfield(M, 3)'],
    ["a Markov chain", 'view x 0..10 y 0..10\nM = markov("0.9 0.1; 0.5 0.5")\narray(M, 3)'],
    ["a k-nearest-neighbour vote and a descent path", 'view x -3..3 y -3..3\nK = knn(data="spiral")\nfield(K, 2)\nD = descent("x^2 + 10 y^2", 1, 1)\ncurve(D, 5)'],
  ])("%s draws without an error", (_, text) => {
    const { ir, errors } = parseFigure(text);
    expect(errors).toEqual([]);
    const frame = compileFigure(ir).run(startValues(ir));
    expect(frame.errors).toEqual([]);
    expect(frame.shapes.length).toBeGreaterThan(0);
  });

  it("reports a producer's message on the dataset's line", () => {
    expect(parseFigure("view x 0..10 y 0..10\nM = kmeans(5, n=3)").errors).toEqual([
      { line: 2, message: "kmeans needs at least k points: 3 points cannot make 5 clusters" },
    ]);
  });
});
