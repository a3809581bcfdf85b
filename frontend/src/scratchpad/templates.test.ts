import { describe, expect, test } from "vitest";
import { renderTex } from "../tex";
import { texAdvice } from "./advice";
import { EXAMPLES } from "./examples";
import { paletteTiles } from "./palette";
import { searchTemplates } from "./search";
import { GROUPS, TEMPLATES, tileLabel } from "./templates";

const byLabel = (label: string) => TEMPLATES.find((entry) => entry.label === label)!;

describe("the table", () => {
  test("211 rows in their groups, each label once", () => {
    const sizes = Object.fromEntries(GROUPS.map((group) => [group, TEMPLATES.filter((e) => e.group === group).length]));
    expect(sizes).toEqual({
      Structures: 20,
      Calculus: 18,
      Greek: 36,
      Operators: 17,
      Relations: 26,
      Arrows: 16,
      "Logic and sets": 16,
      Brackets: 8,
      "Letters and accents": 18,
      Functions: 17,
      "Dots and spaces": 6,
      Lean: 13,
    });
    expect(TEMPLATES).toHaveLength(211);
    expect(new Set(TEMPLATES.map((e) => e.label)).size).toBe(211);
    // Table order is group order.
    const order = TEMPLATES.map((e) => GROUPS.indexOf(e.group));
    expect(order).toEqual([...order].sort((a, b) => a - b));
  });

  test.each([
    ["\\frac", "\\frac{#}{#}", "a fraction: a over b", "divide division over ratio quotient"],
    ["\\begin{cases}", "\\begin{cases} # & \\text{if } # \\\\ # & \\text{otherwise} \\end{cases}", "a definition by cases", "piecewise cases brace if otherwise condition"],
    ["\\int", "\\int_{#}^{#} # \\,d#", "an integral from a to b", undefined],
    ["\\infty", "\\infty", "infinity", "infinity infinite"],
    ["\\varepsilon", "\\varepsilon", "Greek epsilon", "greek letter"],
    ["\\Omega", "\\Omega", "Greek capital omega", "greek letter"],
    ["\\union", "\\cup", "∪, as Lean spells it (\\union)", undefined],
    ["\\sub", "\\subseteq", "⊆, as Lean spells it (\\sub)", undefined],
  ])("%s", (label, template, words, also) => {
    const entry = byLabel(label);
    expect(entry).toMatchObject({ template, words, ...(also ? { also } : {}) });
  });

  test("symbols are a backslash and their name throughout; spaces show as blanks", () => {
    expect(byLabel("\\infty")).toMatchObject({ look: "\\infty", glyph: "∞" });
    expect(byLabel("\\qquad").glyph).toBe("␣␣␣␣");
    expect(TEMPLATES.filter((e) => e.group === "Lean").map((e) => e.label)).toEqual(
      ["\\N", "\\Z", "\\Q", "\\R", "\\C", "\\l", "\\and", "\\or", "\\not", "\\inter", "\\union", "\\sub", "\\comp"],
    );
  });

  test("a tile's label: words with a capital, the template with □ fields", () => {
    expect(tileLabel(byLabel("\\frac"))).toBe("A fraction: a over b: \\frac{□}{□}");
  });

  test("every template, look and example typesets", async () => {
    const failed: string[] = [];
    for (const entry of TEMPLATES) {
      for (const tex of [entry.template.replaceAll("#", "x"), entry.look]) {
        const result = await renderTex(tex, true);
        if (!result.ok) failed.push(`${entry.label}: ${tex}: ${result.error}`);
      }
    }
    for (const { tex } of EXAMPLES) {
      const result = await renderTex(tex, true);
      if (!result.ok) failed.push(`${tex}: ${result.error}`);
    }
    expect(failed).toEqual([]);
  }, 120_000);
});

describe("searchTemplates", () => {
  test.each([
    { query: "\\frac", first: ["\\frac", "\\frac{d}{dx}"], why: "the label itself (100), then a longer label it begins (77.9)" },
    { query: "frac", first: ["\\frac", "\\frac{d}{dx}"], why: "the backslash is optional" },
    { query: "integral", first: ["\\int", "\\iint", "\\oint"], why: "a word of its words (45), ties by table order" },
    { query: "\\integral", first: ["\\int"], why: "typed as a command" },
    { query: "union", first: ["\\union", "\\cup"], why: "Lean's spelling is a label (100) above a word (45)" },
    { query: "∞", first: ["\\infty"], why: "a glyph (90)" },
    { query: "Gam", first: ["\\Gamma", "\\gamma"], why: "a prefix with its case (80 − 0.3·2) before one without (60 − 0.3·2)" },
    { query: "a", first: ["\\ast", "\\arg", "\\and"], why: "one letter: label prefixes only, shortest first, ties by group" },
    { query: "arrow", first: ["\\to", "\\gets"], why: "words: ties go by table order" },
  ])("$query: $why", ({ query, first }) => {
    expect(searchTemplates(query).slice(0, first.length).map((e) => e.label)).toEqual(first);
  });

  test("a one-letter query never ranks by words", () => {
    const found = searchTemplates("a");
    expect(found.every((e) => e.label.slice(1).toLowerCase().startsWith("a"))).toBe(true);
    expect(found.some((e) => e.label === "\\dfrac")).toBe(false);
  });

  test("\\dfrac comes after \\frac{d}{dx} for frac; an empty query gives the table's first entries; the limit cuts", () => {
    const labels = searchTemplates("\\frac").map((e) => e.label);
    expect(labels.indexOf("\\dfrac")).toBeGreaterThan(labels.indexOf("\\frac{d}{dx}"));
    expect(searchTemplates("", 3)).toEqual(TEMPLATES.slice(0, 3));
    expect(searchTemplates("zzzz")).toEqual([]);
    expect(searchTemplates("arrow", 2)).toHaveLength(2);
  });

  test("the palette shows each template once, another group's entry over Lean's", () => {
    const tiles = paletteTiles("union").map((e) => e.label);
    expect(tiles).toContain("\\cup");
    expect(tiles).not.toContain("\\union");
    expect(tiles.indexOf("\\cup")).toBe(0);
    expect(paletteTiles("e").length).toBeLessThanOrEqual(48);
  });
});

describe("texAdvice", () => {
  test.each([
    ["Undefined control sequence \\integral", "\\integral is not a command yet. Did you mean \\int, \\iint, \\oint? Keep typing, or pick one from the list."],
    ["Undefined control sequence \\qqqq", "\\qqqq is not a command MathJax knows."],
    ["Missing argument for \\frac", "\\frac needs what it applies to in braces: \\frac{□}{□}."],
    ["Missing argument for \\foo", "\\foo needs what it applies to in braces."],
    ["Missing close brace", "A { is not closed: add its }."],
    ["missing CLOSE brace", "A { is not closed: add its }."],
    ["Extra close brace or missing open brace", "A } has no { before it."],
    ["Extra }", "A } has no { before it."],
    ["Misplaced &", "& separates columns: use it inside a matrix, cases or aligned."],
    ["Double exponent: use braces to clarify", "Two ^ in a row: put the inner one in braces, x^{a^{b}}."],
    ["Double subscripts: use braces to clarify", "Two _ in a row: put the inner one in braces, x_{i_{j}}."],
    ["Missing \\right", "A \\left has no \\right to close it."],
    ["Extra \\left", "A \\left has no \\right to close it."],
    ["Extra \\right", "A \\right has no \\left before it."],
    ["Missing \\left", "A \\right has no \\left before it."],
    [
      "Unknown environment 'matrixx'",
      "Unknown environment 'matrixx'. The environments are pmatrix, bmatrix, vmatrix, cases, aligned and array.",
    ],
    ["Something else went wrong", "Something else went wrong"],
    ["", ""],
  ])("%j", (error, advice) => {
    expect(texAdvice(error)).toBe(advice);
  });

  test("MathJax's own messages for bad formulas get advice of their own", async () => {
    const cases: [tex: string, advice: RegExp][] = [
      ["\\integral", /^\\integral is not a command yet\. Did you mean \\int/],
      ["\\frac{1}{2", /^A \{ is not closed/],
      ["x}", /^A \} has no \{/],
      ["a & b", /^& separates columns/],
      ["x^a^b", /^Two \^ in a row/],
      ["x_a_b", /^Two _ in a row/],
      ["\\left( x", /^A \\left has no \\right/],
      ["x \\right)", /^A \\right has no \\left/],
      ["\\begin{matrixx} x \\end{matrixx}", /The environments are pmatrix/],
      ["\\begin{pmatrix} x", /./],
      ["\\sqrt", /^\\sqrt needs what it applies to in braces: \\sqrt\{□\}\.$/],
    ];
    for (const [tex, advice] of cases) {
      const result = await renderTex(tex, true);
      expect(result.ok, tex).toBe(false);
      if (!result.ok) expect(texAdvice(result.error), `${tex}: ${result.error}`).toMatch(advice);
    }
  }, 60_000);
});
