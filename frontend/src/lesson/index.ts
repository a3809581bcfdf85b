/**
 * Lessons: the reader of the lesson dialect (numbered sections, blocks,
 * equations and figures, references, citations and problems), the writers
 * of block and fence attributes, and the citation texts of bibliography
 * records.
 */
export type * from "./types";
export {
  SHARED_COUNTER_KINDS, UNNUMBERED_KINDS, BLOCK_KINDS, REFERENCE_PREFIXES,
} from "./types";
export { parseLesson, parseLessonInSteps, lessonData, nodeText } from "./parse";
export { readFenceAttributes, setFenceAttribute, setBlockAttribute, type FenceAttributes } from "./attributes";
export {
  personName, citationText, shortCite, readBibliography, sourceNames, sourceName, doiLink,
  defaultIdentifierHosts,
} from "./citations";
export {
  foundIdentifier, makeCiteKey, recordFromFound, addOrFindReference, foundLine, looksLikeIdentifier,
} from "./found";
export { mapOutsideFences } from "./fences";
