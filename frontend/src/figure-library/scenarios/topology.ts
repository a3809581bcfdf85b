import type { Scenario } from "../scenario";

export const TOPOLOGY_SCENARIOS: readonly Scenario[] = [];
