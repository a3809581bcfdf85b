import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { useTestProducers } from "./dataset-test-producers";
import type { Item } from "./figure-ir";
import { figureText, runnableFigure } from "./figure-arbitraries";
import { parseFigure } from "./figure-parser";

useTestProducers();

function itemLines(items: readonly Item[]): number[] {
  return items.flatMap((i) => [i.line, ...("body" in i && Array.isArray(i.body) ? itemLines(i.body) : [])]);
}

describe("parseFigure on any text", () => {
  it("never throws, and every line it names is in the text", () => {
    fc.assert(
      fc.property(figureText, (text) => {
        const count = text.split("\n").length;
        const { ir, errors } = parseFigure(text);
        for (const { line } of errors) expect(line >= 1 && line <= count).toBe(true);
        for (const line of itemLines(ir.items)) expect(line >= 1 && line <= count).toBe(true);
      }),
      { numRuns: 400, seed: 17 },
    );
  });

  it("gives a text parsed after another, which it may partly take over, as it gives the text parsed afresh", () => {
    // Texts of comments alone share no line with any text: parsed first, they leave nothing to take over.
    let unrelated = 0;
    const afresh = (text: string) => {
      for (let i = 0; i < 4; i++) parseFigure(`# ${++unrelated}`);
      return parseFigure(text);
    };
    // Lines that read what lines above them made: a block's body, a slider's name again, a dataset's steps.
    const line = fc.constantFrom("point(0, 0", "point(0, 0)", "  point(k, 1)", "a = slider(1, 0, 2)", "s = step(T)", "spin(1)", "view x 0..1, y 0..1");
    const text = fc.oneof(figureText, runnableFigure);
    const edit = fc.tuple(text, fc.nat(30), fc.nat(3), fc.oneof(text, line), fc.option(line));
    fc.assert(
      fc.property(edit, ([before, at, removed, inserted, typed]) => {
        const lines = before.split("\n");
        lines.splice(Math.min(at, lines.length), removed, ...(inserted === "" ? [] : inserted.split("\n")));
        const after = `${lines.join("\n")}${typed === null ? "" : `\n${typed}`}`;
        afresh(before);
        const taken = parseFigure(after);
        expect(taken).toEqual(afresh(after));
      }),
      { numRuns: 600, seed: 23 },
    );
  });

  it.each([
    ["deep brackets", `a = ${"(".repeat(5000)}1${")".repeat(5000)}`],
    ["deep blocks", Array.from({ length: 400 }, (_, i) => `${" ".repeat(i)}if 1:`).join("\n") + `\n${" ".repeat(400)}point(0, 0)`],
    ["a 10,000-character line", `P = point(${"1 + ".repeat(2500)}1, 0)`],
    ["a 10,000-character style", `circle(point(0, 0), 1) ${"red ".repeat(2500)}`],
  ])("reads %s without throwing", (_, text) => {
    const { errors } = parseFigure(text);
    for (const { line } of errors) expect(line).toBeGreaterThanOrEqual(1);
  });
});
