/** What a figure's frame is made of: shapes in figure coordinates, each with its style. */
import type { Point } from "./values";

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
  /** A light factor (figures in space). */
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
      readonly arrow?: boolean;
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
