import Ajv from "ajv";
import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { answerFigureTool } from "../figure-library";
import { cutAnswer, NO_LESSON, PAGE, runTool, toolsForEngine } from "./tools";
import type { LessonContext, ToolAnswer } from "./tool-types";

const answer = (text: string, isError = false): ToolAnswer => ({ text, isError });
const tail = (e: number, n: number) =>
  `\n…(cut at character ${e.toLocaleString("en-US")} of ${n.toLocaleString("en-US")}; call again with "from": ${e} for the rest)`;

/** `length` characters of "a" with line breaks at the given places. */
function textWithBreaks(length: number, breaks: readonly number[]): string {
  const chars = Array.from({ length }, () => "a");
  for (const at of breaks) chars[at] = "\n";
  return chars.join("");
}

describe("cutting an answer into pages", () => {
  const short = "a short answer";
  const long = textWithBreaks(20_000, [3_000]);
  test.each([
    ["8,000 characters come back whole", "a".repeat(8_000), undefined, "a".repeat(8_000)],
    ["8,001 characters are cut at 8,000", "a".repeat(8_001), undefined, "a".repeat(8_000) + tail(8_000, 8_001)],
    [
      "a break at 7,000 ends the page after it",
      textWithBreaks(20_000, [7_000]),
      0,
      textWithBreaks(7_001, [7_000]) + tail(7_001, 20_000),
    ],
    ["a break at 3,000 is too early: the page is cut at 8,000", long, 0, long.slice(0, 8_000) + tail(8_000, 20_000)],
    [
      "a break exactly at the page's end is not taken into it",
      textWithBreaks(20_000, [5_000, 8_000]),
      0,
      textWithBreaks(5_001, [5_000]) + tail(5_001, 20_000),
    ],
    [
      "a break exactly at the page's end, with no other, leaves the page at 8,000",
      textWithBreaks(20_000, [8_000]),
      0,
      "a".repeat(8_000) + tail(8_000, 20_000),
    ],
    ["from 5.7 reads from 5", long, 5.7, `(from character 5 of 20,000)\n${long.slice(5, 8_005)}${tail(8_005, 20_000)}`],
    ['from "5.7" reads from 5', long, "5.7", `(from character 5 of 20,000)\n${long.slice(5, 8_005)}${tail(8_005, 20_000)}`],
    ["from -3 reads a short answer whole", short, -3, short],
    ["from beyond the end gives an empty page with its head", short, 100, "(from character 14 of 14)\n"],
    ["from 1e300 gives the empty last page", long, 1e300, "(from character 20,000 of 20,000)\n"],
    ["from NaN reads from the start", short, NaN, short],
    ["from an object reads from the start", short, { at: 5 }, short],
    ["the last page has no tail", long, 16_000, `(from character 16,000 of 20,000)\n${long.slice(16_000)}`],
  ])("%s", (_what, text, from, expected) => {
    expect(cutAnswer(answer(text), from).text).toBe(expected);
  });

  test("an error answer stays an error on every page", () => {
    expect(cutAnswer(answer("x".repeat(9_000), true), 0).isError).toBe(true);
    expect(cutAnswer(answer("x".repeat(9_000), true), 8_000).isError).toBe(true);
  });

  test("pages read on with the from they give rebuild the text, none over 8,000 characters", () => {
    const piece = fc.oneof(
      fc.constantFrom("\n", "\n\n", "é", "∫"),
      fc.string({ maxLength: 40 }),
      fc.nat({ max: 9_000 }).map((n) => "b".repeat(n)),
    );
    fc.assert(
      fc.property(fc.array(piece, { maxLength: 60 }).map((parts) => parts.join("")), (text) => {
        const n = text.length;
        let from = 0;
        let rebuilt = "";
        for (let pages = 0; pages <= n / (PAGE / 2) + 2; pages++) {
          const page = cutAnswer(answer(text), from).text;
          const head = from > 0 ? `(from character ${from.toLocaleString("en-US")} of ${n.toLocaleString("en-US")})\n` : "";
          expect(page.startsWith(head)).toBe(true);
          const next = /\n…\(cut at character [\d,]+ of [\d,]+; call again with "from": (\d+) for the rest\)$/.exec(page);
          const body = page.slice(head.length, next ? next.index : page.length);
          expect(body.length).toBeLessThanOrEqual(PAGE);
          rebuilt += body;
          if (!next) break;
          expect(Number(next[1])).toBeGreaterThan(from);
          from = Number(next[1]);
        }
        expect(rebuilt).toBe(text);
      }),
      { numRuns: 200 },
    );
  });
});

const GROUPS = [
  ["doc_outline", "doc_get", "doc_search"],
  ["figure_scenarios", "figure_from_scenario", "figure_reference", "figure_check", "figure_edit"],
  [
    "lesson_reference", "lesson_check", "draft_write", "draft_read", "lean_check", "mathlib_search", "mathlib_decl",
    "draft_edit", "reference_list", "reference_check", "reference_search", "reference_cite",
  ],
  ["python_read", "python_write", "data_reference", "data_read", "data_add", "data_compute"],
].flat();

describe("the tools handed to the engine", () => {
  test("are the 26 in their order, each taking an optional whole from", () => {
    const tools = toolsForEngine();
    expect(tools.map((tool) => tool.name)).toEqual(GROUPS);
    for (const tool of tools) {
      expect(tool.inputSchema.properties.from).toEqual({
        type: "integer",
        description: "where to start reading a long answer (answers are cut at 8000 characters)",
      });
      expect(tool.inputSchema.required ?? []).not.toContain("from");
      expect(tool.description.length).toBeGreaterThan(0);
    }
  });

  test("every schema compiles, and holds its required arguments", () => {
    const ajv = new Ajv({ strict: true });
    for (const tool of toolsForEngine()) {
      const validate = ajv.compile(tool.inputSchema);
      expect(validate({ from: 8000 })).toBe((tool.inputSchema.required ?? []).length === 0);
      expect(validate({ from: 5.5 })).toBe(false);
      for (const name of tool.inputSchema.required ?? []) expect(Object.keys(tool.inputSchema.properties)).toContain(name);
    }
  });
});

describe("answering a call", () => {
  const none = { lesson: null, question: null };

  test.each(["doc_outline", "doc_get", "doc_search"])("%s without a lesson says there is none, not as an error", async (name) => {
    expect(await runTool(name, { label: "x", text: "x" }, none)).toEqual({ text: NO_LESSON, isError: false });
  });

  test("a figure tool is answered without a lesson", async () => {
    const reference = await runTool("figure_reference", {}, none);
    expect(reference.isError).toBe(false);
    expect(reference.text.length).toBeGreaterThan(100);
  });

  test.each(["doc_anything", "figure_burn", "__proto__", "constructor", ""])("%s is an unknown tool", async (name) => {
    expect(await runTool(name, {}, none)).toEqual({ text: `Unknown tool ${name}`, isError: true });
  });

  test("a handler that throws answers its message as an error", async () => {
    const broken = {
      id: "x",
      title: "Broken",
      source: "",
      files: {},
      get doc(): LessonContext["doc"] {
        throw new Error("the lesson could not be read");
      },
    } as LessonContext;
    expect(await runTool("doc_outline", {}, { lesson: broken, question: null })).toEqual({
      text: "the lesson could not be read",
      isError: true,
    });
  });

  test("a long answer is cut at the page from asks for", async () => {
    const whole = answerFigureTool("figure_reference", {});
    expect(whole.text.length).toBeGreaterThan(PAGE);
    for (const from of [undefined, 0, 5.7, "5.7", -3, 1e300, NaN, { x: 1 }, [3]]) {
      expect(await runTool("figure_reference", { from }, none)).toEqual(cutAnswer(whole, from ?? 0));
    }
  });
});
