// The part of d3-contour's interface the level-set tests use (the package ships no types).
declare module "d3-contour" {
  export interface ContourMultiPolygon {
    readonly type: "MultiPolygon";
    readonly value: number;
    readonly coordinates: [number, number][][][];
  }
  export interface Contours {
    (values: ArrayLike<number>): ContourMultiPolygon[];
    size(size: [number, number]): Contours;
    thresholds(thresholds: number[]): Contours;
    smooth(smooth: boolean): Contours;
  }
  export function contours(): Contours;
}
