import { describe, expect, test } from "vitest";
import type { SearchEntry } from "../lesson-check";
import { docPieces, facetCounts, formulaPieces, leanKindPill, lessonPill, readLibraryResult } from "./model";

const entry = (kind: string, title: string, text = "", extra: Partial<SearchEntry> = {}): SearchEntry => ({
  tier: "lesson", kind, title, where: "W", text, ...extra,
});

describe("pills and titles", () => {
  test.each([
    ["theorem", "Theorem 3 (Mean value)", "", "Theorem 3", "Mean value"],
    ["theorem", "Theorem 2.1 (Heine–Borel (closed and bounded))", "", "Theorem 2.1", "Heine–Borel (closed and bounded)"],
    ["proof", "Proof of Theorem 3 (Mean value)", "", "Proof", "of Theorem 3 (Mean value)"],
    ["definition", "Definition 4", "A set is open when …", "Definition 4", "A set is open when …"],
    ["equation", "Equation (1)", "x^2", "Equation", "Equation (1)"],
    ["figure", "Figure 2", "The band.", "Figure", "Figure 2"],
    ["section", "1 Compactness", "", "Section", "1 Compactness"],
  ])("a %s titled %s", (kind, title, text, pill, shown) => {
    expect(lessonPill(entry(kind, title, text))).toEqual({ pill, title: shown });
  });

  test.each([
    ["def", "Definition"],
    ["opaque", "Definition"],
    ["inductive", "Type"],
    ["constructor", "Constructor"],
    ["structure", "Structure"],
  ])("the Lean kind %s shows %s", (kind, pill) => {
    expect(leanKindPill(kind)).toBe(pill);
  });
});

describe("text with formulas", () => {
  test("directives go, display formulas lose their labels, inline ones stay in their line, emphasis goes", () => {
    expect(formulaPieces(":::theorem[Mean]{#thm:m}\nIf **f** is $C^1$ then\n$$f' = 0 \\label{eq:z}$$\n:::")).toEqual([
      { text: "If f is " },
      { tex: "C^1", display: false },
      { text: " then\n" },
      { tex: "f' = 0", display: true },
    ]);
    expect(formulaPieces("a $ not\nclosed")).toEqual([{ text: "a $ not\nclosed" }]);
  });

  test("a docstring marks bold, code and formulas", () => {
    expect(docPieces("**Mean value**: `f a = f b` gives $c$.")).toEqual([
      { bold: "Mean value" },
      { text: ": " },
      { code: "f a = f b" },
      { text: " gives " },
      { tex: "c", display: false },
      { text: "." },
    ]);
  });
});

describe("counts", () => {
  const matched = [entry("theorem", "T"), entry("figure", "F"), entry("def", "d", "", { tier: "lean" })];
  const library = [{ name: "mul_comm", kind: "theorem", module: "Mathlib.Algebra", doc: "" }];

  test("kinds count the library only when it is searched; sources count what passes the kind filter", () => {
    const none = { groups: new Set<never>(), sources: new Set<never>() };
    expect(facetCounts(matched, library, "mean", none)).toMatchObject({
      groups: { statements: 2, figures: 1, definitions: 1 },
      sources: { lesson: 2, lean: 1, library: 1 },
    });
    const lessonsOnly = { groups: new Set(["statements"] as const), sources: new Set(["lesson"] as const) };
    expect(facetCounts(matched, library, "mean", lessonsOnly)).toMatchObject({
      groups: { statements: 1, figures: 1 },
      sources: { lesson: 1, lean: 0, library: 1 },
    });
  });

  test("a library answer of the wrong shape reads as an empty, unready one", () => {
    expect(readLibraryResult({ ready: "yes", total: Number.NaN, entries: [null, { n: 3 }, { n: "x", k: "def", m: "M" }] })).toEqual({
      ready: false,
      stale: false,
      total: 0,
      entries: [{ name: "x", kind: "def", module: "M", doc: "" }],
    });
  });
});
