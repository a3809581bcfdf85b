import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { useTestProducers } from "./dataset-test-producers";
import type { Item } from "./figure-ir";
import { figureText } from "./figure-arbitraries";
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
