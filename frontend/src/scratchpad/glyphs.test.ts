// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { flattenGroups, oneShape } from "./glyphs";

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

describe("oneShape", () => {
  const drawn = (body: string, group = 'fill="currentColor" stroke-width="0" transform="scale(1,-1)"') => {
    const host = document.createElement("div");
    host.innerHTML = `<svg viewBox="0 0 9 9"><g ${group}>${body}</g></svg>`;
    oneShape(host.firstElementChild!);
    return host.innerHTML;
  };
  const as = (body: string) => `<svg viewBox="0 0 9 9">${body}</svg>`;
  const colours = 'fill="currentColor" stroke-width="0"';

  it.each([
    [
      "paths become one, each point moved by its own transforms after the group's",
      '<path data-c="61" d="M1 2L3 4Z" transform="translate(10,0) scale(2)"></path><path d="M0 0C1 1 2 2 3 3Z"></path>',
      as(`<path ${colours} d="M12 -4L16 -8ZM0 0C1 -1 2 -2 3 -3Z"></path>`),
    ],
    [
      "numbers as a font writes them: signs for separators, decimals, commas",
      '<path d="M.5-1.25,2 3e1Z" transform="translate(0.1 0) scale(0.707)"></path>',
      as(`<path ${colours} d="M0.454 0.884 1.514 -21.21Z"></path>`),
    ],
    [
      "a rectangle stays one, its corner at its other side after a flip",
      '<path d="M0 0L1 1Z"></path><rect width="4" height="2" x="1" y="3" transform="translate(0,10)"></rect>',
      as(`<path ${colours} d="M0 0L1 -1Z"></path><rect ${colours} x="1" y="-15" width="4" height="2"></rect>`),
    ],
  ])("%s", (_, body, expected) => {
    expect(drawn(body)).toBe(expected);
  });

  it.each([
    ["relative commands", '<path d="M0 0l1 1z"></path>'],
    ["arcs", '<path d="M0 0A1 1 0 0 1 2 2Z"></path>'],
    ["a point missing its y", '<path d="M0 0L1Z"></path>'],
    ["a rotation", '<path d="M0 0L1 1Z" transform="rotate(45)"></path>'],
    ["a rectangle turned by a matrix", '<rect width="1" height="1" transform="matrix(0,1,1,0,0,0)"></rect>'],
    ["a shape with colours of its own", '<path d="M0 0L1 1Z" fill="red"></path>'],
    ["a rounded rectangle", '<rect width="1" height="1" rx="0.5"></rect>'],
    ["a shape other than a path or rectangle", '<path d="M0 0L1 1Z"></path><line x2="1"></line>'],
    ["a group left inside", '<g transform="translate(1,0)"><path d="M0 0L1 1Z"></path></g>'],
  ])("leaves the drawing as it was with %s", (_, body) => {
    expect(drawn(body)).toBe(as(`<g fill="currentColor" stroke-width="0" transform="scale(1,-1)">${body}</g>`));
  });

  it("leaves a group that does more than colour and place as it was", () => {
    const group = 'fill="currentColor" clip-path="url(#c)"';
    expect(drawn('<path d="M0 0L1 1Z"></path>', group)).toBe(as(`<g ${group}><path d="M0 0L1 1Z"></path></g>`));
  });
});
