import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { checkFigure, typedDecimals } from "./check";

const VIEW = "view x -2..2, y -2..2";

describe("checkFigure", () => {
  test.each([
    ["a text that does not parse gives its parse errors only, though it would draw nothing too", `${VIEW}\npoint(0, 0`, ['line 2: Missing ")" in point(0, 0']],
    [
      "an error at the start and again at the maximum is listed once, with the start",
      `${VIEW}\na = slider(1, 0, 2)\nif a > 0.5:\n  circle(point(0, 0), [1, 2])\npoint(0, 0)`,
      ["line 4: argument 2 should be a number, not a list (at the start)"],
    ],
    [
      "an error only with the sliders at their minimum names that situation",
      `${VIEW}\na = slider(1, 0, 2)\nif a < 0.5:\n  circle(point(0, 0), [1, 2])\npoint(0, 0)`,
      ["line 4: argument 2 should be a number, not a list (with every slider at its min)"],
    ],
    [
      "an animated clock is a slider too",
      `${VIEW}\nt = param(0, 1) animate 4s loop\nif t > 0.9:\n  circle(point(0, 0), [1, 2])\npoint(0, 0)`,
      ["line 4: argument 2 should be a number, not a list (with every slider at its max)"],
    ],
    ["a figure that draws nothing says so", `${VIEW}\nb = 1`, ["the figure draws nothing at the start"]],
    [
      "nothing drawn follows the start's errors, typed decimals come last",
      `${VIEW}\ncircle(point(0, 0), [1])\nlabel(point(9, 9), "x") hidden\ntext(0, 0, "r = 2.50") hidden`,
      [
        "line 2: argument 2 should be a number, not a list (at the start)",
        "the figure draws nothing at the start",
        "line 4: the number 2.50 is typed into a caption; compute it with #{…}",
      ],
    ],
    ["a sound figure has no findings", `${VIEW}\na = slider(1, 0, 2)\nP = point(a, 0)\ntext(-1.9, 1.9, "x = #{a:2}")`, []],
  ])("%s", (_, text, findings) => {
    expect(checkFigure(text)).toEqual(findings);
  });
});

describe("typedDecimals", () => {
  test.each([
    ["a decimal in a text caption", 'text(0, 0, "mean 2.50")', [{ line: 1, text: "2.50" }]],
    ["a named caption, a label and a label= style", 'c = text(0, 0, "1.5")\nlabel(P, "at 0.25")\npoint(0, 0) label="3.75"', [
      { line: 1, text: "1.5" },
      { line: 2, text: "0.25" },
      { line: 3, text: "3.75" },
    ]],
    ["inside a formula", 'text(0, 0, "$x = 2.50$")', []],
    ["inside a computed part, braces and all", 'text(0, 0, "#{round(2.50 * {1: 2}[1], 2)}")', []],
    ["a formula holding a computed part", 'text(0, 0, "$f\'(a) = #{f\'(a):2}$ and 0.5")', [{ line: 1, text: "0.5" }]],
    ["a whole number", 'text(0, 0, "3 apples")', []],
    ["only the first decimal of a string, each string apart", 'text(0, 0, "1.5 then 2.5") label="7.25"', [
      { line: 1, text: "1.5" },
      { line: 1, text: "7.25" },
    ]],
    ["an escaped quote does not end the string", 'text(0, 0, "say \\"hi\\" 4.5")', [{ line: 1, text: "4.5" }]],
    ["a statement that is not a caption", 'P = point(1.5, 2.5)\nsegment(A, B) dashed\nf(x) = "0.5"', []],
    ["lines counted from 1 across CRLF", 'a = 1\r\n\r\ntext(0, 0, "0.75")', [{ line: 3, text: "0.75" }]],
  ])("%s", (_, text, found) => {
    expect(typedDecimals(text)).toEqual(found);
  });

  test("every decimal typed into plain caption prose is found, and none inside formulas or computed parts", () => {
    const decimal = fc.tuple(fc.nat(999), fc.nat(999)).map(([a, b]) => `${a}.${b}`);
    const prose = fc.stringMatching(/^[a-z ]{0,12}$/);
    fc.assert(
      fc.property(prose, decimal, prose, decimal, (before, typed, after, hidden) => {
        const line = `text(0, 0, "${before} $${hidden}$ #{${hidden}} ${typed} ${after}")`;
        expect(typedDecimals(line)).toEqual([{ line: 1, text: typed }]);
        expect(typedDecimals(`text(0, 0, "${before} $${typed}$ #{${typed}}")`)).toEqual([]);
      }),
    );
  });
});
