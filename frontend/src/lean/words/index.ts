// Lean told in words: TeX of Lean's text, tactics as sentences, goal changes.
export { leanTeX, leanToTeX, nameTeX, tokenize, varTeX, type Token } from "./tex";
export { code, joinParts, joinWords, partsText, type Part } from "./parts";
export { binderTeX, goalChange, hypTeX, parseTextGoal, textGoalChange, type GoalChange, type TextGoal } from "./goals";
export { narrateTactic, narrateTacticOrApply, patternNames, TACTIC_RULES } from "./tactics";
export { narrateSteps, narrateTextProof, type NarratedStep } from "./narrate";
export { howLeanDidIt, type HowDetails, type HowLine } from "./how";
