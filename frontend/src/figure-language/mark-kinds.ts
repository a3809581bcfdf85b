/** The marks of the figure language: statements that draw. */

export const MARK_KINDS = [
  "point", "segment", "line", "ray", "vector", "circle", "polygon", "graph", "tangent", "area", "label", "text",
  "riemann", "ngon", "anglemark", "array", "tree", "network", "field", "contour", "scatter", "curve", "table", "rect",
  "ellipse", "arc", "wedge", "polyline", "path", "surface", "tube", "implicit", "vectorfield", "flowline", "glue",
] as const;

export type MarkKind = (typeof MARK_KINDS)[number];

/** Marks whose first argument names a function of the figure. */
export const FUNCTION_MARKS: ReadonlySet<string> = new Set([
  "graph", "tangent", "area", "riemann", "surface", "tube", "implicit", "vectorfield", "flowline",
]);

/** Marks whose first argument names a dataset. */
export const DATASET_MARKS: ReadonlySet<string> = new Set([
  "array", "tree", "network", "field", "contour", "scatter", "curve", "table",
]);

const KINDS: ReadonlySet<string> = new Set(MARK_KINDS);

export function isMarkKind(name: string): name is MarkKind {
  return KINDS.has(name);
}
