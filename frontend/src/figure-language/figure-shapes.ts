/**
 * What a figure's frame is made of: shapes, each with its style.
 *
 * In a plane figure the shapes are in figure coordinates (the view's x and
 * y ranges) in the order the statements made them. In a figure in space
 * (`Frame.ordered` set) they are plane shapes in the coordinates of the
 * frame's screen view, already sorted farthest first: draw them in order.
 * There, filled faces carry `shade` (multiply the fill's lightness by it),
 * points carry `space` (the point before projection), texts from `text(…)`
 * carry `screen`, lines come in runs of at most six segments and large
 * faces as many small triangles; no circle, rectangle or raster remains.
 *
 * Faces of surfaces and tubes are closed polylines whose style has `heat`
 * when heat= was given (a place 0 ... 1 along the colours);
 * in a plane figure they are `flat` and followed by an open polyline of
 * their mesh lines (ink, width 0.7, opacity 0.35).
 */
import type { Point } from "./values";

/**
 * A filled face without a `color` is outlined in its own colour when its
 * opacity is at least this, so that neighbouring faces meet without seams;
 * below it the face has no stroke at all.
 */
export const OUTLINED_FACE_OPACITY = 0.8;

export interface ShapeStyle {
  color?: string;
  fill?: string;
  width?: number;
  size?: number;
  opacity?: number;
  dashed?: boolean;
  dotted?: boolean;
  hidden?: boolean;
  flat?: boolean;
  label?: string;
  /** A placement made of the words above, below, left, right and center. */
  at?: string;
  boxed?: boolean;
  /** A light factor 0.32 ... 1 for a filled face in space; absent for a flat one. */
  shade?: number;
  /** A position 0..1 along the colours. */
  heat?: number;
  colors?: readonly string[];
  draw?: number;
  mesh?: readonly [number, number];
  lines?: readonly [number, number];
}

export type Shape =
  | {
      readonly kind: "point";
      readonly at: Point;
      readonly name?: string;
      readonly drag?: { readonly x?: string; readonly y?: string };
      readonly space?: Point;
      readonly style: ShapeStyle;
    }
  | {
      readonly kind: "text";
      readonly at: Point;
      readonly text: string;
      readonly plain?: boolean;
      readonly screen?: boolean;
      readonly style: ShapeStyle;
    }
  | {
      readonly kind: "polyline";
      /** Pieces, each a list of points. */
      readonly points: readonly (readonly Point[])[];
      readonly closed: boolean;
      /** An arrow head at the end of the last piece. */
      readonly arrow?: boolean;
      /** Mesh lines of a surface's or tube's face in space, drawn with it; projected away. */
      readonly edges?: readonly (readonly Point[])[];
      readonly style: ShapeStyle;
    }
  | { readonly kind: "circle"; readonly center: Point; readonly r: number; readonly style: ShapeStyle }
  | { readonly kind: "rect"; readonly x: number; readonly y: number; readonly w: number; readonly h: number; readonly style: ShapeStyle }
  | {
      readonly kind: "raster";
      readonly x: readonly [number, number];
      readonly y: readonly [number, number];
      readonly cols: number;
      readonly rows: number;
      readonly values: ArrayLike<number>;
      readonly colors: readonly string[];
      readonly mode: "sequential" | "diverging";
      readonly style: ShapeStyle;
    };

export type ShapeKind = Shape["kind"];
