// Whether a typeface is on this computer, told by measuring text on a 2-D
// canvas: a family that is present changes the width of a sample against
// the generic family it falls back to.

import type { Typeface } from "./themes";

const SAMPLE = "mmmmmmmmmmlli1IWQ∫∑αβ";
const GENERICS = ["monospace", "serif", "sans-serif"] as const;

/** The family names of a font stack, without quotes. */
export function stackFamilies(stack: string): string[] {
  return stack
    .split(",")
    .map((f) => f.trim().replace(/^['"]|['"]$/g, ""))
    .filter((f) => f.length > 0);
}

export type Measure = (font: string) => number;

export function canvasMeasure(): Measure | null {
  try {
    const context = document.createElement("canvas").getContext("2d");
    if (!context) return null;
    return (font) => {
      context.font = font;
      return context.measureText(SAMPLE).width;
    };
  } catch {
    return null;
  }
}

/** Whether a family is present; every family counts as present where no canvas can measure. */
export function familyPresent(family: string, measure: Measure | null = canvasMeasure()): boolean {
  if (!measure) return true;
  return GENERICS.some((generic) => measure(`32px "${family}", ${generic}`) !== measure(`32px ${generic}`));
}

/** Whether a typeface is present: the system's own always is; another when a family of its stack that carries its name is. */
export function typefacePresent(face: Typeface, measure: Measure | null = canvasMeasure()): boolean {
  if (face.id === "system") return true;
  const word = face.name.split(" ")[0];
  return stackFamilies(face.stack).some((family) => family.includes(word) && familyPresent(family, measure));
}
