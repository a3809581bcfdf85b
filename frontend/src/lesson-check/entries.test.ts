import { describe, expect, test } from "vitest";
import type { Pack } from "../lesson/packs";
import { groupCounts, kindColour, kindGroup, leanEntries, lessonEntries, rankEntries, type SearchEntry } from ".";

const TOPOLOGY = [
  "# Topology {#sec:top}",
  "",
  "## Compactness {#sec:compact}",
  "",
  ":::theorem[Heine–Borel (closed and bounded)]{#thm:hb lean=foo}",
  "Closed and bounded sets are compact, as in \\eqref{eq:k} and @sec:compact [@munkres2000, p. 3].",
  ":::",
  "",
  ":::proof",
  "See @thm:hb.",
  ":::",
  "",
  "$$",
  "K \\subseteq \\mathbb{R} \\label{eq:k}",
  "$$",
  "",
  '```figure {#fig:band caption="The band."}',
  "view x -1..1, y -1..1",
  "point(0, 0)",
  "```",
].join("\n");

const LEAN = [
  "import Mathlib",
  "",
  "namespace CollegeDemos.Topology",
  "",
  "/-- A compact set's image. -/",
  "@[simp]",
  "theorem foo (s : Set ℝ) : s = s := rfl",
  "",
  "noncomputable def CollegeDemos.Topology.bar : ℕ := 1",
  "",
  "example : 1 = 1 := rfl",
  "",
  "end CollegeDemos.Topology",
  "/-! A module note:",
  "theorem in a comment is no declaration -/",
  "-- lemma nor_this : True",
].join("\n");

const PACK: Pack = {
  id: "p",
  title: "P",
  project: "packs/p",
  lessons: [
    { id: "p/a.md", title: "Other", source: '# Other\n\n```lean {#lean:a file="CollegeDemos/Topology.lean"}\n```\n' },
    { id: "p/topology.md", title: "Topology", source: TOPOLOGY },
  ],
  bibliography: {},
  files: { "CollegeDemos/Topology.lean": LEAN, "README.txt": "theorem not_lean : True" },
};

describe("lessonEntries", () => {
  test("blocks, proofs, equations, figures and sections, with labels read and citations gone", () => {
    const entries = lessonEntries([PACK]).filter((e) => e.lessonId === "p/topology.md");
    expect(entries.map((e) => [e.kind, e.title, e.anchor])).toEqual([
      ["theorem", "Theorem 1 (Heine–Borel (closed and bounded))", "thm:hb"],
      ["proof", "Proof of Theorem 1 (Heine–Borel (closed and bounded))", "L9"],
      ["section", "Topology", "sec:top"],
      ["section", "1 Compactness", "sec:compact"],
      ["equation", "Equation (1)", "eq:k"],
      ["figure", "Figure 1", "fig:band"],
    ]);
    expect(entries[0]!.text).toBe("Closed and bounded sets are compact, as in (1) and Section 1.");
    expect(entries[0]!.lean).toBe("foo");
    expect(entries[0]!.where).toBe("Topology");
    expect(entries[4]!.text).toBe("K \\subseteq \\mathbb{R} \\label{eq:k}");
    expect(entries[5]!.text).toBe("The band.");
  });
});

describe("leanEntries", () => {
  test("declarations inside a namespace get their full names and the lesson that links them; comments hold none", () => {
    const entries = leanEntries([PACK]);
    expect(entries.map((e) => [e.kind, e.title, e.lean, e.line, e.lessonId, e.anchor])).toEqual([
      ["theorem", "foo", "CollegeDemos.Topology.foo", 6, "p/topology.md", "thm:hb"],
      ["def", "CollegeDemos.Topology.bar", "CollegeDemos.Topology.bar", 8, "p/a.md", "lean:a"],
      ["example", "example", undefined, 10, "p/a.md", "lean:a"],
    ]);
    expect(entries[0]).toMatchObject({
      module: "CollegeDemos.Topology",
      where: "CollegeDemos/Topology.lean",
      text: "A compact set's image. theorem foo (s : Set ℝ) : s = s",
    });
  });
});

const entry = (kind: string, title: string, text = "", extra: Partial<SearchEntry> = {}): SearchEntry => ({
  tier: "lesson", kind, title, where: "W", text, ...extra,
});

describe("rankEntries", () => {
  const entries = [
    entry("equation", "Equation (3)", "the mean value of f over the interval"),
    entry("theorem", "Theorem 2 (Mean Value Theorem)"),
    entry("section", "2 Means"),
    entry("theorem", "exists_deriv_eq_slope", "The mean value theorem.", { tier: "library", lean: "exists_deriv_eq_slope" }),
    entry("definition", "Définition de l’écart"),
  ];

  test.each([
    ["the theorem titled with the words ranks above an equation that mentions them", "mean value", ["Theorem 2 (Mean Value Theorem)", "exists_deriv_eq_slope", "Equation (3)"]],
    ["every word must score", "mean interval", ["Equation (3)"]],
    ["accents and combining marks are folded", "definition ecart", ["Définition de l’écart"]],
    ["commas split words as blanks do", "mean,value", ["Theorem 2 (Mean Value Theorem)", "exists_deriv_eq_slope", "Equation (3)"]],
    ["an empty query finds nothing", "  ,  ", []],
  ])("%s", (_, query, titles) => {
    expect(rankEntries(entries, query).map((e) => e.title)).toEqual(titles);
  });

  test("groups filter, and the limit cuts", () => {
    expect(rankEntries(entries, "mean", ["equations", "sections"]).map((e) => e.title)).toEqual(["2 Means", "Equation (3)"]);
    expect(rankEntries(entries, "mean", undefined, 1)).toHaveLength(1);
  });
});

describe("kinds", () => {
  test.each([
    ["theorem", "statements", "var(--env-theorem)"],
    ["axiom", "statements", "var(--env-theorem)"],
    ["structure", "definitions", "var(--env-definition)"],
    ["proof", "proofs", "var(--env-proof)"],
    ["note", "examples", "var(--env-remark)"],
    ["algorithm", "algorithms", "var(--env-algorithm)"],
    ["figure", "figures", "var(--env-remark)"],
    ["paragraph", "sections", "var(--env-remark)"],
  ])("%s is in %s, coloured %s", (kind, group, colour) => {
    expect(kindGroup(kind)).toBe(group);
    expect(kindColour(kind)).toBe(colour);
  });

  test("groupCounts counts every kind once", () => {
    expect(groupCounts(["lemma", "def", "def", "other"])).toMatchObject({ statements: 1, definitions: 2, sections: 1, proofs: 0 });
  });
});
