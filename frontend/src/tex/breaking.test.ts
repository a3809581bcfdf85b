import { describe, expect, it } from "vitest";
import { breakTex, texWidth } from "./breaking";
import { textToTex } from "./text-to-tex";

/** n visible letters, as "abcd…". */
const letters = (n: number, from = 0) =>
  Array.from({ length: n }, (_, i) => String.fromCharCode(97 + ((from + i) % 26))).join("");

describe("the width of a formula", () => {
  it.each([
    ["x^{2}_i + 1", 5],
    ["\\alpha \\cdot \\beta", 3],
    ["\\decl{Nat/succ}{n + 1}", 3],
    ["\\operatorname{lcm}(a, b)", 8],
    ["\\mathbb{R} \\to \\mathbf{v}", 3],
    ["\\left( x \\right)", 3],
    ["\\{ a \\} \\, b", 5],
    ["\\text{for all } x", 7],
  ])("%s is %i characters wide", (source, width) => {
    expect(texWidth(source)).toBe(width);
  });
});

describe("breaking long formulas", () => {
  const third = letters(26);
  it.each([
    ["an inline formula of 30 characters stays whole", letters(30), false, [letters(30)]],
    [
      "two relations a third and two thirds along split an 80-character formula in three",
      `${third} = ${letters(26, 3)} = ${letters(26, 7)}`,
      false,
      [third, `= ${letters(26, 3)}`, `= ${letters(26, 7)}`],
    ],
    [
      "a top-level comma comes before relations",
      `${letters(20)} = ${letters(5)}, ${letters(20)} = ${letters(5)}`,
      false,
      [`${letters(20)} = ${letters(5)},`, `${letters(20)} = ${letters(5)}`],
    ],
    [
      "a break is not taken before the piece is 14 wide",
      `a = b = ${letters(30)} = ${letters(10)}`,
      false,
      [`a = b = ${letters(30)}`, `= ${letters(10)}`],
    ],
    [
      "a last remainder under 7 wide joins the piece before",
      `${letters(16)} = ${letters(16)} = ${letters(16)} = ab`,
      false,
      [letters(16), `= ${letters(16)}`, `= ${letters(16)} = ab`],
    ],
    [
      "pluses break a long sum and keep their spacing",
      `${letters(20)} + ${letters(20)} \\cdot x - ${letters(10)}`,
      false,
      [letters(20), `{}+ ${letters(20)}`, `{}\\cdot x - ${letters(10)}`],
    ],
    [
      "a minus that signs what follows is not a break",
      `${letters(20)}^-${letters(20)}`,
      false,
      [`${letters(20)}^-${letters(20)}`],
    ],
    [
      "nothing breaks inside braces, \\left…\\right or an environment",
      `\\frac{${letters(20)} = ${letters(20)}}{2} \\left( ${letters(20)} = ${letters(20)} \\right)`,
      false,
      [`\\frac{${letters(20)} = ${letters(20)}}{2} \\left( ${letters(20)} = ${letters(20)} \\right)`],
    ],
    [
      "commas inside one pair of brackets come last",
      `f(${letters(20)}, ${letters(20)}, ${letters(10)})`,
      false,
      [`f(${letters(20)},`, `${letters(20)},`, `${letters(10)})`],
    ],
    [
      "a display formula may be 48 wide",
      `${letters(22)} = ${letters(22)}`,
      true,
      [`${letters(22)} = ${letters(22)}`],
    ],
    [
      "a display formula with a line break is never split",
      `${letters(30)} = ${letters(30)} \\\\ x`,
      true,
      [`${letters(30)} = ${letters(30)} \\\\ x`],
    ],
    [
      "nor one with a label",
      `${letters(30)} = ${letters(30)} \\label{eq}`,
      true,
      [`${letters(30)} = ${letters(30)} \\label{eq}`],
    ],
  ])("%s", (_, source, display, pieces) => {
    expect(breakTex(source, display)).toEqual({ pieces });
  });

  it("takes a display formula's closing tag off and breaks the rest", () => {
    expect(breakTex(`${letters(30)} = ${letters(30)} \\tag{3.1}`, true)).toEqual({
      pieces: [letters(30), `= ${letters(30)}`],
      tag: "3.1",
    });
  });

  it("keeps a formula whole when asked", () => {
    const long = `${letters(30)} = ${letters(30)}`;
    expect(breakTex(long, false, true)).toEqual({ pieces: [long] });
  });
});

describe("text with formulas to TeX", () => {
  it.each([
    ["angle $\\theta$ at $B$", "\\text{angle }\\theta\\text{ at }B"],
    ["$x$", "x"],
    ["sets {a} and 50%", "\\text{sets \\{a\\} and 50%}"],
    ["costs $5", "\\text{costs \\$5}"],
    ["a\\b", "\\text{a}\\backslash \\text{b}"],
    ["", ""],
  ])("%j becomes %j", (text, tex) => {
    expect(textToTex(text)).toBe(tex);
  });
});
