/**
 * The producers whose steps narrate an algorithm, gathered from their
 * family files for the producer table.
 */
import type { DatasetProducer } from "./datasets";
import { TRACE_PRODUCERS } from "./traces";

export const ALGORITHM_PRODUCERS: Readonly<Record<string, DatasetProducer>> = {
  ...TRACE_PRODUCERS,
};
