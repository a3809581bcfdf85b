import { describe, expect, it } from "vitest";
import type { MarkCall } from "./basic-marks";
import { DATASET_MARK_DRAWERS, frameIndex, marchingSegments } from "./dataset-marks";
import type { Dataset } from "./datasets";
import type { FigureView } from "./figure-ir";
import type { Shape } from "./figure-shapes";
import { compileFigure, parseFigure, startValues } from "./index";

const VIEW: FigureView = { x: [0, 20], y: [0, 10], width: 600, height: 300, grid: false, axes: false, perspective: false, box: false };

/** Draws one dataset mark directly; numbers are the arguments after the dataset, P a point. */
function draw(kind: string, dataset: Dataset, args: readonly (number | { x: number; y: number } | undefined)[] = []): Shape[] {
  const given = args.filter((a) => a !== undefined);
  const call: MarkCall = {
    kind,
    args: [{ text: "T", value: () => NaN }, ...given.map((v, i) => ({ text: `a${i}`, value: () => v! }))],
    view: VIEW,
    env: {} as MarkCall["env"],
    style: {},
    datasets: new Map([["T", dataset]]),
  };
  return DATASET_MARK_DRAWERS.get(kind)!(call);
}

function figure(text: string, values: Record<string, number> = {}) {
  const { ir, errors } = parseFigure(text);
  const frame = compileFigure(ir).run({ ...startValues(ir), ...values });
  return { parseErrors: errors, ...frame };
}

const texts = (shapes: readonly Shape[]) => shapes.flatMap((s) => (s.kind === "text" ? [s.text] : []));

describe("step selection", () => {
  it.each([
    [2.9999999999, 3],
    [2.99, 2],
    [3, 3],
    [99, 4],
    [-3, 0],
    [NaN, 4],
  ])("a step of %s selects frame %s of five", (step, frame) => {
    expect(frameIndex(step, 5, "last")).toBe(frame);
  });

  it("an absent step is the first frame for array and the last for the others", () => {
    expect([frameIndex(undefined, 5, "first"), frameIndex(undefined, 5, "last")]).toEqual([0, 4]);
    const t = "T = mergesort(5, 2, 4, 7)\nC = cayley(6, sub=2)\nM = mergetree(5, 2, 4, 7)";
    expect(texts(figure(`${t}\narray(T)`).shapes).at(-1)).toBe("The input: 4 numbers.");
    expect(texts(figure(`${t}\ntable(C)`).shapes).at(-1)).toBe("2 cosets of 3 elements each: $6 = 2 \\cdot 3$");
    expect(texts(figure(`${t}\ntree(M)`).shapes)).toContain("[2, 4, 5, 7]");
  });
});

describe("array", () => {
  it("draws unit cells at x + offset on slots 2.9 apart, indices under the first row, pointers and the note", () => {
    const { shapes, errors } = figure("view x 0..20 y 0..10\nT = mergesort(5, 2, 4, 7)\ns = step(T)\narray(T, s, 1, 9)", { s: 4 });
    expect(errors).toEqual([]);
    const rects = shapes.filter((s) => s.kind === "rect");
    // Frame 4 merges [5] and [2]: a, then L at the run's start and R at the split + 0.35 on the next slot.
    expect(rects.map((r) => [r.kind === "rect" && r.x, r.kind === "rect" && +r.y.toFixed(9)])).toEqual([
      [1, 8], [2, 8], [3, 8], [4, 8],
      [1, 5.1], [2.35, 5.1],
    ]);
    expect(shapes).toContainEqual({ kind: "text", at: { x: 1.5, y: 7.78 }, text: "0", plain: true, style: { color: "muted", size: 11 } });
    const arrow = shapes.find((s) => s.kind === "polyline" && s.arrow);
    // Under row 0 the baseline is 1 + 0.45 below the row's top.
    expect(arrow).toMatchObject({ points: [[{ x: 1.5, y: 9 - 1.45 - 0.55 }, { x: 1.5, y: 9 - 1.45 - 0.08 }]], style: { color: "purple", width: 1.75 } });
    expect(texts(shapes)).toContain("$k$");
    expect(shapes.at(-1)).toMatchObject({ kind: "text", at: { x: 0, y: 10 }, style: { at: "below right" } });
  });

  it("draws each tone's fill and stroke, and muted cells dashed", () => {
    const { shapes } = figure("T = bubblesort(3, 1, 2)\ns = step(T)\narray(T, s)", { s: 1 });
    const [a, b, c] = shapes.filter((s) => s.kind === "rect").map((s) => s.style);
    expect(a).toEqual({ color: "accent", width: 1.25, fill: "accent", opacity: 0.25 });
    expect(b).toEqual({ color: "secondary", width: 1.25, fill: "secondary", opacity: 0.25 });
    expect(c).toEqual({ color: "ink", width: 1.25 });
    const search = figure("T = binarysearch(9, 1, 3, 9)\ns = step(T)\narray(T, s)", { s: 2 }).shapes.filter((s) => s.kind === "rect");
    expect(search.map((s) => s.style)).toEqual([
      { color: "muted", width: 1.25, dashed: true },
      { color: "muted", width: 1.25, dashed: true },
      { color: "green", width: 3, fill: "green", opacity: 0.55 },
    ]);
  });
});

describe("the wrong dataset", () => {
  it.each([
    ["array(C)", "array(…) draws a trace, such as mergesort(…)"],
    ["table(T)", "table(…) draws a group table, such as cayley(…)"],
    ["tree(T)", "tree(…) draws a tree, such as mergetree(…) or rectree(…)"],
    ["network(T, 0, point(0, 0), 0, 0, 4, 4)", "this draws a trained network, such as mlp(2, 8, 8, 1)"],
    ["field(T)", "field(…) draws a grid or a trained network, such as mandelbrot(…) or mlp(…)"],
    ["contour(T)", "contour(…) draws the boundary of a trained network, such as mlp(…)"],
    ["scatter(T)", "scatter(…) draws a point set, such as mlp(…) or kmeans(…)"],
    ["curve(T)", "curve(…) draws series or a training run, such as comparisons(…) or mlp(…)"],
  ])("%s draws nothing and reports %j on its line", (mark, message) => {
    const { shapes, errors } = figure(`T = mergesort(2, 1)\nC = cayley(3)\nsegment(point(0, 0), point(1, 1))\n${mark}`);
    expect(errors).toEqual([{ line: 4, message }]);
    expect(shapes).toHaveLength(1);
  });
});

describe("table and tree", () => {
  it("colours cells by the element they show, palette index modulo 6, and fills uncoloured headers muted", () => {
    const shapes = draw("table", { type: "table", symbol: "+", elements: ["0", "1"], cells: [[0, 1], [1, 0]], frames: [{ colors: [7, null] }] }, [0, 0, 5]);
    const fills = shapes.filter((s) => s.kind === "rect").map((s) => [s.style.fill, s.style.opacity]);
    // corner, header 0 (top, left), header 1 (top, left), body 0 1 / 1 0
    expect(fills).toEqual([[undefined, undefined], ["secondary", 0.3], ["secondary", 0.3], ["muted", 0.08], ["muted", 0.08], ["secondary", 0.3], [undefined, undefined], [undefined, undefined], ["secondary", 0.3]]);
  });

  const leaf = (label: string, at = 0) => ({ label, children: [], at });

  it("shows nodes from their step, notes from theirs, and a tree whose nodes all have at 0 whole at every step", () => {
    const grown: Dataset = { type: "tree", frames: 3, root: { label: "r", at: 0, note: "done", noteAt: 2, children: [leaf("a", 1), leaf("b", 1)] } };
    expect(texts(draw("tree", grown, [0]))).toEqual(["r"]);
    expect(texts(draw("tree", grown, [1]))).toEqual(["r", "a", "b"]);
    expect(texts(draw("tree", grown, [2]))).toEqual(["r", "done", "a", "b"]);
    const whole: Dataset = { type: "tree", frames: 4, root: { label: "r", at: 0, children: [leaf("a"), leaf("b")] } };
    for (const s of [0, 1, 3]) expect(texts(draw("tree", whole, [s]))).toEqual(["r", "a", "b"]);
  });

  it("places leaves left to right, parents at the mean of their first and last child, levels at the right", () => {
    const t: Dataset = {
      type: "tree",
      frames: 1,
      root: { label: "r", at: 0, children: [leaf("a"), { label: "m", at: 0, children: [leaf("b"), leaf("c")] }] },
      levels: [{ label: "L0", at: 0 }, { label: "L1", at: 0 }, { label: "L2", at: 0 }, { label: "total", at: 0 }],
    };
    const shapes = draw("tree", t, [0, 0, 0, 9, 9]);
    const at = (label: string) => shapes.find((s) => s.kind === "text" && s.text === label)!;
    // 3 leaves over a 9-wide box; depth step 9 / (2 + 0.55) for the total line.
    const p = 9 / 2.55;
    expect([at("a"), at("b"), at("c")].map((s) => s.kind === "text" && s.at)).toEqual([{ x: 1.5, y: 9 - p }, { x: 4.5, y: 9 - 2 * p }, { x: 7.5, y: 9 - 2 * p }]);
    expect(at("m")).toMatchObject({ at: { x: 6, y: 9 - p } });
    expect(at("r")).toMatchObject({ at: { x: 3.75, y: 9 } });
    expect(at("L2")).toMatchObject({ at: { x: 9, y: 9 - 2 * p }, style: { at: "right" } });
    expect(at("total")).toMatchObject({ at: { x: 0, y: 0.2 }, style: { at: "above right", color: "accent" } });
  });
});

const training: Dataset = {
  type: "training",
  layers: [2, 2, 1],
  activation: "tanh",
  points: [{ x: 0, y: 0, label: 1 }, { x: 1, y: 1, label: 0 }],
  grid: { x: [0, 4], y: [0, 2], cols: 4, rows: 2 },
  frames: [
    { epoch: 0, loss: 0.7, accuracy: 0.5, testAccuracy: 0.5, weights: [[[1, -1], [0.5, 0.5]], [[2, -2]]], biases: [[0, 0], [0]], field: [0, 0.2, 0.8, 1, 0, 0.2, 0.8, 1] },
    { epoch: 10, loss: 0.35, accuracy: 0.75, testAccuracy: 0.625, weights: [[[1, -1], [0.5, 0.5]], [[2, -2]]], biases: [[0, 0], [0]], field: [0, 0.2, 0.8, 1, 0, 0.2, 0.8, 1] },
  ],
};

describe("network, field, contour, scatter and curve", () => {
  it("runs the frame's network forward on P and writes ŷ in accent from 0.5 up", () => {
    const shapes = draw("network", training, [1, { x: 1, y: 0 }, 0, 0, 4, 4]);
    const h = [Math.tanh(1), Math.tanh(0.5)];
    const yHat = 1 / (1 + Math.exp(-(2 * h[0] - 2 * h[1])));
    expect(shapes.at(-1)).toMatchObject({ kind: "text", text: `$\\hat{y} = ${yHat.toFixed(2)}$`, style: { color: yHat >= 0.5 ? "accent" : "orange" } });
    expect(texts(shapes)).toContain("$x_1 = 1.00$");
    const lines = shapes.filter((s) => s.kind === "polyline");
    expect(lines).toHaveLength(6);
    expect(lines[0].style).toEqual({ color: "accent", width: 0.4 + 3.6 * 0.5, opacity: 0.15 + 0.75 * 0.5 });
  });

  it("with L = 0 shows only the input layer: faint weights and nodes, no ŷ", () => {
    const shapes = draw("network", training, [1, { x: 1, y: 0 }, 0, 0, 4, 4, 0]);
    for (const s of shapes.filter((x) => x.kind === "polyline")) expect(s.style.opacity).toBe(0.06);
    const rings = shapes.filter((s) => s.kind === "circle" && s.style.fill !== "bg");
    expect(rings.map((s) => s.style.opacity)).toEqual([0.08, 0.08, 0.03, 0.03, 0.03]);
    expect(texts(shapes).some((t) => t.includes("hat"))).toBe(false);
  });

  it("needs its box", () => {
    expect(() => draw("network", training, [1, { x: 0, y: 0 }])).toThrow("network(N, s, P, x0, y0, x1, y1) needs the box to draw in");
    expect(() => draw("curve", training, [1])).toThrow("curve(N, s, x0, y0, x1, y1) draws the loss in the given box");
  });

  it("draws the loss curve up to the step with its epoch line", () => {
    const shapes = draw("curve", training, [1, 0, 0, 10, 5]);
    expect(shapes[1]).toMatchObject({ kind: "polyline", points: [[{ x: 0, y: 5 }, { x: 10, y: 2.5 }]], style: { color: "purple", width: 2 } });
    expect(texts(shapes)).toEqual(["epoch 10 · loss $0.350$ · accuracy 75.0% (62.5% on new points)", "epoch 10"]);
  });

  it("rasters fields and finds the decision boundary between cell centres", () => {
    expect(draw("field", training, [0])[0]).toMatchObject({ kind: "raster", colors: ["orange", "accent"], mode: "diverging", style: { opacity: 0.55 } });
    const grid: Dataset = { type: "grid", x: [0, 1], y: [0, 1], cols: 1, rows: 1, frames: [{ values: [0.3], note: "n" }] };
    expect(draw("field", grid)[0]).toMatchObject({ colors: ["bg", "accent", "ink"], mode: "sequential", style: { opacity: 1 } });
    const [line] = draw("contour", training, [0]);
    // Centres at x = 0.5, 1.5, 2.5, 3.5 hold 0, 0.2, 0.8, 1: 0.5 is crossed halfway between 1.5 and 2.5.
    expect(line).toMatchObject({ kind: "polyline", points: [[{ x: 2, y: 0.5 }, { x: 2, y: 1.5 }]], style: { color: "ink", width: 2 } });
  });

  it("marching squares gives two segments for a saddle", () => {
    const segments = marchingSegments([1, 0, 0, 1], 2, 2, 0.5, (i, j) => ({ x: i, y: j }));
    expect(segments).toHaveLength(2);
  });

  it("scatters points and centres by class and series as lines or dots up to the step", () => {
    const points: Dataset = { type: "points", frames: [{ points: [{ x: 0, y: 0, c: 7 }, { x: 1, y: 1 }], centers: [{ x: 0.5, y: 0.5, c: 1 }], segments: [[{ x: 0, y: 0 }, { x: 1, y: 1 }]], note: "n" }] };
    const shapes = draw("scatter", points);
    expect(shapes.map((s) => [s.kind, s.style.color, s.style.size])).toEqual([
      ["polyline", "muted", undefined], ["point", "secondary", 3.2], ["point", "muted", 3.2], ["point", "secondary", 8], ["text", undefined, undefined],
    ]);
    expect(draw("scatter", training).map((s) => s.style.color)).toEqual(["accent", "orange"]);
    const series: Dataset = { type: "series", series: [{ name: "a", points: [[0, 0], [1, 1], [2, 4]] }, { name: "b", color: "orange", dots: true, points: [[0, 1], [1, 2]] }] };
    const drawn = draw("curve", series, [1]);
    expect(drawn[0]).toMatchObject({ kind: "polyline", points: [[{ x: 0, y: 0 }, { x: 1, y: 1 }]], style: { color: "accent", width: 2 } });
    expect(drawn.filter((s) => s.kind === "point")).toHaveLength(2);
    expect(drawn[1]).toMatchObject({ kind: "text", text: "a", at: { x: 1.2, y: 9.5 } });
  });
});

describe("every dataset mark on the producers' own datasets", () => {
  it.each([
    ["M = mergetree(5, 2, 4, 7)\ntree(M)", 12],
    ["R = rectree(2, 2, 8)\ntree(R)", 10],
    ["C = calltree(\"fibonacci\", 4)\ntree(C)", 10],
    ["G = cayley(6, sub=2)\ntable(G)", 40],
    ["S = comparisons(300)\ncurve(S)", 3],
    ["N = mlp(2, 4, 1, epochs=60, samples=40)\nnetwork(N, 3, point(0.5, 0.2), -4, -2, 4, 2)\nfield(N, 3)\ncontour(N, 3)\ncurve(N, 3, -4, -3, 4, -1)\nscatter(N)", 10],
    ["K = kmeans(3, n=40)\ns = step(K)\nscatter(K, s)", 40],
    ["Q = knn(n=40)\nfield(Q)", 1],
  ])("%s draws without an error", (text, least) => {
    const { parseErrors, errors, shapes } = figure(text);
    expect(parseErrors).toEqual([]);
    expect(errors).toEqual([]);
    expect(shapes.length).toBeGreaterThanOrEqual(least);
  });
});
