import { describe, expect, test } from "vitest";
import { parseComplex } from "../figure-language";
import { normaliseScenarioParams, scenarioById } from ".";
import oracles from "./fixtures/residues.json";
import { complexText, residue, zerosAndPoles } from "./scenarios/complex";

const SOURCES: Record<string, string> = {
  two_simple_poles: "1 / (z^2 + 1)",
  three_poles: "1 / (z * (z - 1.5) * (z + 1.2i))",
  double_pole: "exp(z) / z^2",
  cotangent: "cos(z) / sin(z)",
  fourth_roots: "1 / (z^4 + 1)",
};

const LANDSCAPES: Record<string, string> = {
  roots_of_unity: "z^3 - 1",
  zeros_and_poles: "(z^2 - 1) / (z^2 + 1)",
  double_pole: "(z - 1) / (z + 0.5)^2",
};

describe("poles and residues agree with SymPy", () => {
  test.each(Object.entries(oracles.residues))("%s", (name, expected) => {
    const tree = parseComplex(SOURCES[name]!);
    const poles = zerosAndPoles(tree, [-3.3, 3.3], [-2.1, 2.1]).filter((s) => s.kind === "pole");
    expect(poles.map((p) => p.order)).toEqual(expected.map((e) => e.order));
    poles.forEach((p, i) => {
      expect(p.at[0]).toBeCloseTo(expected[i]!.at[0]!, 9);
      expect(p.at[1]).toBeCloseTo(expected[i]!.at[1]!, 9);
      const [re, im] = residue(tree, p.at, 0.05);
      expect(re).toBeCloseTo(expected[i]!.residue[0]!, 9);
      expect(im).toBeCloseTo(expected[i]!.residue[1]!, 9);
    });
  });
});

describe("zeros and poles with their orders", () => {
  test.each(Object.entries(oracles.landscapes))("%s", (name, expected) => {
    const found = zerosAndPoles(parseComplex(LANDSCAPES[name]!), [-2, 2], [-2, 2]);
    expect(found.map((s) => [s.kind, s.order])).toEqual(expected.map((e) => [e.kind, e.order]));
    found.forEach((s, i) => {
      expect(s.at[0]).toBeCloseTo(expected[i]!.at[0]!, 9);
      expect(s.at[1]).toBeCloseTo(expected[i]!.at[1]!, 9);
    });
  });

  test("an essential singularity is neither", () => {
    expect(zerosAndPoles(parseComplex("exp(1 / z)"), [-2, 2], [-2, 2])).toEqual([]);
  });
});

describe("complex numbers written for a reader", () => {
  test.each([
    [0, 1, "i"],
    [0, -1, "−i"],
    [1.5, 4e-10, "1.5"],
    [3e-10, -2.5, "−2.5i"],
    [0.5, -0.25, "0.5 − 0.25i"],
    [-1, 1, "-1 + i"],
  ])("%d + %di reads %s", (re, im, expected) => {
    expect(complexText(re, im)).toBe(expected);
  });
});

describe("facts", () => {
  test("the landscape names each zero and pole with its order", () => {
    const s = scenarioById("complex_landscape")!;
    expect(s.facts!(normaliseScenarioParams(s, {}))).toBe(
      "Zeros and poles of f(z) = (z^2 - 1) / (z^2 + 1) in |Re z|, |Im z| ≤ 2 (Newton's method; order = winding number of f round each): " +
        "zero of order 1 at -1; pole of order 1 at −i; pole of order 1 at i; zero of order 1 at 1",
    );
  });

  test("the residue theorem's poles with residues, and a function without poles refused", () => {
    const s = scenarioById("residue_theorem")!;
    expect(s.facts!(normaliseScenarioParams(s, { function: "two_simple_poles" }))).toBe(
      "Poles of f(z) = 1 / (z^2 + 1) in |Re z| ≤ 3.3, |Im z| ≤ 2.1: order 1 at −i, residue 0.5i; order 1 at i, residue −0.5i",
    );
    expect(() => s.build(normaliseScenarioParams(s, { function: "custom", f: "z^2 + 1" }))).toThrow(
      "f has no poles in view: every closed contour gives 0",
    );
  });
});
