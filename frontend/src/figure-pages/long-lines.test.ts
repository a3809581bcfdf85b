import { describe, expect, test } from "vitest";
import { LEAST_GAP, SIDE_MARGIN, undrawnFrom } from "./long-lines";

describe("where a long line stops being drawn", () => {
  const data = "1, ".repeat(1000);
  test.each([
    ["past the last column on screen", data, 200, [], 200],
    ["past a margin beyond the cursor, which lies further right", data, 200, [1000], 1000 + SIDE_MARGIN],
    ["past the furthest of several selection ends", data, 200, [500, 1500, 20], 1500 + SIDE_MARGIN],
    ["the whole line, when the screen lies past its end", data, 5000, [], -1],
    ["the whole line, when too little would be left out", data, data.length - LEAST_GAP + 1, [], -1],
    ["from the line's start, when the cursor is on another line", data, 0, [-5, data.length + 1], 0],
    ["a line whose undrawn part holds a tab is drawn whole", `${data}\t`, 200, [], -1],
    ["a line whose undrawn part holds a wide character is drawn whole", `${data}π`, 200, [], -1],
    ["a wide character in the drawn part does not matter", `π${data}`, 200, [], 200],
  ])("%s", (_, text, lastColumn, ends, expected) => {
    expect(undrawnFrom(text, lastColumn, ends)).toBe(expected);
  });
});
