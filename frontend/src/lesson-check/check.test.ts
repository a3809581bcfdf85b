import { describe, expect, test } from "vitest";
import { checkFormulas, checkLesson, leanNamesIn, missingKeyAdvice } from ".";

const FIGURE_FAILING_AT_END = [
  "```figure {#fig:f}",
  "view x -2..2, y -2..2",
  "a = slider(1, 0, 2)",
  "if a > 1.5:",
  "  circle(point(0, 0), [1, 2])",
  "  circle(point(0, 1), [1, 2])",
  "point(0, 0)",
  "```",
].join("\n");

describe("checkLesson", () => {
  test.each([
    ["a key missing from the bibliography gets the advice", "# T\n\nAs shown [@smith2020, p. 3].\n", { other: { id: "other" } }, [
      { message: missingKeyAdvice("smith2020"), line: 3 },
    ]],
    ["no bibliography given: citations are not checked", "# T\n\nAs shown [@smith2020].\n", undefined, []],
    ["a cited key present raises nothing", "# T\n\nAs shown [@smith2020].\n", { smith2020: { id: "smith2020" } }, []],
    ["TeX outside dollars, at its own line, once per text", "# T\n\nfirst\n\nLet us\nsay \\alpha and \\beta are angles, $\\gamma$ too.\n", undefined, [
      { message: "TeX outside $…$: \\alpha", line: 6 },
    ]],
    ["a single backslashed letter is no command", "# T\n\nA set \\A and $\\alpha$.\n", undefined, []],
  ])("%s", (_, text, bibliography, problems) => {
    expect(checkLesson(text, bibliography).problems).toEqual(problems);
  });

  test("the advice comes in the program's words", () => {
    expect(missingKeyAdvice("k")).toBe(
      "[@k] is not in the bibliography: find the source with reference_search and add it with reference_cite",
    );
  });

  test("counts blocks, linked blocks and unlinked claims, and collects formulas and Lean fences", () => {
    const text = [
      "# T",
      "",
      ":::theorem[Mean value]{#thm:a lean=exists_deriv_eq_slope}",
      "Inline $x^2$.",
      ":::",
      "",
      ":::lemma{#lem:b}",
      "Unlinked.",
      ":::",
      "",
      ":::proof",
      "Trivial.",
      ":::",
      "",
      "$$",
      "a = b",
      "$$",
      "",
      "```lean",
      "-- uses Foo.bar in a comment",
      "theorem t : 1 = 1 := by exact rfl_eq_self",
      "example : True := by simp only [Nat.add_comm, my_lemma] ; sorry",
      "```",
    ].join("\n");
    const report = checkLesson(text);
    expect(report.blocks).toEqual({ theorem: 1, lemma: 1, proof: 1 });
    expect(report.linked).toBe(1);
    expect(report.unlinkedClaims).toBe(1);
    expect(report.math).toEqual({ inline: ["x^2"], display: ["a = b"] });
    expect(report.lean).toEqual([
      { line: 19, code: expect.stringContaining("theorem t"), names: ["Nat.add_comm", "rfl_eq_self", "my_lemma"], sorry: true },
    ]);
  });

  test("a figure failing only with its sliders at the end reports that, each error once", () => {
    const report = checkLesson(`# T\n\n${FIGURE_FAILING_AT_END}\n`);
    expect(report.figures).toHaveLength(1);
    const [figure] = report.figures;
    expect(figure!.id).toBe("fig:f");
    expect(figure!.line).toBe(3);
    expect(figure!.sliders).toBe(1);
    expect(figure!.shapes).toBeGreaterThan(0);
    expect(figure!.errors).toEqual([
      "line 4 at the end: argument 2 should be a number, not a list",
      "line 5 at the end: argument 2 should be a number, not a list",
    ]);
  });

  test.each([
    ["a parse error", "```figure\nview x -2..2, y -2..2\npoint(0, 0\n```", ['line 2: Missing ")" in point(0, 0']],
    ["an unknown scenario", '```figure {scenario="no-such"}\n```', ['no scenario "no-such" in the figure library']],
  ])("a figure with %s reports it and draws nothing", (_, fence, errors) => {
    const [figure] = checkLesson(`# T\n\n${fence}\n`).figures;
    expect(figure!.errors).toEqual(errors);
    expect(figure!.shapes).toBe(0);
  });
});

test("a draft of a thousand figures, raw HTML and script addresses is read, not run", () => {
  const figure = "```figure\nview x -1..1, y -1..1\npoint(0, 0)\n```\n\n";
  const text = `# T\n\n<script>window.ran = true</script>\n\n[x](javascript:alert(1))\n\n${figure.repeat(1000)}`;
  const report = checkLesson(text);
  expect(report.figures).toHaveLength(1000);
  expect(report.figures.filter((f) => f.errors.length > 0 || f.shapes !== 1)).toEqual([]);
  expect((globalThis as { ran?: boolean }).ran).toBeUndefined();
});

describe("checkFormulas", () => {
  test("lists the inline failures, then the display ones, cut to 120 characters", () => {
    const long = `\\bad ${"x".repeat(200)}`;
    const report = checkLesson(`# T\n\n$\\ok$ and $${long}$\n\n$$\n\\worse\n$$\n`);
    const typeset = (tex: string, display: boolean) =>
      tex.startsWith("\\ok") ? { ok: true } : display ? { ok: false, error: "Undefined control sequence \\worse" } : { ok: false };
    expect(checkFormulas(report, typeset)).toEqual([
      { tex: long.slice(0, 120), error: "error" },
      { tex: "\\worse", error: "Undefined control sequence \\worse" },
    ]);
  });
});

describe("leanNamesIn", () => {
  test.each([
    ["dotted names, not after a dot or a word", "theorem x : Real.sqrt 4 = 2 := foo.Bar.baz", ["Real.sqrt", "foo.Bar.baz"]],
    ["keywords and Mathlib dropped, comments ignored", "import Mathlib.Order.Basic\n/- Nat.hidden -/\nopen Real -- Set.hidden", ["Mathlib.Order.Basic"]],
    ["names after tactics: dotted or with an underscore, longer than 3", "  rw [mul_comm, h, a_b, ne_of_gt]\n  exact le_refl _", ["mul_comm", "ne_of_gt", "le_refl"]],
    ["primes belong to the name", "apply Nat.succ_le'.mp", ["Nat.succ_le'.mp"]],
  ])("%s", (_, code, names) => {
    expect(leanNamesIn(code)).toEqual(names);
  });
});
