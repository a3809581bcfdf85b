/** Every computer-science scenario, in the files of their areas. */
import type { Scenario } from "../scenario";
import { CS_ALGORITHM_SCENARIOS } from "./cs-algorithms";
import { CS_STRUCTURE_SCENARIOS } from "./cs-structures";
import { CS_THEORY_SCENARIOS } from "./cs-theory";
import { CS_LEARNING_SCENARIOS } from "./cs-learning";
import { CS_SIGNAL_SCENARIOS } from "./cs-signals";

export const CS_SCENARIOS: readonly Scenario[] = [...CS_ALGORITHM_SCENARIOS, ...CS_STRUCTURE_SCENARIOS, ...CS_THEORY_SCENARIOS, ...CS_LEARNING_SCENARIOS, ...CS_SIGNAL_SCENARIOS];
