/** Every computer-science scenario, in the files of their areas. */
import type { Scenario } from "../scenario";
import { CS_ALGORITHM_SCENARIOS } from "./cs-algorithms";

export const CS_SCENARIOS: readonly Scenario[] = [...CS_ALGORITHM_SCENARIOS];
