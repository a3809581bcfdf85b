import { CompletionContext } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { datasetProducers, MARK_KINDS } from "../figure-language";
import { checkFigure, MARK_USAGE } from "../figure-library";
import { completionContext, completionLibrary, deriveTemplate, insertedTemplate, namesAbove, rankCompletions } from "./completion";
import { figureCompletions } from "./editor-sources";
import { figureLint, lineMarks } from "./lint";

/** The fields of a template in order: their numbers and texts. */
function fields(template: string): { n: number; text: string }[] {
  return [...template.matchAll(/\$\{(\d+):([^}]*)\}/g)].map((m) => ({ n: Number(m[1]), text: m[2]! }));
}

/** A template with its fields written as [text], to compare with how usage reads. */
const shown = (template: string) => template.replace(/\$\{\d+:([^}]*)\}/g, "[$1]");

/** The completion answer with the cursor at "|" in the text. */
function complete(text: string, explicit = false) {
  const pos = text.indexOf("|");
  const state = EditorState.create({ doc: text.slice(0, pos) + text.slice(pos + 1) });
  return figureCompletions(new CompletionContext(state, pos, explicit));
}

describe("templates from usage lines", () => {
  test.each([
    ["P = point(x, y) [drag]: a point", "point", false, "point([x], [y])", "[P] = point([x], [y])"],
    ["graph(f, from, to[, s…]): a graph", "graph", false, "graph([f], [from], [to])", undefined],
    ["tree(R[, s[, x0, y0, x1, y1]]): a tree dataset", "tree", false, "tree([R])", undefined],
    ["polygon(A, B, C, …): closed", "polygon", false, "polygon([A], [B], [C])", undefined],
    ['shellsort(5, 2, 4, …, gaps="shell"|"knuth"|"ciura"): sort', "shellsort", true, 'shellsort([5, 2, 4, gaps="shell"])', undefined],
    ['label(P, "text with $maths$")', "label", false, 'label([P], ["text with $maths$"])', undefined],
    ["SVG path commands M L H V", "path", false, "path([])", undefined],
    ["circle(C, r) or circle(C, P)", "segment", false, "segment([])", undefined],
  ])("%s", (line, name, allInOne, template, lineTemplate) => {
    const made = deriveTemplate(line, name, allInOne);
    expect(shown(made.template)).toBe(template);
    expect(made.lineTemplate === undefined ? undefined : shown(made.lineTemplate)).toBe(lineTemplate);
  });

  test("every mark's usage line gives a template that names the mark, with fields numbered upwards", () => {
    expect(MARK_KINDS).toHaveLength(35);
    for (const kind of MARK_KINDS) {
      const line = kind === "graph" ? MARK_USAGE.graph.replace(/^graph f, or /, "") : MARK_USAGE[kind];
      const { template } = deriveTemplate(line, kind);
      expect(template.startsWith(`${kind}(`), kind).toBe(true);
      const numbers = fields(template).map((f) => f.n);
      expect(numbers, kind).toEqual([...numbers].sort((a, b) => a - b));
      expect(template, kind).not.toContain("…");
    }
  });

  test("the library: 12 statements, 35 marks, every dataset with a line template, each kind present", () => {
    const library = completionLibrary();
    const count = (kind: string) => library.filter((e) => e.kind === kind).length;
    expect(count("statement")).toBe(12);
    expect(count("mark")).toBe(35);
    expect(count("dataset")).toBe(Object.keys(datasetProducers).length);
    expect(library.filter((e) => e.kind === "dataset").every((e) => shown(e.lineTemplate ?? "").startsWith("[T] = "))).toBe(true);
    expect(count("colour")).toBe(8);
    expect(library.find((e) => e.label === "pi")?.words).toBe("pi = 3.14159");
  });
});

describe("the place of the cursor", () => {
  test.each([
    ["", "start"],
    ["  ", "start"],
    ["circle(C, 1) ", "style"],
    ["circle(C, 1) width=", "value"],
    ["circle(C, 1) width= ", "value"],
    ["circle(", "value"],
    ["a = 1 + ", "value"],
    ["text(0, 0, \"a\") when ", "value"],
    ["x == ", "style"],
    ["# a comment ", null],
    ["circle(C, 1) # ", null],
    ['text(0, 0, "open ', null],
    ['text(0, 0, "a # b") ', "style"],
  ] as const)("%j", (before, place) => {
    expect(completionContext(before)).toBe(place);
  });

  test("never throws, whatever the line holds", () => {
    fc.assert(
      fc.property(fc.string({ unit: fc.constantFrom("(", ")", "[", "]", '"', "#", "\\", " ", "=", "w", "h", "e", "n", "<", "!", "a") }), (before) => {
        const place = completionContext(before);
        expect([null, "start", "style", "value"]).toContain(place);
      }),
      { seed: 28, numRuns: 2000 },
    );
  });
});

describe("ranking and the completion source", () => {
  const labels = (answer: ReturnType<typeof complete>) => answer?.options.map((o) => o.label) ?? null;

  test("nothing in a comment or an open string, or with no word unless asked", () => {
    expect(complete("circle(C, 1) # ci|")).toBeNull();
    expect(complete('text(0, 0, "ci|')).toBeNull();
    expect(complete("circle(C, 1) |")).toBeNull();
    expect(labels(complete("circle(C, 1) |", true))!.length).toBeGreaterThan(0);
  });

  test("cir at the start offers circle first; da after a mark offers dashed first; the editor does not filter again", () => {
    const start = complete("cir|")!;
    expect(start.options[0]!.label).toBe("circle");
    expect(start.filter).toBe(false);
    expect(start.from).toBe(0);
    expect(labels(complete("circle(C, 1) da|"))![0]).toBe("dashed");
  });

  test("after width= functions and names rank above styles", () => {
    const offered = complete("k = slider(1, 0, 3)\ncircle(point(0, 0), 1) width=|", true)!.options;
    const first = (type: string) => offered.findIndex((o) => o.type === type);
    expect(first("variable")).toBeLessThan(first("property") === -1 ? Infinity : first("property"));
    expect(first("method")).toBeLessThan(first("property") === -1 ? Infinity : first("property"));
  });

  test("a slider above is offered as a name naming it a slider; names on the cursor's line or below are not", () => {
    const answer = complete("k = slider(1, 0, 3)\ncircle(point(0, 0), |)\nkk = 2", true)!;
    const k = answer.options.find((o) => o.label === "k")!;
    expect(k.info).toBe("your slider: k = slider(1, 0, 3)");
    expect(k.type).toBe("variable");
    expect(answer.options.some((o) => o.label === "kk")).toBe(false);
    expect(namesAbove("def leaf(A, r):\n  circle(A, r)\nf(x) = x^2\nfor i in range(3):", 4).map((n) => [n.label, n.words])).toEqual([
      ["leaf", "your component leaf(A, r)"],
      ["f", "your function f(x) = x^2"],
      ["i", "the loop variable"],
    ]);
  });

  test("slider at the start inserts k, 1, 0 and 3 as fields in that order, then a final empty one", () => {
    const slider = rankCompletions("slider", "start", [])[0]!;
    expect(slider.label).toBe("slider");
    const inserted = insertedTemplate(slider, "start");
    expect(inserted.replace(/\$\{\d+:([^}]*)\}/g, "$1")).toBe("k = slider(1, 0, 3)");
    const f = fields(inserted);
    expect(f.map((x) => x.text)).toEqual(["k", "1", "0", "3", ""]);
    expect(f.map((x) => x.n)).toEqual([...f.map((x) => x.n)].sort((a, b) => a - b));
    expect(new Set(f.map((x) => x.n)).size).toBe(5);
    // A mark with a binding inserts it only at the start of a line.
    const point = completionLibrary().find((e) => e.kind === "mark" && e.label === "point")!;
    expect(shown(insertedTemplate(point, "value")).startsWith("point(")).toBe(true);
    expect(shown(insertedTemplate(point, "start")).startsWith("[P] = point(")).toBe(true);
  });

  test("at most 60 options, each kind and label once", () => {
    const all = rankCompletions("", "value", namesAbove("pi = 3", 1));
    expect(all).toHaveLength(60);
    expect(new Set(all.map((e) => `${e.kind} ${e.label}`)).size).toBe(60);
  });
});

describe("error marks", () => {
  test("a line that fails is marked whole; an error only at a slider's minimum is not marked, though the check lists it", () => {
    const text = ["view x -2..2, y -2..2", "a = slider(1, 0, 2)", "b = sqrt(a - 0.5)", "point(0, nothing)"].join("\n");
    const findings = figureLint(text);
    expect(findings[0]).toEqual({ line: 4, message: "nothing is used before it is defined" });
    expect(findings.every((f) => f.line === 4)).toBe(true);
    const [mark] = lineMarks(text, findings);
    expect(text.slice(mark!.from, mark!.to)).toBe("point(0, nothing)");
    expect(mark!.severity).toBe("error");

    const onlyAtMin = ["view x -2..2, y -2..2", "a = slider(1, 0, 2)", "L = [1, 2]", "point(L[round(2 - a)], 0)"].join("\n");
    expect(figureLint(onlyAtMin)).toEqual([]);
    expect(checkFigure(onlyAtMin)).toEqual([expect.stringMatching(/^line 4: .*\(with every slider at its min\)$/)]);
  });

  test("line numbers out of range are kept within the text", () => {
    const text = "a\nbb\nccc";
    const spans = lineMarks(text, [{ line: 0, message: "x" }, { line: 99, message: "y" }, { line: 2, message: "z" }], 0, "warning");
    expect(spans.map((s) => text.slice(s.from, s.to))).toEqual(["a", "ccc", "bb"]);
    expect(lineMarks(text, [{ line: 1, message: "x" }], 1).map((s) => text.slice(s.from, s.to))).toEqual(["bb"]);
  });
});
