/**
 * What names a typeset formula for a screen reader: its TeX, on the element
 * that holds the drawing. The renderer hides a drawing from screen readers
 * unless a link in it must stay reachable; a formula whose drawings are all
 * hidden is one image, one with a reachable link a named group around it.
 */
export interface FormulaName {
  readonly role: "img" | "group";
  readonly "aria-label": string;
}

const HIDDEN = /^<svg\b[^>]*\saria-hidden="true"/;

export function formulaName(source: string, ...svgs: readonly string[]): FormulaName {
  return { role: svgs.every((svg) => HIDDEN.test(svg)) ? "img" : "group", "aria-label": source };
}
