import { describe, expect, it } from "vitest";
import { arrowsApart, headCorners } from "./arrow-heads";

describe("whether arrows of width 2 lie apart, heads and line caps included", () => {
  // Each arrow is its start and end in pixels. A head of width 2 reaches 1.4 past the end,
  // 12.6 back from it and 7 to each side; a line's cap reaches 1 further.
  it.each([
    ["one arrow", [[0, 0, 30, 0]], true],
    ["in a row, the point 0.6 short of the next line's cap", [[0, 0, 30, 0], [34, 0, 60, 0]], true],
    ["in a row, the point over the next line's cap", [[0, 0, 30, 0], [33, 0, 60, 0]], false],
    ["in a column, far apart", [[0, 0, 0, 30], [0, 50, 0, 80]], true],
    ["side by side, the heads meeting", [[0, 0, 30, 0], [0, 12, 30, 12]], false],
    ["from one point", [[0, 0, 30, 0], [0, 0, 0, 30]], false],
    ["a grid, out of order", [[40, 0, 70, 0], [0, 40, 30, 40], [0, 0, 30, 0], [40, 40, 70, 40]], true],
    ["a grid with one arrow reaching into the next cell", [[40, 0, 70, 0], [0, 40, 30, 40], [0, 0, 39, 0], [40, 40, 70, 40]], false],
  ] as const)("%s", (_, arrows, apart) => {
    const ends = arrows.flat();
    expect(arrowsApart(ends, headCorners(ends, 2), 2)).toBe(apart);
  });
});
