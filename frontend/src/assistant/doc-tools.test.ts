import { describe, expect, test } from "vitest";
import { parseLesson } from "../lesson";
import { runTool } from "./tools";
import type { LessonContext, ToolContext } from "./tool-types";

const SOURCE = [
  "# Derivatives {#sec:deriv}",
  "",
  "Slopes of secants become the slope of a tangent.",
  "",
  ':::theorem[Mean value]{#thm:mvt lean="exists_deriv_eq_slope"}',
  "A differentiable function has a point where the tangent is parallel to the secant.",
  ":::",
  "",
  "$$",
  "f'(c) = \\frac{f(b) - f(a)}{b - a} \\label{eq:slope}",
  "$$",
  "",
  "## Checking it in Lean {#sec:lean}",
  "",
  '```lean {#lean:mvt file="Demo/MeanValue.lean"}',
  "example : True := trivial",
  "```",
  "",
  "```python",
  "# tangent slopes, numerically",
  "print(1)",
  "```",
  "",
  "The secant above is checked numerically.",
].join("\n");

const lesson: LessonContext = {
  id: "calculus/mvt",
  title: "The mean value theorem",
  source: SOURCE,
  doc: parseLesson(SOURCE),
  files: { "Demo/MeanValue.lean": "theorem demo : 1 = 1 := rfl" },
};
const context: ToolContext = { lesson, question: null };

describe("the lesson reading tools", () => {
  test("doc_outline lists every label with what the reader sees", async () => {
    expect(await runTool("doc_outline", {}, context)).toEqual({
      text: [
        "Lesson: The mean value theorem",
        "- @sec:deriv: Section Derivatives",
        "- @thm:mvt: Theorem 1 (Mean value) [theorem]",
        "- @eq:slope: (1)",
        "- @sec:lean: Section 1",
        "- @lean:mvt: the Lean code",
      ].join("\n"),
      isError: false,
    });
  });

  test.each([
    ["a theorem by its label with the @", "@thm:mvt", "Theorem 1 (Mean value) [theorem]\n\n:::theorem[Mean value]"],
    ["an equation", "eq:slope", "(1)\n\n$$\nf'(c)"],
  ])("doc_get gives %s with its source", async (_what, label, start) => {
    const answer = await runTool("doc_get", { label }, context);
    expect(answer.isError).toBe(false);
    expect(answer.text.startsWith(start)).toBe(true);
  });

  test("doc_get follows a block's file into the pack", async () => {
    const answer = await runTool("doc_get", { label: "lean:mvt" }, context);
    expect(answer.text).toMatch(/```\n\nDemo\/MeanValue\.lean:\ntheorem demo : 1 = 1 := rfl$/);
  });

  test.each([
    ["an unknown label", { label: "thm:none" }, "No part is labelled thm:none. Labels: sec:deriv, thm:mvt, eq:slope, sec:lean, lean:mvt"],
    ["a label that is no string", { label: 7 }, "No part is labelled . Labels: sec:deriv, thm:mvt, eq:slope, sec:lean, lean:mvt"],
  ])("doc_get of %s is an error naming the labels", async (_what, args, text) => {
    expect(await runTool("doc_get", args, context)).toEqual({ text, isError: true });
  });

  test("doc_get reads no file the pack does not hold as text", async () => {
    const source = '```lean {#lean:x file="constructor"}\n```';
    const odd: LessonContext = { ...lesson, source, doc: parseLesson(source) };
    const answer = await runTool("doc_get", { label: "lean:x" }, { lesson: odd, question: null });
    expect(answer.text).not.toContain("constructor:");
  });

  test.each([
    ["a heading's own words, under its own section", "checking IT", ['[in "Checking it in Lean"]\n## Checking it in Lean {#sec:lean}']],
    [
      "every paragraph holding the text, case-insensitive, after a code comment that is no heading",
      "SECANT",
      [
        '[in "Derivatives"]\nSlopes of secants become the slope of a tangent.',
        '[in "Derivatives"]\n:::theorem[Mean value]{#thm:mvt lean="exists_deriv_eq_slope"}\nA differentiable function has a point where the tangent is parallel to the secant.\n:::',
        '[in "Checking it in Lean"]\nThe secant above is checked numerically.',
      ],
    ],
  ])("doc_search finds %s", async (_what, text, found) => {
    expect(await runTool("doc_search", { text }, context)).toEqual({ text: found.join("\n\n---\n\n"), isError: false });
  });

  test("doc_search stops at six paragraphs", async () => {
    const source = Array.from({ length: 9 }, (_, i) => `Line ${i} of x.`).join("\n\n");
    const many: LessonContext = { ...lesson, source, doc: parseLesson(source) };
    const answer = await runTool("doc_search", { text: "x" }, { lesson: many, question: null });
    expect(answer.text.split("---")).toHaveLength(6);
  });

  test.each([
    ["text that does not occur", { text: "Integral" }, { text: '"Integral" does not occur in the lesson.', isError: false }],
    ["no text", { text: "" }, { text: "Give some text to search for.", isError: true }],
    ["text that is no string", { text: ["x"] }, { text: "Give some text to search for.", isError: true }],
  ])("doc_search with %s says so", async (_what, args, answer) => {
    expect(await runTool("doc_search", args, context)).toEqual(answer);
  });
});
