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
