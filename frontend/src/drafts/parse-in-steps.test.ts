// @vitest-environment jsdom
// A long source is parsed to its end in the background, and again after a
// change: the editor on its own parses only some way past what it shows
// (this text is longer than that).

import { markdown } from "@codemirror/lang-markdown";
import { syntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, expect, test } from "vitest";
import { parseInSteps } from "./parse-in-steps";

const LONG = Array.from({ length: 4000 }, (_, i) => `## Part ${i}\n\nSome *words* and \`code\`, part ${i}.\n`).join("\n");
let view: EditorView | undefined;
afterEach(() => view?.destroy());

async function parsedToEnd(editor: EditorView): Promise<boolean> {
  for (let i = 0; i < 500; i++) {
    if (syntaxTree(editor.state).length === editor.state.doc.length) return true;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return false;
}

test("a long source is parsed to its end, and again after a change", async () => {
  view = new EditorView({ parent: document.body, state: EditorState.create({ doc: LONG, extensions: [markdown(), parseInSteps] }) });
  expect(await parsedToEnd(view)).toBe(true);
  // A fence opened at the top turns the whole text into code.
  view.dispatch({ changes: { from: 0, insert: "```\n" } });
  expect(await parsedToEnd(view)).toBe(true);
  expect(syntaxTree(view.state).resolveInner(view.state.doc.length - 5).name).toBe("CodeText");
});
