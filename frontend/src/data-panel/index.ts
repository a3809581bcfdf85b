// The data panel: values beside the lesson, computed by the page or by Lean,
// and the Lean programs behind Lean's answers.
export { computeInPanel, type ComputeOptions, type Mode, type Outcome } from "./compute-panel";
export { DataPanel, DataPanelSlot, type DataPanelProps } from "./DataPanel";
export { exampleValues, WORKED_EXAMPLES, type WorkedExample } from "./examples";
export { leanCheck, leanCompute, verifyInLean, type LeanChecked, type LeanComputed, type LeanRun } from "./lean-answers";
export { guardExpression, leanProgram, type LeanProgram } from "./lean-program";
export { computeOffThread } from "./off-thread";
export { dataReference, TYPING_EXAMPLES } from "./reference";
export { clearLesson, lessonValues, NO_LESSON, putValue, shownLesson, subscribeData } from "./store";
export { sympyScript } from "./sympy";
export { leanTypeKind, readTagged } from "./tagged";
