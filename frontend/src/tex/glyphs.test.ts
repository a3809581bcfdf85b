import { describe, expect, it } from "vitest";
import { glyphsInPlace } from "./glyphs";

const defs = '<defs><path id="G-a" d="M1 2L3 4Z"></path><path id="G-b" d="M5 6Z"></path></defs>';
const svg = (body: string, withDefs = defs) => `<svg viewBox="0 0 9 9">${withDefs}<g fill="currentColor">${body}</g></svg>`;

describe("glyphsInPlace", () => {
  it.each([
    [
      "each reference becomes its glyph's path, keeping its own attributes, and the glyphs go",
      svg('<use data-c="61" xlink:href="#G-a"></use><g transform="translate(9,0)"><use data-c="62" xlink:href="#G-b" transform="scale(2)"></use></g>'),
      svg('<path data-c="61" d="M1 2L3 4Z"></path><g transform="translate(9,0)"><path data-c="62" d="M5 6Z" transform="scale(2)"></path></g>', ""),
    ],
    ["one glyph drawn twice", svg('<use data-c="61" xlink:href="#G-a"></use><use data-c="61" xlink:href="#G-a"></use>'), svg('<path data-c="61" d="M1 2L3 4Z"></path><path data-c="61" d="M1 2L3 4Z"></path>', "")],
    ["a reference to no glyph leaves the drawing as it was", svg('<use data-c="61" xlink:href="#G-a"></use><use xlink:href="#elsewhere"></use>'), svg('<use data-c="61" xlink:href="#G-a"></use><use xlink:href="#elsewhere"></use>')],
    ["no references", svg('<rect width="1" height="1"></rect>', ""), svg('<rect width="1" height="1"></rect>', "")],
  ])("%s", (_, input, expected) => {
    expect(glyphsInPlace(input)).toBe(expected);
  });
});
