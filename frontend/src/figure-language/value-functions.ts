/** The value functions of expressions: lists, timing and vectors. */
import { FigureError } from "./errors";
import {
  addPoints, cross, dot, isPoint, needList, needNumber, norm, scalePoint, subPoints, unit,
  type Point, type Value,
} from "./values";

export const RANGE_LIMIT = 100_000;

export interface ValueFunction {
  readonly name: string;
  /** The counts of arguments it accepts. */
  readonly counts: readonly number[];
  /** The line the reference page shows, word for word. */
  readonly doc: string;
  /** `cond` is applied by the compiler itself, since it evaluates only the branch it chooses. */
  readonly apply?: (args: readonly Value[]) => Value;
}

const clamp01 = (u: number): number => Math.min(1, Math.max(0, u));

function numberArgs(name: string, args: readonly Value[]): number[] {
  // The message is written only for an argument that needs it: ranges are made in every call of a function.
  return args.map((a, i) => (typeof a === "number" ? a : needNumber(a, `argument ${i + 1} of ${name}`)));
}

function needPoint(name: string, v: Value): Point {
  if (isPoint(v)) return v;
  throw new FigureError(`${name} needs points`);
}

/** The numbers range(args) makes, as its first, its step and how many: the i-th is first + i * step. */
export function rangeOf(args: readonly Value[]): { readonly first: number; readonly step: number; readonly count: number } {
  const n = numberArgs("range", args);
  const [a, b] = n.length === 1 ? [0, n[0]] : [n[0], n[1]];
  const step = n.length === 3 ? n[2] : 1;
  if (step === 0 || !Number.isFinite(step)) throw new FigureError("range needs a step that is not 0");
  const count = Math.max(0, Math.ceil((b - a) / step));
  if (count > RANGE_LIMIT) throw new FigureError(`range of ${count} numbers is more than ${RANGE_LIMIT}`);
  // NaN ends give no numbers at all.
  return { first: a, step, count: count > 0 ? count : 0 };
}

function range(args: readonly Value[]): Value {
  const { first, step, count } = rangeOf(args);
  const items: number[] = [];
  for (let i = 0; i < count; i++) items.push(first + i * step);
  return items;
}

/** Adds up numbers or points (never a mix), with every running total when `running`. */
function total(name: string, arg: Value, running: boolean): Value {
  const xs = needList(arg, name);
  const mixed = (): FigureError => new FigureError(`${name} adds numbers or points, not a mix or lists`);
  if (xs.length === 0) return running ? [] : 0;
  const sums: Value[] = [];
  if (typeof xs[0] === "number") {
    let s = 0;
    for (const x of xs) {
      if (typeof x !== "number") throw mixed();
      s += x;
      if (running) sums.push(s);
    }
    return running ? sums : s;
  }
  let s: Point | undefined;
  for (const x of xs) {
    if (!isPoint(x)) throw mixed();
    s = s === undefined ? x : addPoints(s, x);
    if (running) sums.push(s);
  }
  return running ? sums : (s as Point);
}

function lerp(args: readonly Value[]): Value {
  const [a, b, uv] = args;
  const u = needNumber(uv, "argument 3 of lerp");
  if (typeof a === "number" && typeof b === "number") return a + (b - a) * u;
  if (isPoint(a) && isPoint(b)) return addPoints(a, scalePoint(subPoints(b, a), u));
  throw new FigureError("lerp(a, b, u) goes between two numbers or two points");
}

/** A 32-bit integer hash of i and the seed, scaled into [0, 1). */
export function rand(i: number, seed = 0): number {
  let h = Math.imul(Math.floor(i) ^ 2654435769, 2246822507) ^ Math.imul(Math.floor(seed) + 1663821227, 3266489909);
  h ^= h >>> 16;
  h = Math.imul(h, 2146121005);
  h ^= h >>> 15;
  h = Math.imul(h, 2221713035);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}

export const VALUE_FUNCTIONS: readonly ValueFunction[] = [
  {
    name: "len", counts: [1], doc: "len(xs): how many elements xs has",
    apply: ([xs]) => needList(xs, "len").length,
  },
  {
    name: "range", counts: [1, 2, 3],
    doc: "range(n), range(a, b), range(a, b, step): the numbers from a (0) up to but not including b",
    apply: range,
  },
  { name: "sum", counts: [1], doc: "sum(xs): the sum of numbers or of points", apply: ([xs]) => total("sum", xs, false) },
  {
    name: "prod", counts: [1], doc: "prod(xs): the product of numbers (1 for none)",
    apply: ([xs]) => needList(xs, "prod").reduce<number>((p, x) => p * needNumber(x, "prod"), 1),
  },
  {
    name: "cumsum", counts: [1], doc: "cumsum(xs): the running sums [x0, x0 + x1, …], of numbers or points",
    apply: ([xs]) => total("cumsum", xs, true),
  },
  { name: "lerp", counts: [3], doc: "lerp(a, b, u): from a (u = 0) to b (u = 1), for numbers or points", apply: lerp },
  { name: "cond", counts: [3], doc: "cond(c, a, b): a if c is non-zero, else b; only the chosen one is evaluated" },
  {
    name: "mod", counts: [2], doc: "mod(a, b): the remainder of a by b, never negative for b > 0",
    apply: (args) => {
      const [a, b] = numberArgs("mod", args);
      return ((a % b) + b) % b;
    },
  },
  {
    name: "phase", counts: [3], doc: "phase(t, a, b): 0 before a, 1 after b, rising linearly between (timing)",
    apply: (args) => {
      const [t, a, b] = numberArgs("phase", args);
      if (b === a) return t >= a ? 1 : 0;
      return clamp01((t - a) / (b - a));
    },
  },
  {
    name: "ease", counts: [1], doc: "ease(u): u eased in and out (cubic), for u in [0, 1]",
    apply: (args) => {
      const u = clamp01(numberArgs("ease", args)[0]);
      return u < 0.5 ? 4 * u ** 3 : 1 - (2 - 2 * u) ** 3 / 2;
    },
  },
  {
    name: "ease_in", counts: [1], doc: "ease_in(u): starts slowly (cubic)",
    apply: (args) => clamp01(numberArgs("ease_in", args)[0]) ** 3,
  },
  {
    // Clamped like the other easings, so that a clock running past 1 does not overshoot.
    name: "ease_out", counts: [1], doc: "ease_out(u): ends slowly (cubic)",
    apply: (args) => 1 - (1 - clamp01(numberArgs("ease_out", args)[0])) ** 3,
  },
  {
    name: "smooth", counts: [1], doc: "smooth(u): smoothstep, 3u² − 2u³",
    apply: (args) => {
      const u = clamp01(numberArgs("smooth", args)[0]);
      return 3 * u * u - 2 * u ** 3;
    },
  },
  {
    name: "rand", counts: [1, 2],
    doc: "rand(i), rand(i, seed): a fixed \"random\" number in [0, 1) for each whole number i; the same every time",
    apply: (args) => {
      const [i, seed] = numberArgs("rand", args);
      return rand(i, seed ?? 0);
    },
  },
  {
    name: "dot", counts: [2], doc: "dot(a, b): the dot product of two vectors (points), in the plane or in space",
    apply: ([a, b]) => dot(needPoint("dot", a), needPoint("dot", b)),
  },
  {
    name: "cross", counts: [2], doc: "cross(a, b): the cross product, a vector in space (z is 0 where a point has none)",
    apply: ([a, b]) => cross(needPoint("cross", a), needPoint("cross", b)),
  },
  { name: "norm", counts: [1], doc: "norm(a): the length of a vector", apply: ([a]) => norm(needPoint("norm", a)) },
  {
    name: "unit", counts: [1], doc: "unit(a): a / norm(a), the vector of length 1 along a",
    apply: ([a]) => unit(needPoint("unit", a)),
  },
];

export const VALUE_FUNCTIONS_BY_NAME: ReadonlyMap<string, ValueFunction> = new Map(
  VALUE_FUNCTIONS.map((f) => [f.name, f]),
);

