// @vitest-environment jsdom
// A long source is parsed to its end in the background, and again after a
// change: the editor on its own parses only some way past what it shows
// (this text is longer than that).

import { markdown } from "@codemirror/lang-markdown";
import { ensureSyntaxTree, Language, LanguageSupport, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import type { MarkdownParser } from "@lezer/markdown";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { Tree } from "@lezer/common";
import { afterEach, expect, test } from "vitest";
import { markdownInSections, parseInSections } from "./markdown-sections";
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

test("after a jump to the end, the text shown is parsed first, the text above once it is scrolled near or the whole is asked for", async () => {
  // The editor measures the text it scrolls to; jsdom lays nothing out.
  Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect ??= () => new DOMRect();
  view = new EditorView({ parent: document.body, state: EditorState.create({ doc: LONG, extensions: [markdownInSections()] }) });
  const end = view.state.doc.length;
  view.dispatch({ selection: { anchor: end }, scrollIntoView: true });
  expect(view.viewport.from).toBeGreaterThan(end / 2);
  // Each key parses on for a while: a few keys reach what is shown (more
  // where the machine is busy, since each key's share is a stretch of time).
  for (let key = 0; key < 200 && syntaxTree(view.state).length < view.state.doc.length; key++) view.dispatch({ changes: { from: view.state.doc.length, insert: "*" } });
  view.dispatch({ changes: { from: view.state.doc.length, insert: "a *word*" } });
  const text = view.state.doc.toString();
  expect(syntaxTree(view.state).resolveInner(text.length - 3).name).toBe("Emphasis");
  expect(syntaxTree(view.state).resolveInner(0, 1).name).toBe("Document");

  view.dispatch({ selection: { anchor: 0 }, scrollIntoView: true });
  for (let i = 0; i < 500 && syntaxTree(view.state).resolveInner(0, 1).name === "Document"; i++) await new Promise((resolve) => setTimeout(resolve, 10));
  expect(syntaxTree(view.state).resolveInner(0, 1).name).toBe("HeaderMark");

  const whole = ensureSyntaxTree(view.state, text.length, 5000)!;
  const names = (tree: Tree) => {
    const out: string[] = [];
    tree.iterate({ enter: (node) => void out.push(`${node.name} ${node.from}-${node.to}`) });
    return out;
  };
  expect(names(whole)).toEqual(names(markdown().language.parser.parse(text)));
});

test("the background parse keeps what each step parsed: a change meanwhile parses again only its own section", async () => {
  const { language, support } = markdown();
  const inner = language.parser as MarkdownParser;
  let sectionsParsed = 0;
  const counting = Object.create(inner, {
    startParse: { value: (...args: Parameters<MarkdownParser["startParse"]>) => (sectionsParsed++, inner.startParse(...args)) },
  }) as MarkdownParser;
  const sectioned = new LanguageSupport(new Language(language.data, parseInSections(counting), [], language.name), support);
  const long = Array.from({ length: 12 }, () => LONG).join("\n");
  view = new EditorView({ parent: document.body, state: EditorState.create({ doc: long, extensions: [sectioned, parseInSteps] }) });
  const part = Math.floor(long.length / 4);
  for (let i = 0; i < 2000 && !syntaxTreeAvailable(view.state, part); i++) await new Promise((resolve) => setTimeout(resolve, 0));
  expect(syntaxTreeAvailable(view.state, part)).toBe(true);
  expect(syntaxTreeAvailable(view.state, long.length)).toBe(false);
  sectionsParsed = 0;
  view.dispatch({ changes: { from: 0, insert: "A " } });
  expect(sectionsParsed).toBeLessThanOrEqual(2);
});
