// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { drawingDone, lookOf, RUN_PROPERTIES, used } from "./looks";

const face = (colour: string, opacity = "0.92") => [colour, "currentcolor", "0.6", "", "round", "round", "currentcolor", opacity, opacity];

/** The declarations of the rule for a class in the document's sheets. */
function rule(document: Document, name: string): Record<string, string> {
  const sheets = [...document.styleSheets, ...(document.adoptedStyleSheets ?? [])];
  const found = sheets.flatMap((sheet) => [...sheet.cssRules] as CSSStyleRule[]).find((r) => r.selectorText === `.${name}`);
  expect(found, name).toBeDefined();
  const style: Record<string, string> = {};
  for (let i = 0; i < found!.style.length; i++) style[found!.style[i]!] = found!.style.getPropertyValue(found!.style[i]!);
  return style;
}

describe("looks of faces", () => {
  it("are the same object for the same values, however the colour is told apart", () => {
    const document = window.document.implementation.createHTMLDocument();
    const a = lookOf(document, face("color(srgb 0.1 0.2 0.3)"));
    expect(lookOf(document, face("color(srgb 0.1 0.2 0.3)"))).toBe(a);
    expect(lookOf(document, face("color(srgb 0.1 0.2 0.3)", "0.5"))).not.toBe(a);
    expect(lookOf(document, face("color(srgb 0.3 0.2 0.1)"))).not.toBe(a);
  });

  it("get a class setting their values once seen in two drawings, in a batch some drawings later", () => {
    // The page's own document: its rules go to a sheet of its window.
    const document = window.document;
    const seen = lookOf(document, face("color(srgb 0.1 0.2 0.3)"));
    const once = lookOf(document, face("color(srgb 0.9 0.2 0.3)"));
    used(document, seen);
    used(document, once);
    used(document, seen);
    drawingDone(document);
    expect(seen.name).toBeUndefined();
    used(document, seen);
    for (let n = 0; n < 20 && seen.name === undefined; n++) drawingDone(document);
    expect(seen.name).toBeDefined();
    expect(once.name).toBeUndefined();
    const values = seen.values.flatMap((v, i) => (v === "" ? [] : [[RUN_PROPERTIES[i]!, v]]));
    expect(rule(document, seen.name!)).toEqual(Object.fromEntries(values));
  });

  it("get their classes within a few drawings while the sheet is short, and far apart once it is long", () => {
    // A document of its own window, whose sheets start empty.
    const frame = window.document.body.appendChild(window.document.createElement("iframe"));
    const document = frame.contentDocument!;
    /** Drawings it takes a look seen in every drawing to get its class. */
    const drawingsToClass = (values: string[]) => {
      const look = lookOf(document, values);
      let n = 0;
      while (look.name === undefined && n < 100) {
        used(document, look);
        drawingDone(document);
        n++;
      }
      return look.name === undefined ? Infinity : n;
    };
    expect(drawingsToClass(face("color(srgb 0.1 0.2 0.3)"))).toBeLessThanOrEqual(2);
    // A surface's shades, one new look a drawing: each gets its class a few drawings after it is seen.
    const waits = Array.from({ length: 40 }, (_, k) => drawingsToClass(face(`color(srgb 0.1 0.2 ${k / 100})`)));
    expect(Math.max(...waits)).toBeLessThanOrEqual(4);
    // A style changing on every frame (an opacity moved by a slider) fills the sheet; its batches come far apart.
    for (let k = 0; k < 400; k++) {
      const looks = [0, 1].map((i) => lookOf(document, face("color(srgb 0.5 0.5 0.5)", `0.${k}${i}1`)));
      for (const look of looks) used(document, look);
      drawingDone(document);
      for (const look of looks) used(document, look);
      drawingDone(document);
    }
    expect(drawingsToClass(face("color(srgb 0.9 0.9 0.9)"))).toBeGreaterThan(8);
  });

  it("are kept only up to a bound, so that a style changing on every frame does not fill memory", () => {
    const document = window.document.implementation.createHTMLDocument();
    const early = lookOf(document, face("color(srgb 0.1 0.2 0.3)", "0.5"));
    for (let n = 0; n < 20_000; n++) lookOf(document, face("color(srgb 0.1 0.2 0.3)", String(n / 20_000)));
    expect(lookOf(document, face("color(srgb 0.1 0.2 0.3)", "0.5"))).toBe(early);
    const late = face("color(srgb 0.1 0.2 0.3)", "0.123456789");
    const first = lookOf(document, late);
    expect(lookOf(document, late)).not.toBe(first);
    for (let n = 0; n < 40; n++) {
      used(document, first);
      drawingDone(document);
    }
    expect(first.name).toBeUndefined();
  });
});
