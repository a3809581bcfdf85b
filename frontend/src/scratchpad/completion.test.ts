// @vitest-environment jsdom
import { CompletionContext, nextSnippetField } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, test } from "vitest";
import { insertTemplate, texCompletion } from "./completion";
import { TEMPLATES } from "./templates";

const byLabel = (label: string) => TEMPLATES.find((entry) => entry.label === label)!;
let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

function editor(doc: string): EditorView {
  view = new EditorView({ state: EditorState.create({ doc }), parent: document.body });
  return view;
}

describe("insertTemplate", () => {
  test.each([
    { label: "\\frac", doc: "x = ", from: 4, to: 4, text: "x = \\frac{}{}", fields: [10, 12] },
    { label: "\\{ \\mid \\}", doc: "", from: 0, to: 0, text: "\\{  \\mid  \\}", fields: [3, 9] },
    { label: "\\left\\{ \\right\\}", doc: "", from: 0, to: 0, text: "\\left\\{  \\right\\}", fields: [8] },
    { label: "\\alpha", doc: "1 + b", from: 4, to: 5, text: "1 + \\alpha", fields: [10] },
    { label: "\\begin{cases}", doc: "", from: 0, to: 0, text: "\\begin{cases}  & \\text{if }  \\\\  & \\text{otherwise} \\end{cases}", fields: [14, 28, 32] },
  ])("$label", ({ label, doc, from, to, text, fields }) => {
    const v = editor(doc);
    insertTemplate(v, byLabel(label), from, to);
    expect(v.state.doc.toString()).toBe(text);
    const visited = [v.state.selection.main.head];
    for (let i = 1; i < fields.length; i++) {
      nextSnippetField(v);
      visited.push(v.state.selection.main.head);
    }
    expect(visited).toEqual(fields);
  });
});

describe("texCompletion", () => {
  const complete = (doc: string) => texCompletion(new CompletionContext(EditorState.create({ doc }), doc.length, true));

  test("after a backslash and a word, the templates that answer it, not filtered again", () => {
    const result = complete("x + \\integral")!;
    expect(result.from).toBe(4);
    expect(result.filter).toBe(false);
    expect(result.options[0]).toMatchObject({ label: "\\int", detail: "an integral from a to b", type: "function" });
    expect(complete("\\alph")!.options[0]).toMatchObject({ label: "\\alpha", detail: "α", type: "variable" });
  });

  test("a lone backslash offers everything; longer text at most 80; no backslash nothing", () => {
    expect(complete("\\")!.options).toHaveLength(211);
    expect(complete("\\e")!.options.length).toBeLessThanOrEqual(80);
    expect(complete("\\mathbb{R")!.options[0]!.label).toBe("\\mathbb{R}");
    expect(complete("integral")).toBeNull();
    expect(complete("\\zzzz")).toBeNull();
  });
});
