import type { Scenario } from "../scenario";

export const DIFFERENTIAL_GEOMETRY_SCENARIOS: readonly Scenario[] = [];
