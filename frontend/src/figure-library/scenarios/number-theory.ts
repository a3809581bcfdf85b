import type { Scenario } from "../scenario";

export const NUMBER_THEORY_SCENARIOS: readonly Scenario[] = [];
