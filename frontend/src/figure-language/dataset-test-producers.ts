/**
 * Small producers for tests of the figure language, put into the producer
 * table by `useTestProducers` for the length of a test file.
 */
import { afterAll, beforeAll } from "vitest";
import { readNumber, readNumbers } from "./dataset-args";
import { datasetProducers, type Dataset, type DatasetArg, type DatasetProducer, type NamedArgs } from "./datasets";
import { FigureError } from "./errors";

/** How often each test producer ran, by name. */
export const producerRuns = new Map<string, number>();

const counted = (name: string, run: (args: readonly DatasetArg[], named: NamedArgs) => Dataset): DatasetProducer => ({
  doc: `${name}(…): a producer for tests`,
  run(args, named) {
    producerRuns.set(name, (producerRuns.get(name) ?? 0) + 1);
    return run(args, named);
  },
});

export const TEST_PRODUCERS: Record<string, DatasetProducer> = {
  /** One frame per number, showing the numbers so far. */
  walk: counted("walk", (args) => {
    const values = readNumbers(args, "walk");
    return {
      type: "trace",
      frames: values.map((_, i) => ({ rows: [{ cells: values.slice(0, i + 1), tones: [] }], note: `step ${i + 1}` })),
    };
  }),
  /** A grid of n × n cells and `frames` frames. */
  squares: counted("squares", (args, named) => {
    const n = readNumber(args[0], "n", 2);
    const frames = readNumber(named.frames, "frames", 1);
    return {
      type: "grid",
      x: [0, 1],
      y: [0, 1],
      cols: n,
      rows: n,
      frames: Array.from({ length: frames }, () => ({ values: new Float64Array(n * n) })),
    };
  }),
  /** Always fails. */
  broken: counted("broken", () => {
    throw new FigureError("broken takes nothing that works");
  }),
};

export function useTestProducers(): void {
  beforeAll(() => void Object.assign(datasetProducers, TEST_PRODUCERS));
  afterAll(() => {
    for (const name of Object.keys(TEST_PRODUCERS)) delete datasetProducers[name];
  });
}
