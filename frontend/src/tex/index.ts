/**
 * Formulas of the page: TeX typeset to SVG by one shared MathJax renderer,
 * cached, and shown by TexView with long formulas broken into pieces.
 */
export { renderTex } from "./render";
export type { TexResult } from "./types";
export { useTex } from "./useTex";
export { TexView, type TexViewProps } from "./TexView";
export { breakTex, texWidth, type BrokenTex } from "./breaking";
export { textToTex } from "./text-to-tex";
export { glyphsInPlace } from "./glyphs";
export { formulaName, type FormulaName } from "./formula-name";
