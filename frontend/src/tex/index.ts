/**
 * Formulas of the page: TeX typeset to SVG by one shared MathJax renderer,
 * cached, and shown by TexView with long formulas broken into pieces.
 */
export { renderTex } from "./render";
export type { TexResult } from "./types";
