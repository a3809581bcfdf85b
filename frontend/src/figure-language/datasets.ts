/**
 * Datasets: step-by-step records made once by a producer from a figure
 * statement such as T = mergesort(5, 2, 4, 7), and the memo that makes the
 * same statement give the very same record on every frame and every parse.
 */
import { ALGORITHM_PRODUCERS } from "./algorithm-producers";
import { LEARNING_PRODUCERS } from "./learning";
import { PICTURE_PRODUCERS } from "./pictures";
import { FigureError } from "./errors";

/** A producer's argument: a number, or a text given in double quotes. */
export type DatasetArg = number | string;
export type NamedArgs = Readonly<Record<string, DatasetArg>>;

export type Tone = "active" | "left" | "right" | "pick" | "done" | "muted" | "found";

export interface TraceRow {
  readonly cells: readonly (number | string | null)[];
  readonly tones: readonly (Tone | null)[];
  readonly label?: string;
  readonly offset?: number;
  readonly line?: number;
}

export interface TraceFrame {
  readonly rows: readonly TraceRow[];
  readonly note?: string;
  readonly pointers?: readonly { readonly name: string; readonly row: number; readonly index: number; readonly color?: string }[];
}

export interface TreeNode {
  readonly label: string;
  readonly children: readonly TreeNode[];
  readonly at: number;
  readonly note?: string;
  readonly noteAt?: number;
  readonly tone?: Tone;
}

export interface DatasetPoint {
  readonly x: number;
  readonly y: number;
  readonly c?: number | null;
}

export type Dataset =
  | { readonly type: "trace"; readonly frames: readonly TraceFrame[] }
  | {
      readonly type: "table";
      readonly symbol: string;
      readonly elements: readonly string[];
      readonly cells: readonly (readonly number[])[];
      readonly frames: readonly { readonly colors: readonly (number | null)[]; readonly note?: string }[];
    }
  | {
      readonly type: "tree";
      readonly root: TreeNode;
      readonly frames: number;
      readonly levels?: readonly { readonly label: string; readonly at: number }[];
    }
  | {
      readonly type: "grid";
      readonly x: readonly [number, number];
      readonly y: readonly [number, number];
      readonly cols: number;
      readonly rows: number;
      readonly frames: readonly { readonly values: ArrayLike<number>; readonly note?: string }[];
      readonly mode?: "sequential" | "diverging";
      readonly colors?: readonly string[];
    }
  | {
      readonly type: "points";
      readonly frames: readonly {
        readonly points: readonly DatasetPoint[];
        readonly centers?: readonly DatasetPoint[];
        readonly segments?: readonly (readonly [DatasetPoint, DatasetPoint])[];
        readonly note?: string;
      }[];
    }
  | {
      readonly type: "training";
      readonly layers: readonly number[];
      readonly activation: "tanh" | "relu";
      readonly points: readonly { readonly x: number; readonly y: number; readonly label: number }[];
      readonly grid: { readonly x: readonly [number, number]; readonly y: readonly [number, number]; readonly cols: number; readonly rows: number };
      readonly frames: readonly {
        readonly epoch: number;
        readonly loss: number;
        readonly accuracy: number;
        readonly testAccuracy: number;
        readonly testLoss?: number;
        readonly weights: readonly (readonly (readonly number[])[])[];
        readonly biases: readonly (readonly number[])[];
        readonly field: ArrayLike<number>;
      }[];
    }
  | {
      readonly type: "series";
      readonly series: readonly {
        readonly name: string;
        readonly color?: string;
        readonly points: readonly (readonly [number, number])[];
        readonly dots?: boolean;
      }[];
    };

export type DatasetType = Dataset["type"];

export interface DatasetProducer {
  /** One line for the figure reference page, as "mergesort(5, 2, 4, 7, …): …". */
  readonly doc: string;
  /** Makes the dataset; a mistake in the arguments throws a FigureError with its message. */
  run(args: readonly DatasetArg[], named: NamedArgs): Dataset;
}

/** The producers by name. */
export const datasetProducers: Record<string, DatasetProducer> = { ...ALGORITHM_PRODUCERS, ...LEARNING_PRODUCERS, ...PICTURE_PRODUCERS };

export function isDatasetProducer(name: string): boolean {
  return Object.hasOwn(datasetProducers, name);
}

/** The number of steps a dataset has, which a step(T) slider walks through. */
export function datasetSteps(dataset: Dataset): number {
  switch (dataset.type) {
    case "tree":
      return dataset.frames;
    case "series":
      return Math.max(0, ...dataset.series.map((s) => s.points.length));
    default:
      return dataset.frames.length;
  }
}

// The memo. Datasets are kept while there are at most MEMO_ENTRIES of them
// and they hold at most MEMO_CELLS values between them: a few dozen large
// grids with many frames would otherwise keep hundreds of megabytes alive.
export const MEMO_ENTRIES = 64;
export const MEMO_CELLS = 2_000_000;

type Outcome = { readonly dataset: Dataset; readonly cells: number } | { readonly error: Error; readonly cells: 1 };

const memo = new Map<string, Outcome>();
let memoCells = 0;

/** JSON of the call, where NaN, Infinity and -Infinity stay apart (plain JSON writes all three as null). */
function memoKey(kind: string, args: readonly DatasetArg[], named: NamedArgs): string {
  const entries = Object.keys(named)
    .sort()
    .map((k) => [k, named[k]]);
  return JSON.stringify([kind, args, entries], (_, v: unknown) =>
    typeof v === "number" && !Number.isFinite(v) ? { number: String(v) } : v,
  );
}

/** How many values a dataset holds: every number, text and flag in it, shared parts once. */
export function datasetCells(value: unknown, seen = new WeakSet<object>()): number {
  if (value === null || typeof value !== "object") return 1;
  if (seen.has(value)) return 0;
  seen.add(value);
  if (ArrayBuffer.isView(value)) return (value as unknown as ArrayLike<number>).length;
  let cells = 0;
  for (const v of Array.isArray(value) ? value : Object.values(value)) cells += datasetCells(v, seen);
  return cells;
}

function remember(key: string, outcome: Outcome): void {
  memo.set(key, outcome);
  memoCells += outcome.cells;
  // The newest entry stays even when it alone passes the limit: dropping it
  // would make it again on every frame.
  for (const [oldKey, old] of memo) {
    if (memo.size <= MEMO_ENTRIES && memoCells <= MEMO_CELLS) break;
    if (oldKey === key) break;
    memo.delete(oldKey);
    memoCells -= old.cells;
  }
}

/**
 * The dataset of a producer call, from the memo when the same call was made
 * before; a producer's error is raised again for the same call.
 */
export function produceDataset(kind: string, args: readonly DatasetArg[], named: NamedArgs = {}): Dataset {
  const key = memoKey(kind, args, named);
  let outcome = memo.get(key);
  if (!outcome) {
    if (!isDatasetProducer(kind)) throw new FigureError(`no dataset producer "${kind}"`);
    try {
      const dataset = datasetProducers[kind].run(args, named);
      outcome = { dataset, cells: Math.max(1, datasetCells(dataset)) };
    } catch (err) {
      outcome = { error: err instanceof Error ? err : new FigureError(String(err)), cells: 1 };
    }
    remember(key, outcome);
  }
  if ("error" in outcome) throw outcome.error;
  return outcome.dataset;
}
