// The TeX scratchpad, and the TeX templates behind its palette, the page's
// TeX completion and the advice for formulas that do not typeset.
export { texAdvice } from "./advice";
export { insertTemplate, snippetText, texCompletion } from "./completion";
export { EXAMPLES } from "./examples";
export { paletteTiles } from "./palette";
export { searchTemplates, templateScore } from "./search";
export { COMPLETION_TYPES, GROUPS, TEMPLATES, tileLabel, type Group, type TexTemplate } from "./templates";
export { TexScratchpad } from "./TexScratchpad";
