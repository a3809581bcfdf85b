// Declarations read as mathematics: cards, statements, proofs and lemmas.
export { article, plural, withArticle, SMALL_WORDS } from "./english";
export { coreLemmaWords, lawWords, lemmaWords } from "./laws";
export { capital, phraseParts, readStatement, type Mode, type StatementReading } from "./statement";
export { readTerm, type TermReading } from "./term";
export { caseHeading, indexSteps, readProofStep, type ProofCase, type ProofItem } from "./proof";
export {
  axiomStatus,
  cardLabel,
  fileNamespaces,
  readDeclarations,
  shortNameIn,
  UNREADABLE,
  type AxiomStatus,
  type ProofReading,
  type Reading,
  type ReadingCard,
} from "./declarations";
