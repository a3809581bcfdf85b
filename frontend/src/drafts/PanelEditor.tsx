// A small code editor for the edit panels: CodeMirror with Undo, Python's
// language when the code is Python, and a completion source when given one
// (TeX's, for formulas).

import { autocompletion, completionKeymap, type CompletionSource } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { python } from "@codemirror/lang-python";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap, lineNumbers } from "@codemirror/view";
import { useEffect, useRef } from "react";

export interface PanelEditorProps {
  readonly value: string;
  readonly onChange: (text: string) => void;
  readonly lang: string;
  readonly label: string;
  readonly completion?: CompletionSource;
}

export function PanelEditor({ value, onChange, lang, label, completion }: PanelEditorProps) {
  const holder = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const changed = useRef(onChange);
  changed.current = onChange;

  useEffect(() => {
    const editor = new EditorView({
      parent: holder.current!,
      state: EditorState.create({
        doc: value,
        extensions: [
          lineNumbers(),
          history(),
          EditorView.lineWrapping,
          completion ? autocompletion({ override: [completion] }) : [],
          keymap.of([...(completion ? completionKeymap : []), ...defaultKeymap, ...historyKeymap, indentWithTab]),
          lang === "python" ? python() : [],
          EditorView.updateListener.of((update) => {
            if (update.docChanged) changed.current(update.state.doc.toString());
          }),
          EditorView.contentAttributes.of({ "aria-label": label, spellcheck: "false" }),
        ],
      }),
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // Made once; a value set from outside (the Lean linker) follows below.
  }, []);

  useEffect(() => {
    const editor = view.current;
    if (editor && editor.state.doc.toString() !== value) {
      editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: value } });
    }
  }, [value]);

  return <div className="edit-panel-editor" ref={holder} />;
}
