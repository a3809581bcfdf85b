// Lean in the page: the bridge to the Lean commands, Lean told in words,
// declarations read as mathematics, and the blocks that show them.
export * from "./contract";
export {
  checkLean,
  checkUntrusted,
  forgetLeanAnswers,
  leanProject,
  queueUntrustedCheck,
  queuedCheck,
  readLeanSteps,
  recheckLean,
  setLeanProject,
  subscribeQueue,
  type QueueState,
} from "./bridge";
export { useLeanCheck, useLeanSteps, useQueuedCheck, useQueuedChecks, type CheckState, type StepsState } from "./hooks";
export { axiomClass, untrustedVerdict, verdictSummary, type UntrustedVerdict, type VerdictSummary } from "./verdict";
export { outermostSteps } from "./steps";
export { libraryAbout, libraryCard } from "./library";
export { declHref, docsHref, isLeanName, isLibraryModule, LIBRARY_ROOTS } from "./names";
export { entriesFromSteps, entriesFromText, type GoalEntry } from "./goal-entries";
export { LeanBlock, VerdictBadge, type LeanBlockProps } from "./view/LeanBlock";
export { SandboxLeanBlock, type LeanMarkBadge } from "./view/SandboxLeanBlock";
export { LeanDefinitionButton, LeanLinkBadge, linkStatus, type LeanLinkBadgeProps } from "./view/LeanLinkBadge";
export { CardView, DocText, ProofView, ReadingView } from "./view/ReadingView";
export { LemmaCard, LemmaChip, LemmaStatement, StatementLines } from "./view/LemmaCard";
export { Sentence, ShownNames } from "./view/Sentence";
export { leanFenceLabel, modulePath, previousSibling, useLeanProofBefore, useLinkedReading, type LinkedReading } from "./linked";
export { AuthoredProof, LinkedBody, type LinkedBodyProps } from "./view/LinkedBody";
