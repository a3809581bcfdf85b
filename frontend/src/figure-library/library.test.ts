import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { compileFigure, parseFigure, startValues, type Shape, type SliderItem } from "../figure-language";
import { FigureLibrary, LIBRARY_ORDER, figureFromFence, missingScenarios, normaliseScenarioParams, scenarioById } from ".";
import type { Scenario, ScenarioValues } from ".";

/** Builds, parses and runs a scenario's text; the problems of every stage. */
function draw(scenario: Scenario, values: ScenarioValues, sliders: "start" | "min" | "max" = "start") {
  const source = scenario.build(values);
  const parsed = parseFigure(source);
  const figure = compileFigure(parsed.ir);
  const start = startValues(parsed.ir);
  const chosen = { ...start };
  if (sliders !== "start") {
    for (const item of parsed.ir.items) {
      if (item.type === "slider") chosen[item.name] = (item as SliderItem)[sliders];
    }
  }
  const frame = figure.run(chosen);
  return { source, parseErrors: parsed.errors, frame };
}

function defaults(s: Scenario): ScenarioValues {
  return normaliseScenarioParams(s, {});
}

/** The messages a builder may raise for options at their extremes. */
const BUILD_MESSAGES = new Set([
  "b must be greater than a",
  "the view needs from < to",
  "f has no finite value near a on either side",
  "f must be finite on [a, b]",
  "a value computed for the figure is not a finite number",
  "the hottest temperature must be above the coldest",
  "the hottest temperature must be above the temperature at the end of compression",
]);

describe("every scenario of the library", () => {
  test.each(FigureLibrary.map((s) => [s.id, s] as const))("%s builds, parses and draws at its defaults and slider ends", (_, s) => {
    const values = defaults(s);
    expect(s.build(values)).toBe(s.build(values));
    for (const sliders of ["start", "min", "max"] as const) {
      const { parseErrors, frame } = draw(s, values, sliders);
      expect(parseErrors, sliders).toEqual([]);
      expect(frame.errors, sliders).toEqual([]);
      if (sliders === "start") expect(frame.shapes.length).toBeGreaterThan(0);
    }
    if (s.facts) expect(s.facts(values).trim()).not.toBe("");
  });

  test.each(FigureLibrary.map((s) => [s.id, s] as const))("%s builds with each numeric option at its ends", (_, s) => {
    for (const p of s.params) {
      if (p.type !== "number" && p.type !== "integer") continue;
      for (const end of [p.min, p.max]) {
        if (end === undefined) continue;
        const values = normaliseScenarioParams(s, { [p.name]: end });
        try {
          const { parseErrors } = draw(s, values);
          expect(parseErrors, `${p.name}=${end}`).toEqual([]);
        } catch (err) {
          expect(BUILD_MESSAGES, `${p.name}=${end}: ${String(err)}`).toContain((err as Error).message);
        }
      }
    }
  });

  test.each(FigureLibrary.map((s) => [s.id, s] as const))("%s draws with each of its choices", (_, s) => {
    for (const p of s.params) {
      for (const c of p.type === "choice" ? (p.choices ?? []) : []) {
        const { parseErrors, frame } = draw(s, normaliseScenarioParams(s, { [p.name]: c }));
        expect(parseErrors, `${p.name}=${c}`).toEqual([]);
        expect(frame.errors, `${p.name}=${c}`).toEqual([]);
      }
    }
  });

  test("records have unique ids from the library's order, with their options' defaults in bounds", () => {
    const ids = FigureLibrary.map((s) => s.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.every((id) => (LIBRARY_ORDER as readonly string[]).includes(id))).toBe(true);
    expect(ids).toEqual(LIBRARY_ORDER.filter((id) => ids.includes(id)));
    expect(missingScenarios().length + ids.length).toBe(LIBRARY_ORDER.length);
    for (const s of FigureLibrary) {
      for (const p of s.params) {
        if (typeof p.default === "number") {
          expect(p.default >= (p.min ?? -Infinity) && p.default <= (p.max ?? Infinity), `${s.id}.${p.name}`).toBe(true);
        }
        if (p.type === "choice") expect(p.choices, `${s.id}.${p.name}`).toContain(p.default);
      }
    }
  });
});

describe("normalising options", () => {
  const riemann = scenarioById("riemann_sum")!;
  test.each([
    ["n", "2.6", 3],
    ["n", "100", 64],
    ["n", "", 8],
    ["n", "0.5", 1],
    ["n", "-1e308", 1],
    ["a", "2pi", 6.28],
    ["a", "1/3", 0.333],
    ["a", 1234.5, 1230],
    ["a", " sqrt(2) ", 1.41],
    ["a", -1.7950000000000001e308, -1.79e308],
  ])("%s given %j becomes %j", (name, given, expected) => {
    expect(normaliseScenarioParams(riemann, { [name]: given })[name]).toBe(expected);
  });

  test.each([
    [{ rule: "middle" }, "rule must be one of left, right, mid"],
    [{ a: "x" }, "a must be a number"],
    [{ a: "1/0" }, "a must be a number"],
    [{ a: "NaN" }, "a must be a number"],
    [{ n: true }, "n must be a number"],
  ])("%j is refused: %s", (given, message) => {
    expect(() => normaliseScenarioParams(riemann, given)).toThrow(message);
  });

  test("an integer keeps every digit; only numbers are kept to three", () => {
    const probe: Scenario = {
      id: "probe",
      title: "",
      topic: "number theory",
      level: "school",
      description: "",
      params: [
        { name: "m", type: "integer", default: 5, min: 2, max: 99999, doc: "" },
        { name: "x", type: "number", default: 1, doc: "" },
      ],
      build: () => "",
    };
    expect(normaliseScenarioParams(probe, { m: "99999", x: "99999" })).toEqual({ m: 99999, x: 100000 });
    expect(normaliseScenarioParams(probe, { m: "1009", x: "1009" })).toEqual({ m: 1009, x: 1010 });
    expect(normaliseScenarioParams(probe, { m: "123456" }).m).toBe(99999);
  });

  test("a text that does not parse raises the parser's message", () => {
    expect(() => normaliseScenarioParams(riemann, { a: "2 +" })).toThrow();
    expect(() => normaliseScenarioParams(riemann, { f: "sin(" })).toThrow();
  });

  test("a number rounded to three digits stays within its bounds", () => {
    const eps = scenarioById("limit_epsilon_delta")!;
    expect(normaliseScenarioParams(eps, { epsilon: "2.9996" }).epsilon).toBe(3);
    expect(normaliseScenarioParams(eps, { window: "0.049999" }).window).toBe(0.05);
  });

  test("any value of any option normalises into its bounds or raises a message", () => {
    const given = fc.oneof(
      fc.double(),
      fc.integer(),
      fc.boolean(),
      fc.constantFrom("", "2pi", "NaN", "Infinity", "-1e308", "1e308", "x", "(", "left", "yes", "mid", "0/0"),
      fc.string(),
    );
    fc.assert(
      fc.property(fc.constantFrom(...FigureLibrary), fc.dictionary(fc.string({ maxLength: 8 }), given), (s, extra) => {
        const options = Object.fromEntries(s.params.map((p, i) => [p.name, Object.values(extra)[i]]));
        let values: ScenarioValues;
        try {
          values = normaliseScenarioParams(s, options);
        } catch (err) {
          expect(typeof (err as Error).message).toBe("string");
          return;
        }
        for (const p of s.params) {
          const v = values[p.name];
          if (p.type === "number" || p.type === "integer") {
            expect(typeof v).toBe("number");
            expect(Number.isFinite(v)).toBe(true);
            expect((v as number) >= (p.min ?? -Infinity) && (v as number) <= (p.max ?? Infinity)).toBe(true);
            if (p.type === "integer") expect(Number.isInteger(v)).toBe(true);
          } else if (p.type === "choice") {
            expect(p.choices).toContain(v);
          }
        }
      }),
      { numRuns: 1000 },
    );
  });
});

describe("figure fences", () => {
  test.each([
    ["no scenario: the body as it is", "plot x\n", {}, { source: "plot x\n" }],
    ["an unknown id", "", { scenario: "nope" }, { error: 'no scenario "nope" in the figure library' }],
    ["a bad option", "", { scenario: "riemann_sum", rule: "middle" }, { error: "rule must be one of left, right, mid" }],
  ])("%s", (_, body, attributes, expected) => {
    expect(figureFromFence(body, attributes)).toEqual(expected);
  });

  test("a blank body draws the scenario alone; a body follows it and may use its names", () => {
    const alone = figureFromFence("  \n\n", { scenario: "riemann_sum", caption: "A sum", "#id": "x" });
    expect(alone).toEqual({ source: scenarioById("riemann_sum")!.build(defaults(scenarioById("riemann_sum")!)) });
    const joined = figureFromFence("point(1, f(1)) red", { scenario: "riemann_sum" });
    expect("source" in joined && joined.source.endsWith("\npoint(1, f(1)) red")).toBe(true);
    const parsed = parseFigure((joined as { source: string }).source);
    expect(parsed.errors).toEqual([]);
  });
});

/** Pieces of the rectangles a riemann mark draws: one closed piece per rectangle. */
function rectangles(shapes: readonly Shape[]): number {
  const filled = shapes.find((s) => s.kind === "polyline" && s.closed && s.style.fill === "accent");
  return filled?.kind === "polyline" ? filled.points.length : 0;
}

describe("riemann_sum", () => {
  test("n given as 2.6 draws three rectangles", () => {
    const fence = figureFromFence("", { scenario: "riemann_sum", n: "2.6" });
    const parsed = parseFigure((fence as { source: string }).source);
    const frame = compileFigure(parsed.ir).run(startValues(parsed.ir));
    expect(frame.errors).toEqual([]);
    expect(rectangles(frame.shapes)).toBe(3);
  });

  test("a = b still draws, the view 0.1 either side; a > b is viewed from low to high", () => {
    const s = scenarioById("riemann_sum")!;
    expect(s.build(normaliseScenarioParams(s, { a: 2, b: 2 }))).toMatch(/^view x 1\.9\.\.2\.1,/);
    const reversed = draw(s, normaliseScenarioParams(s, { a: 1, b: 0 }));
    expect(reversed.source).toMatch(/^view x -0\.1\.\.1\.1,/);
    expect(reversed.parseErrors).toEqual([]);
    expect(reversed.frame.errors).toEqual([]);
  });
});

describe("limit_epsilon_delta", () => {
  const s = scenarioById("limit_epsilon_delta")!;
  const texts = (shapes: readonly Shape[]) => shapes.filter((x) => x.kind === "text").map((x) => (x as { text: string }).text);

  test.each([
    [0.5, "no $\\delta > 0$ works"],
    [1, "no $\\delta > 0$ works"],
    [1.2, "any $\\delta$ up to"],
  ])("the jump at 0 with ε = %d reads %s", (epsilon, words) => {
    const { frame } = draw(s, normaliseScenarioParams(s, { preset: "jump", epsilon }));
    expect(frame.errors).toEqual([]);
    const shown = texts(frame.shapes).filter((t) => t.includes("δ") || t.includes("\\delta"));
    expect(shown).toHaveLength(1);
    expect(shown[0]).toContain(words);
  });

  /** δ of the figure at its start, read through a point the fence's body adds. */
  function deltaOf(attributes: Record<string, string>): number {
    const fence = figureFromFence('label(point(delta, 0), "d")', { scenario: "limit_epsilon_delta", ...attributes });
    const parsed = parseFigure((fence as { source: string }).source);
    const frame = compileFigure(parsed.ir).run(startValues(parsed.ir));
    const label = frame.shapes.filter((x) => x.kind === "text").at(-1) as { at: { x: number } };
    return label.at.x;
  }

  test("the jump's δ is 0 while ε is at most 1 and the window once ε passes 1", () => {
    expect([deltaOf({ preset: "jump", epsilon: "1" }), deltaOf({ preset: "jump", epsilon: "1.01", window: "2" })]).toEqual([0, 2]);
  });

  test("x² at 1.5 finds the δ that keeps f in the band", () => {
    const delta = deltaOf({});
    // |x² − 2.25| < 0.5 for |x − 1.5| < √2.75 − 1.5 (the nearer side).
    expect(delta).toBeCloseTo(Math.sqrt(2.75) - 1.5, 3);
  });

  test("f with no finite value near a is refused", () => {
    expect(() => s.build(normaliseScenarioParams(s, { preset: "custom", f: "1/0", a: 0 }))).toThrow(
      "f has no finite value near a on either side",
    );
  });
});
