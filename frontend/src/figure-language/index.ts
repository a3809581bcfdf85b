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
export { OUTLINED_FACE_OPACITY } from "./figure-shapes";
export { fillCaption } from "./captions";
export { DEFAULT_CAMERA, MAX_ELEVATION, makeProjection, projectPoint, type Projection } from "./space";

// Building blocks the figure library builds its scenarios from.
export { TURING_MACHINES, parseMoves, runTuring } from "./automata";
export { complexDerivative, complexFunction, complexToFigure, parseComplex, type ComplexNode } from "./blocks-complex";
export { exactSums, simulatedSums, type SumBars } from "./blocks-distributions";
export { ellipticAdd, ellipticPoints, type CurvePoint } from "./blocks-elliptic";
export { floatEncoding } from "./blocks-float";
export { hyperbolicTiling, type Arc, type Pair } from "./blocks-hyperbolic";
export { fitPolynomial } from "./blocks-least-squares";
export { dualSolid, platonicSolid, type Hull, type Triple } from "./blocks-polyhedra";
export { seededRandom, type SeededRandom } from "./blocks-random";
export { realFormula } from "./blocks-real";
export { parallelTransport, type Vec3 } from "./blocks-transport";
export { chromaticNumber, eulerTrail, greedyColouring, hamilton, pruferTree, spanningForest, treeLayout, type SimpleGraph } from "./graph-routines";
export { knotDiagram, knotSummary, type KnotDiagram } from "./knots";
export { KNN_KS, knnPoints, knnShares, type KnnMetric } from "./learning";
export { factorise, geometricEuclid, isPrime, modInverse, modPow, nextPrime, primesUpTo } from "./number-theory";
export { compose, cycleNotation, generateGroup, identity, quaternionGroup, type Permutation } from "./permutation-groups";
export { hydrogenPsi, markovAnalysis, markovLimit } from "./pictures";
export { expectedProbes } from "./tables";
