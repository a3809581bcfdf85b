import type { Scenario } from "../scenario";

export const GEOMETRY_SCENARIOS: readonly Scenario[] = [];
