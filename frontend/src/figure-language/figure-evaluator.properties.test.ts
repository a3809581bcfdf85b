import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { useTestProducers } from "./dataset-test-producers";
import { figureText, runnableFigure } from "./figure-arbitraries";
import type { SliderItem } from "./figure-ir";
import { compileFigure, FRAME_LIMITS, startValues } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";

useTestProducers();

describe("frames of any figure", () => {
  it("never throw, name lines of the text, stay within the shape limit, and repeat exactly", () => {
    fc.assert(
      fc.property(fc.oneof(runnableFigure, figureText), (text) => {
        const count = text.split("\n").length;
        const { ir } = parseFigure(text);
        const figure = compileFigure(ir);
        const atEnd = Object.fromEntries(
          ir.items.filter((i): i is SliderItem => i.type === "slider").map((s) => [s.name, s.max]),
        );
        for (const values of [startValues(ir), atEnd]) {
          const frame = figure.run(values);
          expect(frame.shapes.length).toBeLessThanOrEqual(FRAME_LIMITS.shapes);
          for (const { line } of frame.errors) expect(line >= 1 && line <= count).toBe(true);
          expect(figure.run(values)).toEqual(frame);
        }
      }),
      { numRuns: 150, seed: 17 },
    );
  });
});
