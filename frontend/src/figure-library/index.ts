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
export {
  FIGURE_CAP, deleteFigure, droppedNotice, figureFence, figureProvenance, figureTemplates, figureTitle, figuresFileProblem, figuresSnapshot,
  isUnkept, keepFigure, keepModelFigure, mergeFigures, readFigures, readWork, searchFigures, subscribeFigures, syncFigures,
  workFromTemplate, writeFigures, writeWork,
  type FigureRecord, type FigureTemplate, type KeepResult, type WorkFigure,
} from "./store";
export { checkFigure, typedDecimals, type TypedDecimal } from "./check";
export {
  MAX_REPAIRS, NO_MODEL, askModel, extractFigure, figureMakerPrompt, makeFigure,
  type AskModel, type MakerMessage, type MakerResult,
} from "./maker";
export {
  answerFigureTool, applyFigureEdits, figureToolDeclarations, searchScenarios, summariseFigure,
  type EditOutcome, type FigureToolAnswer, type FigureToolDeclaration,
} from "./tools";
export { MARK_USAGE, THEME_COLOURS, figureReference } from "./reference";
