/**
 * The figure editor's completion source and lint source, over the pure
 * entries, context and findings.
 */
import { type Completion, type CompletionContext, type CompletionResult, snippet } from "@codemirror/autocomplete";
import type { Diagnostic } from "@codemirror/lint";
import type { EditorView } from "@codemirror/view";
import { type CompletionKind, completionContext, insertedTemplate, namesAbove, rankCompletions } from "./completion";
import { figureLint, lineMarks } from "./lint";

const ICONS: Readonly<Record<CompletionKind, string>> = {
  statement: "keyword",
  mark: "function",
  function: "method",
  dataset: "class",
  style: "property",
  colour: "enum",
  constant: "constant",
  name: "variable",
};

/** Options for the word before the cursor, ranked for its place; the editor does not filter them again. */
export function figureCompletions(context: CompletionContext): CompletionResult | null {
  const word = context.matchBefore(/[A-Za-z_][\w]*/);
  if (word === null && !context.explicit) return null;
  const line = context.state.doc.lineAt(context.pos);
  const from = word?.from ?? context.pos;
  const place = completionContext(line.text.slice(0, from - line.from));
  if (place === null) return null;
  const names = namesAbove(context.state.doc.toString(), line.number - 1);
  const options: Completion[] = rankCompletions(word?.text ?? "", place, names).map((entry) => ({
    label: entry.label,
    detail: entry.kind,
    info: entry.words,
    type: ICONS[entry.kind],
    apply: snippet(insertedTemplate(entry, place)),
  }));
  return { from, options, filter: false };
}

/** The error marks of the editor's text. */
export function figureLintSource(view: EditorView): Diagnostic[] {
  const text = view.state.doc.toString();
  return lineMarks(text, figureLint(text));
}
