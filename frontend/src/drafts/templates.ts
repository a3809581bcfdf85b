/**
 * What the draft editor's Insert… list puts in the source, and where: a
 * template ending in a line break goes at the start of the line after the
 * cursor's, set apart by blank lines; any other goes in at the cursor. Only
 * the new characters are inserted, so that Undo takes back exactly them.
 */
import type { EditorState, TransactionSpec } from "@codemirror/state";

export interface DraftTemplate {
  readonly id: string;
  readonly label: string;
  readonly text: string;
}

const FENCE = "```";

export const TEMPLATES: readonly DraftTemplate[] = [
  { id: "section", label: "Section", text: "## A new section {#sec:new}\n" },
  {
    id: "definition",
    label: "Definition",
    text: ":::definition[Name]{#def:new}\nA **term** is a thing this sentence defines.\n:::\n",
  },
  {
    id: "theorem",
    label: "Theorem and proof",
    text: ":::theorem[Name]{#thm:new}\nFor every real number $x$, $x^2 \\ge 0$.\n:::\n\n:::proof\nA square is a product of two numbers of the same sign.\n:::\n",
  },
  { id: "example", label: "Example", text: ":::example{#ex:new}\nAn example.\n:::\n" },
  { id: "equation", label: "Display equation", text: "$$\n\\int_a^b f'(x)\\,dx = f(b) - f(a)\n$$\n" },
  {
    id: "figure",
    label: "Figure",
    text:
      `${FENCE}figure {#fig:new caption="A caption."}\n` +
      "view x -3..3, y -2..2 grid\n" +
      "a = slider(1, -2, 2)\n" +
      "f(x) = a * sin(x)\n" +
      "graph f\n" +
      "px = slider(1, -3, 3) hidden\n" +
      "py = slider(0.5, -2, 2) hidden\n" +
      'P = point(px, py) drag accent label="$P$"\n' +
      `${FENCE}\n`,
  },
  {
    id: "lean",
    label: "Lean block",
    text: `${FENCE}lean\nimport Mathlib.Order.Basic\n\ntheorem example_le (a : ℕ) : a ≤ a := le_refl a\n${FENCE}\n`,
  },
  { id: "python", label: "Python block", text: `${FENCE}python\nimport math\nprint(math.pi)\n${FENCE}\n` },
  { id: "reference", label: "Reference to a label", text: "@thm:new" },
  { id: "link", label: "Link", text: "[text](https://example.org)" },
];

/** Where a template goes in a text with the cursor at `cursor`, and the text it adds there. */
export function templatePlacement(doc: string, cursor: number, template: string): { at: number; insert: string } {
  if (!template.endsWith("\n")) return { at: cursor, insert: template };
  const lineEnd = doc.indexOf("\n", cursor);
  const at = lineEnd < 0 ? doc.length : lineEnd + 1;
  const before = doc.slice(0, at);
  let lead: string;
  if (at === 0 || /(?:^|\n)[ \t]*\n$/.test(before)) lead = "";
  else if (before.endsWith("\n")) lead = "\n";
  else lead = "\n\n";
  const trail = doc.startsWith("\n", at) ? "" : "\n";
  return { at, insert: lead + template + trail };
}

/** The smallest insertion turning `old` into `old` with `insert` at `at`: characters both already share are skipped. */
export function newCharacters(old: string, at: number, insert: string): { from: number; insert: string } {
  const next = old.slice(0, at) + insert + old.slice(at);
  let p = at;
  const limit = Math.min(old.length, next.length);
  while (p < limit && old[p] === next[p]) p++;
  return { from: p, insert: next.slice(p, p + insert.length) };
}

/** The transaction inserting a template at the editor's cursor. */
export function insertTemplate(state: EditorState, template: DraftTemplate): TransactionSpec {
  const doc = state.doc.toString();
  const { at, insert } = templatePlacement(doc, state.selection.main.head, template.text);
  const change = newCharacters(doc, at, insert);
  return {
    changes: change,
    selection: { anchor: change.from + change.insert.length },
    scrollIntoView: true,
    userEvent: "input.insert",
  };
}

/** The transaction putting a whole other text in the editor, as one change. */
export function replaceAll(state: EditorState, text: string): TransactionSpec {
  const old = state.doc.toString();
  let start = 0;
  const limit = Math.min(old.length, text.length);
  while (start < limit && old[start] === text[start]) start++;
  let end = 0;
  while (end < limit - start && old[old.length - 1 - end] === text[text.length - 1 - end]) end++;
  return {
    changes: { from: start, to: old.length - end, insert: text.slice(start, text.length - end) },
    scrollIntoView: true,
    userEvent: "input.replace",
  };
}
