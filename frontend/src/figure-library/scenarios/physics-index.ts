/** The physics scenarios of the figure library. */
import type { Scenario } from "../scenario";
import { FIELD_SCENARIOS } from "./physics-fields";
import { MECHANICS_SCENARIOS } from "./physics-mechanics";
import { projectileMotion } from "./physics-projectile";
import { QUANTUM_SCENARIOS } from "./physics-quantum";
import { MORE_SCENARIOS } from "./physics-relativity-thermo";

export const PHYSICS_SCENARIOS: readonly Scenario[] = [projectileMotion, ...MECHANICS_SCENARIOS, ...FIELD_SCENARIOS, ...QUANTUM_SCENARIOS, ...MORE_SCENARIOS];
