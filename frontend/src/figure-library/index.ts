/**
 * The figure library: ready-made figures built from a few named options,
 * for lesson fences, the library page, the figure editor and the assistant.
 */
export {
  FIELDS, LEVELS, TOPICS, ScenarioError, fieldOfTopic,
  type Field, type Level, type ParamType, type Scenario, type ScenarioParam, type ScenarioValues, type Topic,
} from "./scenario";
export { normaliseScenarioParams } from "./normalise";
export { FigureLibrary, figureFromFence, missingScenarios, scenarioById, type FenceFigure } from "./library";
export { LIBRARY_ORDER } from "./order";
export { sliderGroupOf } from "./slider-group";
