import { describe, expect, test } from "vitest";
import { wellInside } from "./CodeEditor";

const clip = { top: 100, left: 200, bottom: 800, right: 1000 };
const cursor = (top: number, left: number) => ({ top, left, bottom: top + 15, right: left });

describe("whether the cursor is well on screen", () => {
  // A cursor half a pixel or more short of the 5 px margin is scrolled; one
  // closer than that (a scroll would move nothing) is left where it is.
  test.each([
    ["well inside", cursor(400, 500), 1, true],
    ["exactly the margin from the bottom", cursor(780, 500), 1, true],
    ["0.47 px short of the margin at the bottom", cursor(780.47, 500), 1, true],
    ["0.6 px short of the margin at the bottom", cursor(780.6, 500), 1, false],
    ["0.4 px short of the margin at the top", cursor(104.6, 500), 1, true],
    ["0.6 px short of the margin on the left", cursor(400, 204.4), 1, false],
    ["0.3 px short on a screen of two device pixels a pixel", cursor(780.3, 500), 2, false],
    ["0.2 px short on a screen of two device pixels a pixel", cursor(780.2, 500), 2, true],
    ["below the clip", cursor(900, 500), 1, false],
    ["right of the clip", cursor(400, 1200), 1, false],
  ])("%s", (_, at, ratio, inside) => {
    expect(wellInside(at, clip, 5, ratio)).toBe(inside);
  });
});
