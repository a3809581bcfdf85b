// TeX completion for every TeX editor of the page, and putting a template in
// at the selection.

import { type Completion, type CompletionContext, type CompletionResult, snippet } from "@codemirror/autocomplete";
import type { EditorView } from "@codemirror/view";
import { formulaName, renderTex } from "../tex";
import { searchTemplates } from "./search";
import { capitalised, COMPLETION_TYPES, type TexTemplate, withBoxes } from "./templates";

/**
 * A template in CodeMirror's snippet form: each "#" an empty field. Plain
 * braces are left alone (only "${" opens a field), and TeX's escaped braces
 * "\{" "\}" get the extra backslash the snippet reader takes off; escaping
 * every brace would shift the fields after them.
 */
export function snippetText(tex: string): string {
  return tex.replace(/\\([{}])/g, "\\\\$1").replaceAll("#", "${}");
}

/** Replaces from…to with the entry: fields to Tab through when it has any, else the cursor after it. The editor keeps the focus. */
export function insertTemplate(editor: EditorView, entry: TexTemplate, from: number, to: number): void {
  if (entry.template.includes("#")) {
    snippet(snippetText(entry.template))(editor, null as unknown as Completion, from, to);
  } else {
    editor.dispatch({
      changes: { from, to, insert: entry.template },
      selection: { anchor: from + entry.template.length },
      scrollIntoView: true,
      userEvent: "input.complete",
    });
  }
  editor.focus();
}

/** The information panel of an option: glyph and look, words, the template with □ fields. */
function info(entry: TexTemplate): () => Promise<Node> {
  return async () => {
    const box = document.createElement("div");
    box.className = "tex-completion-info";
    const look = document.createElement("div");
    look.className = "tex-completion-look";
    if (entry.glyph) {
      const glyph = document.createElement("span");
      glyph.className = "tex-completion-glyph";
      glyph.textContent = entry.glyph;
      look.append(glyph);
    }
    const drawn = await renderTex(entry.look, false);
    if (drawn.ok) {
      const svg = document.createElement("span");
      for (const [name, value] of Object.entries(formulaName(entry.look, drawn.svg))) svg.setAttribute(name, value);
      svg.innerHTML = drawn.svg;
      look.append(svg);
    }
    const words = document.createElement("p");
    words.textContent = `${capitalised(entry.words)}.`;
    const code = document.createElement("code");
    code.textContent = withBoxes(entry.template);
    box.append(look, words, code);
    if (entry.template.includes("#")) {
      const tab = document.createElement("p");
      tab.textContent = "Tab moves between the □ fields.";
      box.append(tab);
    }
    return box;
  };
}

/** The completion source for TeX editors: after "\" and letters (and maybe "{" and letters), the templates that answer them. */
export function texCompletion(context: CompletionContext): CompletionResult | null {
  const typed = context.matchBefore(/\\[A-Za-z]*(?:\{[A-Za-z]*)?$/);
  if (!typed) return null;
  const found = searchTemplates(typed.text, typed.text.length > 1 ? 80 : Infinity);
  if (found.length === 0) return null;
  return {
    from: typed.from,
    filter: false,
    options: found.map((entry) => ({
      label: entry.label,
      detail: entry.glyph ?? entry.words,
      type: COMPLETION_TYPES[entry.group],
      info: info(entry),
      apply: (view, _completion, from, to) => insertTemplate(view, entry, from, to),
    })),
  };
}
