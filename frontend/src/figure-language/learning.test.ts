import { describe, expect, it } from "vitest";
import type { Dataset } from "./datasets";
import knnTable from "./fixtures/learning/knn-table.json";
import {
  cellCentres, KNN_METRICS, knnShares, LEARNING_PRODUCERS, MLP_LIMITS, mlpForward, MlpTrainer, snapshotEpochs, trainMlp,
  twoMoons, type KnnMetric,
} from "./learning";
import { seededRandom } from "./blocks-random";

const run = (name: string, args: (number | string)[] = [], named: Record<string, number | string> = {}) =>
  LEARNING_PRODUCERS[name].run(args, named);

function as<T extends Dataset["type"]>(d: Dataset, type: T): Extract<Dataset, { type: T }> {
  expect(d.type).toBe(type);
  return d as Extract<Dataset, { type: T }>;
}

describe("mlp", () => {
  it("keeps a snapshot at round(epochs·(i/39)²), each epoch once, from 0 to the last", () => {
    expect(snapshotEpochs(1500)).toHaveLength(40);
    const few = snapshotEpochs(10);
    expect(few[0]).toBe(0);
    expect(few.at(-1)).toBe(10);
    expect(new Set(few).size).toBe(few.length);
    expect([...few].sort((a, b) => a - b)).toEqual(few);
    const t = as(run("mlp", [2, 1], { epochs: 30 }), "training");
    expect(t.frames.length).toBeLessThanOrEqual(40);
    expect(t.frames.map((f) => f.epoch)).toEqual(snapshotEpochs(30));
    expect(t.layers).toEqual([2, 1]);
  });

  it("draws its field with the same forward pass the network mark runs", () => {
    for (const activation of ["tanh", "relu"] as const) {
      const t = as(run("mlp", [2, 5, 3, 1], { epochs: 40, activation }), "training");
      const frame = t.frames.at(-1)!;
      const centres = cellCentres(t.grid);
      for (const q of [0, 57, 1000, centres.length - 1]) {
        const layers = mlpForward({ activation, weights: frame.weights, biases: frame.biases }, [centres[q].x, centres[q].y]);
        expect(layers.map((l) => l.length)).toEqual([2, 5, 3, 1]);
        expect(layers[3][0]).toBe(frame.field[q]);
      }
    }
  });

  it("takes gradient steps along the exact gradient of the mean cross-entropy", () => {
    const data = twoMoons(12, 0.2, seededRandom(3));
    const inputs = Float64Array.from(data.flatMap((p) => [p.x, p.y]));
    const labels = Float64Array.from(data, (p) => p.label);
    for (const activation of ["tanh", "relu"] as const) {
      const loss = (net: MlpTrainer) => {
        const p = net.forward(inputs, data.length);
        let l = 0;
        p.forEach((q, s) => (l -= labels[s] ? Math.log(q) : Math.log(1 - q)));
        return l / data.length;
      };
      const net = new MlpTrainer([2, 4, 3, 1], activation, 9);
      const before = net.W.map((w) => Float64Array.from(w));
      const h = 1e-6;
      const numeric = before.map((w, i) =>
        Array.from(w, (_, q) => {
          const probe = new MlpTrainer([2, 4, 3, 1], activation, 9);
          probe.W[i][q] += h;
          const up = loss(probe);
          probe.W[i][q] -= 2 * h;
          return (up - loss(probe)) / (2 * h);
        }),
      );
      net.step(inputs, labels, data.length, 1);
      net.W.forEach((w, i) => w.forEach((v, q) => expect(before[i][q] - v).toBeCloseTo(numeric[i][q], 6)));
    }
  });

  it("learns the two moons, the same way every time", () => {
    const options = { sizes: [2, 8, 8, 1], epochs: 1500, samples: 200, lr: 0.5, seed: 1, noise: 0.2, activation: "tanh" } as const;
    const t = as(trainMlp(options), "training");
    const last = t.frames.at(-1)!;
    expect(last.accuracy).toBeGreaterThan(0.95);
    expect(last.testAccuracy).toBeGreaterThan(0.9);
    expect(last.loss).toBeLessThan(t.frames[0].loss);
    expect(trainMlp(options)).toEqual(t);
  });

  it.each<[string, (number | string)[], Record<string, number | string>, string]>([
    ["three inputs", [3, 4, 1], {}, "mlp takes the layer sizes, from 2 inputs to 1 output, as in mlp(2, 8, 8, 1)"],
    ["no sizes", [], {}, "mlp takes the layer sizes, from 2 inputs to 1 output, as in mlp(2, 8, 8, 1)"],
    ["33 units", [2, 33, 1], {}, "each layer has 1 to 32 units"],
    ["half a unit", [2, 1.5, 1], {}, "each layer has 1 to 32 units"],
    ["a text", [2, "8", 1], {}, "value 2 should be a number"],
    ["too many layers", [2, 4, 4, 4, 4, 4, 4, 4, 1], {}, "mlp takes at most 6 hidden layers, as in mlp(2, 8, 8, 1)"],
    ["no epochs", [2, 1], { epochs: 0 }, "epochs from 1 to 20000"],
    ["too many epochs", [2, 1], { epochs: 1e308 }, "epochs from 1 to 20000"],
    ["NaN epochs", [2, 1], { epochs: NaN }, "epochs should be a number"],
    ["a million samples", [2, 1], { samples: 1e6 }, "samples from 2 to 1000"],
    ["one sample", [2, 1], { samples: 1 }, "samples from 2 to 1000"],
    ["an unknown activation", [2, 4, 1], { activation: "sigmoid" }, 'no activation "sigmoid"'],
    ["infinite noise", [2, 1], { noise: Infinity }, "noise should be a number"],
  ])("refuses %s", (_, args, named, message) => {
    expect(() => run("mlp", args, named)).toThrow(message);
  });

  it("refuses a training too long for the page, naming the work and what to lower", () => {
    expect(() => run("mlp", [2, 32, 32, 32, 1], { epochs: 20000 })).toThrow(
      /^this training is too long to run here: samples × \(weights \+ 4 × units\) × epochs is at most 450,000,000 \(here [\d,]+\); use fewer epochs, samples or units$/,
    );
    // The default run of two hidden layers of the most units fits.
    expect(200 * (2 * 32 + 32 * 32 + 32 + 4 * 65) * 1500).toBeLessThanOrEqual(MLP_LIMITS.work);
  });
});

describe("descent", () => {
  const path = (named: Record<string, number | string>, f = "x^2 + 10 y^2", x0 = 1, y0 = 1) =>
    as(run("descent", [f, x0, y0], named), "series").series[0];

  it("follows x ← x − η∇f with the exact gradient", () => {
    const s = path({ lr: 0.05, steps: 10 });
    expect(s.name).toBe("gd");
    expect(s.points).toHaveLength(11);
    s.points.forEach(([x, y], t) => {
      expect(x).toBeCloseTo(0.9 ** t, 12);
      expect(y).toBeCloseTo(t === 0 ? 1 : 0, 12);
    });
  });

  it("moves each coordinate by about η on Adam's first step", () => {
    const [, [x, y]] = path({ method: "adam", lr: 0.1, steps: 1 }, "x^2 + 10 y^2", 3, -2).points;
    expect(x).toBeCloseTo(2.9, 6);
    expect(y).toBeCloseTo(-1.9, 6);
  });

  // k(u) with a value k is the product k·u, and k(u)^b is k·u^b, when the formula is
  // evaluated: its gradient must read them the same way. Each row is one plain gradient
  // step from (1, 1), by hand.
  it.each<[string, number, [number, number]]>([
    ["x(2) + y^2", 0.1, [0.8, 0.8]],
    ["x(2)^2 + y(3)^2", 0.01, [1 - 0.01 * 4, 1 - 0.01 * 9]],
    ["y(x(2)) + 1", 0.1, [1 - 0.1 * 2, 1 - 0.1 * 2]],
  ])("steps %s down its gradient, the shorthand k(u) read as a product", (f, lr, [x, y]) => {
    const [, step] = path({ lr, steps: 1 }, f).points;
    expect(step[0]).toBeCloseTo(x, 12);
    expect(step[1]).toBeCloseTo(y, 12);
  });

  it("stops where the path diverges and clamps its steps", () => {
    const s = path({ lr: 0.2, steps: 1e308 });
    expect(s.points.length).toBeLessThan(30);
    expect(Math.max(...s.points.map(([x, y]) => Math.max(Math.abs(x), Math.abs(y))))).toBeLessThanOrEqual(1e6);
    expect(path({ lr: 1e-9, steps: 1e9 }).points).toHaveLength(2001);
  });

  it.each<[string, (number | string)[], Record<string, number | string>, string]>([
    ["a formula in z", ["z^2", 0, 0], {}, '"z" is not known in "z^2": it may use only x and y'],
    ["an unknown method", ["x^2", 0, 0], { method: "newton" }, 'no method "newton"'],
    ["a number for f", [1, 0, 0], {}, "f(x, y) should be a string in quotes"],
  ])("refuses %s", (_, args, named, message) => {
    expect(() => run("descent", args, named)).toThrow(message);
  });
});

describe("kmeans", () => {
  const frames = (named: Record<string, number | string>, k = 3) => as(run("kmeans", [k], named), "points").frames;

  it.each(["blobs", "uneven", "elongated", "rings", "moons", "uniform"])(
    "on %s: every assignment takes the nearest centre and every update the cluster's mean",
    (data) => {
      for (const init of ["random", "plusplus"]) {
        const fs = frames({ data, init, n: 120 }, 4);
        expect(fs.length).toBeLessThanOrEqual(1 + 2 * 30 + 1);
        for (let f = 1; f + 1 < fs.length; f += 2) {
          const assigned = fs[f];
          const centres = assigned.centers!;
          for (const p of assigned.points) {
            const d = centres.map((c) => (p.x - c.x) ** 2 + (p.y - c.y) ** 2);
            expect(d[p.c!]).toBe(Math.min(...d));
          }
          if (!fs[f + 1].note?.includes("stops")) {
            fs[f + 1].centers!.forEach((c, j) => {
              const members = assigned.points.filter((p) => p.c === j);
              if (members.length > 0) expect(c.x).toBeCloseTo(members.reduce((a, p) => a + p.x, 0) / members.length, 12);
            });
          }
        }
      }
    },
  );

  it("converges on three blobs in a few iterations and says it stops", () => {
    const fs = frames({ data: "blobs" });
    expect(fs.length).toBeLessThan(20);
    expect(fs.at(-1)!.note).toMatch(/no point changes its cluster, so Lloyd's algorithm stops/);
    expect(fs[0].points.every((p) => p.c === null)).toBe(true);
  });

  it.each<[string, number, Record<string, number | string>, string]>([
    ["fewer points than clusters", 5, { n: 3 }, "kmeans needs at least k points: 3 points cannot make 5 clusters"],
    ["k of 9", 9, {}, "kmeans takes k from 1 to 8 clusters"],
    ["k of 2.5", 2.5, {}, "kmeans takes k from 1 to 8 clusters"],
    ["unknown data", 2, { data: "spiral" }, 'no data "spiral"'],
  ])("refuses %s", (_, k, named, message) => {
    expect(() => run("kmeans", [k], named)).toThrow(message);
  });

  it("clamps n to 600 points", () => {
    expect(frames({ n: 1e308 }, 2)[0].points).toHaveLength(600);
  });
});

describe("knn", () => {
  it.each(KNN_METRICS.map((m) => [m]))("gives the vote shares a brute-force sort gives, %s", (metric) => {
    const train = knnTable.train.map(([x, y, label]) => ({ x, y, label }));
    const queries = knnTable.queries.map(([x, y]) => ({ x, y }));
    const shares = knnShares(train, queries, metric as KnnMetric, knnTable.ks);
    const expected = (knnTable as unknown as Record<string, number[][]>)[metric];
    queries.forEach((_, q) => knnTable.ks.forEach((_, ki) => expect(shares[ki][q]).toBeCloseTo(expected[q][ki], 12)));
  });

  it("has a frame per k with its errors, and uses at most 300 points", () => {
    const g = as(run("knn", [], { data: "moons" }), "grid");
    expect(g.frames).toHaveLength(8);
    expect(g.cols * g.rows).toBe(72 * 48);
    expect(g.frames[0].note).toMatch(/^\$k = 1\$: training error 0\.0%, error on 200 new points \d+\.\d%\.$/);
    expect(g.frames[7].note).toMatch(/^\$k = 45\$: /);
    expect(run("knn", [], { n: 1000, data: "xor" })).toEqual(run("knn", [], { n: 300, data: "xor" }));
    expect(g.mode).toBe("diverging");
  });
});

describe("linclass", () => {
  it("stops the perceptron once an epoch makes no mistake, every point then on its side", () => {
    const g = as(run("linclass", [], { gap: 6, spread: 0.5 }), "grid");
    expect(g.frames[0].note).toBe(
      "The perceptron starts at $w = 0$; at a point on the wrong side, $w \\leftarrow w + \\eta\\, y\\, (1, x_1, x_2)$.",
    );
    expect(g.frames[0].values[0]).toBe(0.5);
    expect(g.frames.at(-1)!.note).toMatch(/the classes are separable/);
  });

  it("says when the perceptron never settles, and shows probabilities for logistic regression", () => {
    const g = as(run("linclass", [], { gap: 0.2, spread: 1.5, epochs: 200 }), "grid");
    expect(g.frames.at(-1)!.note).toMatch(/never settles/);
    expect(g.frames.length).toBeLessThanOrEqual(60 + 22);
    const l = as(run("linclass", [], { method: "logistic" }), "grid");
    expect(l.frames[0].note).toBe(
      "Logistic regression from $w = 0$, $p = \\frac12$: gradient steps on the cross-entropy, $\\eta = 1$.",
    );
    expect(Array.from(l.frames.at(-1)!.values).every((v) => v > 0 && v < 1)).toBe(true);
  });

  it.each([[0], [1e308], [10001], [2.5]])("bounds epochs (%s)", (epochs) => {
    expect(() => run("linclass", [], { epochs })).toThrow("epochs from 1 to 10000");
  });
});

describe("every learning producer", () => {
  it("gives the same dataset on every run, and documents itself by its name", () => {
    const calls: [string, (number | string)[], Record<string, number | string>][] = [
      ["mlp", [2, 3, 1], { epochs: 30, activation: "relu" }],
      ["descent", ["x^2 + 10 y^2", 1, 1], { method: "nesterov", steps: 50 }],
      ["kmeans", [4], { data: "moons", init: "plusplus" }],
      ["knn", [], { data: "circles", metric: "chebyshev", n: 60 }],
      ["linclass", [], { method: "logistic", epochs: 30 }],
    ];
    for (const [name, args, named] of calls) expect(run(name, args, named)).toEqual(run(name, args, named));
    for (const [name, producer] of Object.entries(LEARNING_PRODUCERS)) expect(producer.doc.startsWith(`${name}(`)).toBe(true);
  });
});
