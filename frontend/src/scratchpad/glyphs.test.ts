// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { flattenGroups, glyphsInPlace } from "./glyphs";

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

describe("flattenGroups", () => {
  const flattened = (body: string) => {
    const host = document.createElement("div");
    host.innerHTML = `<svg><g fill="currentColor" transform="scale(1,-1)">${body}</g></svg>`;
    flattenGroups(host.firstElementChild!);
    return host.innerHTML;
  };
  const kept = (body: string) => `<svg><g fill="currentColor" transform="scale(1,-1)">${body}</g></svg>`;

  it.each([
    [
      "shapes take their groups' transforms, outermost first, then their own",
      '<g data-mml-node="mrow"><path d="M0"></path><g transform="translate(5,0)"><g data-mml-node="mi" transform="translate(0,7)"><path d="M1" transform="scale(2)"></path></g><rect width="3"></rect></g></g>',
      kept('<path d="M0"></path><path d="M1" transform="translate(5,0) translate(0,7) scale(2)"></path><rect width="3" transform="translate(5,0)"></rect>'),
    ],
    [
      "a group that colours what it holds leaves the drawing as it was",
      '<g transform="translate(1,0)"><g fill="red"><path d="M1"></path></g></g>',
      kept('<g transform="translate(1,0)"><g fill="red"><path d="M1"></path></g></g>'),
    ],
    ["a drawing inside leaves it as it was", '<g transform="translate(1,0)"><svg width="2"><path d="M1"></path></svg></g>', kept('<g transform="translate(1,0)"><svg width="2"><path d="M1"></path></svg></g>')],
    ["a link keeps what it holds", '<g transform="translate(1,0)"><a href="#x"><path d="M1"></path></a></g>', kept('<a href="#x" transform="translate(1,0)"><path d="M1"></path></a>')],
  ])("%s", (_, body, expected) => {
    expect(flattened(body)).toBe(expected);
  });
});
