import { describe, expect, it } from "vitest";
import type { Dataset } from "./datasets";
import hydrogenTable from "./fixtures/pictures/hydrogen-table.json";
import newtonTable from "./fixtures/pictures/newton-table.json";
import {
  escapeCounts, hydrogenPsi, markovAnalysis, markovLimit, newtonRoots, PICTURE_PRODUCERS, readTransitions, spiralPosition,
} from "./pictures";
import { isPrime } from "./number-theory";

type Args = (number | string)[];
const run = (name: string, args: Args, named: Record<string, number | string> = {}) => PICTURE_PRODUCERS[name].run(args, named);
const grid = (d: Dataset) => {
  expect(d.type).toBe("grid");
  return d as Extract<Dataset, { type: "grid" }>;
};

describe("the grid of every picture", () => {
  const box = [-2, 1, -1, 1];
  it.each<[string, Args, string]>([
    ["7 columns", [...box, 7, 10], "a grid from 8 × 8 up to 120000 cells"],
    ["too many cells", [...box, 400, 301], "a grid from 8 × 8 up to 120000 cells"],
    ["infinite rows", [...box, 10, 1e308], "a grid from 8 × 8 up to 120000 cells"],
    ["NaN columns", [...box, NaN, 10], "a grid from 8 × 8 up to 120000 cells"],
    ["negative rows", [...box, 10, -10], "a grid from 8 × 8 up to 120000 cells"],
    ["an empty box", [1, 1, -1, 1, 10, 10], "the box needs x0 < x1 and y0 < y1"],
    ["a box upside down", [-2, 1, 1, -1, 10, 10], "the box needs x0 < x1 and y0 < y1"],
    ["a NaN corner", [-2, 1, NaN, 1, 10, 10], "the box needs x0 < x1 and y0 < y1"],
    ["a text corner", ["-2", 1, -1, 1, 10, 10], "x0 should be a number"],
  ])("refuses %s", (_, args, message) => {
    expect(() => run("mandelbrot", args)).toThrow(message);
  });

  it("rounds the sizes and takes values at cell centres, rows from the bottom", () => {
    const g = grid(run("phaseplot", ["z", -1, 1, -1, 1, 8.4, 8.6], { bands: 4 }));
    expect([g.cols, g.rows]).toEqual([8, 9]);
    // arg z: the bottom-left cell lies in the first sector (-π, -π/2], the top-right in the last.
    expect(g.frames[0].values[0]).toBe(0);
    expect(g.frames[0].values[8 * 9 - 1]).toBeCloseTo(2 / 3, 6);
    expect(g.colors).toEqual(["red", "orange", "green", "accent"]);
  });
});

describe("escape-time fractals", () => {
  it("gives the same counts as the plain iteration: the cardioid and the disc of period two never escape", () => {
    const g = { x: [-2.2, 0.8] as [number, number], y: [-1.2, 1.2] as [number, number], cols: 60, rows: 48 };
    const counts = escapeCounts(g, 300);
    for (let q = 0; q < counts.length; q++) {
      const cr = g.x[0] + (((q % g.cols) + 0.5) * 3) / g.cols;
      const ci = g.y[0] + ((Math.floor(q / g.cols) + 0.5) * 2.4) / g.rows;
      let zr = 0;
      let zi = 0;
      let h = 0;
      while (h < 300 && zr * zr + zi * zi <= 65536) {
        [zr, zi] = [zr * zr - zi * zi + cr, 2 * zr * zi + ci];
        h++;
      }
      const m = zr * zr + zi * zi;
      expect(counts[q]).toBe(m > 65536 ? h + 1 - Math.log2(0.5 * Math.log2(m)) : Infinity);
    }
  });

  it("shows each frame up to its own limit, and the full limit with one frame", () => {
    const many = grid(run("mandelbrot", [-2, 1, -1, 1, 30, 20], { maxit: 100, frames: 4 }));
    expect(many.frames.map((f) => f.note)).toEqual([25, 50, 75, 100].map((t) => `at most ${t} iterations`));
    const one = grid(run("mandelbrot", [-2, 1, -1, 1, 30, 20], { maxit: 1e9, frames: 1 }));
    expect(one.frames.map((f) => f.note)).toEqual(["at most 2000 iterations"]);
    for (const frame of many.frames) for (const v of Array.from(frame.values)) expect(v === 1 || (v >= 0 && v <= Math.fround(0.92))).toBe(true);
    expect(one.colors).toEqual(["bg", "accent", "purple", "ink"]);
  });

  it("fills the unit disc for the Julia set of 0", () => {
    const g = grid(run("julia", [0, 0, -1.5, 1.5, -1.5, 1.5, 30, 30], { frames: 1 }));
    Array.from(g.frames[0].values).forEach((v, q) => {
      const x = -1.5 + ((q % 30) + 0.5) * 0.1;
      const y = -1.5 + (Math.floor(q / 30) + 0.5) * 0.1;
      expect(v === 1).toBe(Math.hypot(x, y) < 1);
    });
  });
});

describe("Newton basins", () => {
  const box = { x: [-2, 2] as [number, number], y: [-2, 2] as [number, number], cols: 40, rows: 40 };
  it.each(newtonTable.map((row) => [row.f, row.roots] as const))("%s reaches the roots numpy finds, ordered by angle", (f, roots) => {
    const found = newtonRoots(f, box);
    expect(found).toHaveLength(roots.length);
    found.forEach(([re, im], k) => {
      expect(re).toBeCloseTo(roots[k][0], 9);
      expect(im).toBeCloseTo(roots[k][1], 9);
    });
  });

  it("colours the cells near each root, frame by frame", () => {
    const g = grid(run("newton", ["z^3 - 1", -2, 2, -2, 2, 40, 40], { steps: 12 }));
    expect(g.frames).toHaveLength(13);
    expect(g.frames[0].note).toBe("the starts, before any step");
    expect(g.frames[1].note).toMatch(/^after 1 step: \d+\.\d% of starts near a root$/);
    expect(g.frames[12].note).toMatch(/^after 12 steps: (9\d|100)\.\d% of starts near a root$/);
    expect(new Set(Array.from(g.frames[12].values))).toEqual(new Set([0, 1 / 3, 2 / 3, 1].map(Math.fround)));
    expect(g.colors).toEqual(["neutral", "accent", "green", "secondary"]);
  });

  it("finds one root in a box holding only i, and marks cells within 0.5 of it", () => {
    const g = grid(run("newton", ["z^2 + 1", -1, 1, 0.2, 2, 20, 20], { steps: 1 }));
    const start = g.frames[0].values;
    Array.from(start).forEach((v, q) => {
      const x = -1 + ((q % 20) + 0.5) * 0.1;
      const y = 0.2 + (Math.floor(q / 20) + 0.5) * 0.09;
      expect(v).toBe(Math.hypot(x, y - 1) <= 0.5 ? 1 : 0);
    });
  });

  it.each<[string, Args, string]>([
    ["no root", ["exp(z)", -2, 2, -2, 2, 20, 20], "Newton's method finds no root of exp(z) in this box"],
    ["seven roots", ["z^7 - 1", -2, 2, -2, 2, 20, 20], "z^7 - 1 has more than 6 roots in this box: one colour each is too few"],
    ["no derivative", ["conj(z)", -2, 2, -2, 2, 20, 20], "conj(…) is not complex-differentiable, so it has no derivative here"],
    ["a bad expression", ["z^", -2, 2, -2, 2, 20, 20], 'Unexpected end in the complex expression "z^"'],
  ])("refuses %s", (_, args, message) => {
    expect(() => run("newton", args)).toThrow(message);
  });
});

describe("bifurcation", () => {
  it("puts a stable fixed point's visits in its row", () => {
    const g = grid(run("bifurcation", ["r * x * (1 - x)", 2.5, 2.9, 0, 1, 10, 50]));
    for (let c = 0; c < 10; c++) {
      const r = 2.5 + (c + 0.5) * 0.04;
      const column = Array.from({ length: 50 }, (_, row) => g.frames[0].values[row * 10 + c]);
      expect(column.indexOf(Math.max(...column))).toBe(Math.floor((1 - 1 / r) * 50));
      expect(Math.max(...column)).toBe(1);
    }
  });

  it("bounds its work and refuses formulas in other names", () => {
    expect(() => run("bifurcation", ["r x (1 - x)", 2, 4, 0, 1, 15000, 8], { warm: 5000, keep: 2000 })).toThrow(
      /^bifurcation iterates at most 12000000 times in all/,
    );
    expect(() => run("bifurcation", ["a x", 2, 4, 0, 1, 10, 10])).toThrow('"a" is not known in "a x": it may use only x and r');
  });
});

describe("markov", () => {
  it("is a one-state chain at 1.000 in every frame for the matrix 1", () => {
    const t = run("markov", ["1"]);
    expect(t.type).toBe("trace");
    if (t.type !== "trace") return;
    expect(t.frames).toHaveLength(21);
    for (const f of t.frames) {
      expect(f.rows[0].cells).toEqual(["1.000"]);
      expect(f.rows[0].label).toBe("π_t");
      expect(f.rows[1]).toMatchObject({ label: "π", line: 1, cells: ["1.000"] });
    }
    expect(t.frames[3].note).toBe("t = 3: distance to the limit ½Σ|π_t − π| = 0.0000");
  });

  it("approaches the stationary distribution, rows normalised", () => {
    const P = readTransitions("9 1\n5, 5");
    expect(P).toEqual([[0.9, 0.1], [0.5, 0.5]]);
    const limit = markovLimit(P, 0);
    expect(limit[0]).toBeCloseTo(5 / 6, 9);
    const t = run("markov", ["0.9 0.1; 0.5 0.5"], { start: 7, steps: 1e9 });
    if (t.type !== "trace") throw new Error("not a trace");
    expect(t.frames).toHaveLength(201);
    expect(t.frames[0].rows[0].cells).toEqual(["0.000", "1.000"]);
    expect(t.frames[200].rows[0].tones).toEqual(["done", "done"]);
    expect(t.frames[0].rows[0].tones).toEqual(["active", "active"]);
  });

  it.each<[string, number, number]>([
    ["0 1; 1 0", 1, 2],
    ["1 0; 0 1", 2, 1],
    ["0.5 0.5 0; 0 0 1; 0 1 0", 1, 2],
    ["0 1 0; 0 0 1; 1 0 0", 1, 3],
  ])("%s has %s closed classes and the start's class has period %s", (text, closedClasses, period) => {
    expect(markovAnalysis(readTransitions(text), text.startsWith("0.5") ? 1 : 0)).toEqual({ closedClasses, period });
  });

  it.each<[string, string]>([
    ["", 'a transition matrix has 1 to 8 rows, separated by ";"'],
    [Array(9).fill("1 0 0 0 0 0 0 0 0").join(";"), 'a transition matrix has 1 to 8 rows, separated by ";"'],
    ["0.9 0.1; 0.5", "row 2 must have 2 non-negative numbers"],
    ["0.9 -0.1; 0.5 0.5", "row 1 must have 2 non-negative numbers"],
    ["0.9 x; 0.5 0.5", "row 1 must have 2 non-negative numbers"],
    ["1 0; 0 0", "row 2 must not be all zero"],
  ])("refuses %j", (text, message) => {
    expect(() => run("markov", [text])).toThrow(message);
  });
});

describe("ulam", () => {
  it("draws an odd side from the size, the spiral turning anticlockwise from the right", () => {
    expect(grid(run("ulam", [4])).cols).toBe(5);
    expect(grid(run("ulam", [1e308])).cols).toBe(401);
    expect(grid(run("ulam", [-3])).cols).toBe(3);
    expect([0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map(spiralPosition)).toEqual([
      [0, 0], [1, 0], [1, 1], [0, 1], [-1, 1], [-1, 0], [-1, -1], [0, -1], [1, -1], [2, -1],
    ]);
  });

  it.each([
    ["none", 1],
    ["euler", 30],
    ["twin", 1],
  ])("shades the primes, marking %s, from start %s", (mark, start) => {
    const g = grid(run("ulam", [21], { mark, start, note: 1 }));
    const s = 10;
    let count = 0;
    for (let k = 0; k < 21 * 21; k++) {
      const n = start + k;
      const [x, y] = spiralPosition(k);
      const v = g.frames[0].values[(y + s) * 21 + (x + s)];
      if (!isPrime(n)) {
        expect(v).toBe(0);
        continue;
      }
      count++;
      const euler = Array.from({ length: 30 }, (_, j) => j * j + j + 41).includes(n);
      const twin = isPrime(n - 2) || isPrime(n + 2);
      expect(v).toBe((mark === "euler" && euler) || (mark === "twin" && twin) ? 1 : 0.5);
    }
    expect(g.frames[0].note).toBe(`${count} primes among ${start} … ${start + 440}`);
    expect(g.x).toEqual([-10.5, 10.5]);
  });

  it.each<[Record<string, number | string>, string]>([
    [{ start: 0 }, "start takes whole numbers from 1 to 9000000"],
    [{ start: 1e308 }, "start takes whole numbers from 1 to 9000000"],
    [{ start: 2.5 }, "start takes whole numbers from 1 to 9000000"],
    [{ mark: "odd" }, 'no mark "odd"'],
  ])("refuses %j", (named, message) => {
    expect(() => run("ulam", [5], named)).toThrow(message);
  });
});

describe("orbital", () => {
  it("computes the density sympy's R_nl and real harmonics give", () => {
    for (const row of hydrogenTable) {
      const psi = hydrogenPsi(row.n, row.l, row.m, row.r, row.theta, row.phi);
      expect(psi * psi).toBeCloseTo(row.density, 12);
      expect(Math.abs(psi * psi - row.density)).toBeLessThanOrEqual(1e-9 * row.density + 1e-300);
    }
  });

  it("shades on a square-root scale up to 1", () => {
    const g = grid(run("orbital", [2, 1, -1], { R: 12 }));
    expect([g.cols, g.rows]).toEqual([160, 160]);
    expect(g.x).toEqual([-12, 12]);
    expect(Math.max(...Array.from(g.frames[0].values))).toBe(1);
  });

  it.each<Args>([[2, 2, 0], [0, 0, 0], [7, 0, 0], [3, 1, 2], ["2", 1, 0]])("refuses orbital(%s, %s, %s)", (...args) => {
    expect(() => run("orbital", args)).toThrow(
      typeof args[0] === "string" ? "n should be a number" : "orbital(n, l, m, R) needs 1 ≤ n ≤ 6, 0 ≤ l < n and |m| ≤ l",
    );
  });
});

describe("every picture producer", () => {
  it("is deterministic and documented", () => {
    const calls: [string, Args, Record<string, number | string>][] = [
      ["phaseplot", ["(z - 1) / (z^2 + 1)", -2, 2, -2, 2, 20, 20], {}],
      ["mandelbrot", [-2, 1, -1, 1, 20, 20], {}],
      ["newton", ["z^3 - 1", -2, 2, -2, 2, 20, 20], { steps: 3 }],
      ["bifurcation", ["r x (1 - x)", 2.8, 4, 0, 1, 20, 20], {}],
      ["markov", ["0.2 0.8; 0.6 0.4"], {}],
      ["ulam", [9], {}],
      ["orbital", [3, 2, 1], {}],
    ];
    for (const [name, args, named] of calls) expect(run(name, args, named)).toEqual(run(name, args, named));
    for (const [name, producer] of Object.entries(PICTURE_PRODUCERS)) expect(producer.doc.startsWith(`${name}(`)).toBe(true);
  });
});
