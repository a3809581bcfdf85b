import { describe, expect, test } from "vitest";
import { compileFigure, parseFigure, startValues } from "../../figure-language";
import { normaliseScenarioParams, scenarioById } from "..";

/** solid_of_revolution's source and its frame a third of the way round, with the lower curve g (and upper curve f). */
function solid(g: string, f?: string) {
  const scenario = scenarioById("solid_of_revolution")!;
  const source = scenario.build(normaliseScenarioParams(scenario, f === undefined ? { g } : { g, f }));
  const parsed = parseFigure(source);
  const frame = compileFigure(parsed.ir).run({ ...startValues(parsed.ir), t: 0.35 });
  return { source, errors: [...parsed.errors, ...frame.errors], shapes: frame.shapes };
}

describe("solid_of_revolution's inner wall", () => {
  // "0 * x" is 0 too, but only a text that is the number 0 is known to be: its wall is worked out as before.
  test.each([
    ["0", false],
    [" 0.0 ", false],
    ["-0", false],
    ["0 * x", true],
    ["0.5", true],
    ["2.0", true],
    ["x / 10", true],
  ])("g = %j: the inner wall is worked out: %s", (g, worked) => {
    expect(solid(g, "3").source.includes("surface(inner")).toBe(worked);
  });

  test("left out with g = 0, the picture is the one the wall on the axis leaves", () => {
    const without = solid("0");
    expect(without.errors).toEqual([]);
    expect(without.shapes.filter((s) => s.kind === "polyline" && s.closed).length).toBeGreaterThan(100);
    expect(without.shapes).toEqual(solid("0 * x").shapes);
  });
});
