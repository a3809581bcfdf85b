import type { Scenario } from "../scenario";

export const PROBABILITY_SCENARIOS: readonly Scenario[] = [];
