/**
 * The expression language of figures: parsing, compiling to closures,
 * evaluation over numbers, points and lists, exact derivatives, and the
 * built-in functions with the tables the reference page shows.
 */
export { FigureError, DerivativeError } from "./errors";
export type { Node, BinaryOp, Coordinate } from "./tree";
export type { Value, Point, ValueKind } from "./values";
export { kindOf, isPoint, isList, isTrue } from "./values";
export type { Environment, UserFunction, Locals, Compiled } from "./environment";
export { tokenize, type Token, type TokenKind } from "./lexer";
export { parseExpression } from "./parser";
export { formatExpression } from "./print";
export { compileExpression, compileTree, applyBinary } from "./compile";
export { differentiate } from "./derivative";
export { MAX_CALL_DEPTH, MAX_DERIVATIVE_NODES, MAX_NUMERIC_ORDER } from "./user-derivatives";
export { MAX_NESTING } from "./nesting";
export {
  CONSTANTS, PALETTE, freeNames, functionNameError, isBuiltIn, isConstant, isNumericFunction, isTaken,
} from "./names";
export { figureReferenceLists, type FigureReferenceLists, type DocumentedName } from "./reference";
export { RANGE_LIMIT } from "./value-functions";
export { parseFigure, isReservedName } from "./figure-parser";
export type * from "./figure-ir";
export { MARK_KINDS, FUNCTION_MARKS, DATASET_MARKS, isMarkKind, type MarkKind } from "./mark-kinds";
export { isColour } from "./figure-styles";
export {
  datasetProducers, datasetSteps, isDatasetProducer, produceDataset,
  type Dataset, type DatasetArg, type DatasetProducer, type DatasetType, type NamedArgs,
} from "./datasets";
export * from "./dataset-args";
export {
  compileFigure, startValues, truth, FRAME_LIMITS, FrameLimitError, EXPRESSION_STEPS,
  type CompiledFigure, type Frame, type FrameOptions,
} from "./figure-evaluator";
export type { Shape, ShapeKind, ShapeStyle } from "./figure-shapes";
export { fillCaption } from "./captions";
export { DEFAULT_CAMERA, MAX_ELEVATION, makeProjection, projectPoint, type Projection } from "./space";
