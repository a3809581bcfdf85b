// The headings moved deeper for the generated references, outside fenced
// code.

import { mapOutsideFences } from "../lesson";

/** Every heading outside fenced code made `by` levels deeper, six at most. */
export function deepenHeadings(text: string, by: number): string {
  return mapOutsideFences(text, (line) => {
    const heading = /^(#+)([ \t].*)?$/.exec(line);
    if (!heading || heading[2] === undefined) return line;
    return "#".repeat(Math.min(6, heading[1].length + by)) + heading[2];
  });
}
