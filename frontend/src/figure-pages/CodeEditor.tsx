// The code area of the figure editor: CodeMirror with the figure language's
// completion and, when asked, its error marks.

import { autocompletion, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { linter, lintGutter } from "@codemirror/lint";
import { Compartment, EditorState } from "@codemirror/state";
import { EditorView, keymap, lineNumbers } from "@codemirror/view";
import { useEffect, useRef } from "react";
import { figureCompletions, figureLintSource } from "./editor-sources";

/** How long typing pauses before the marks are worked out again. */
const LINT_DELAY_MS = 250;

export function CodeEditor({ value, onChange, marks }: { value: string; onChange: (text: string) => void; marks: boolean }) {
  const holder = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const lintPart = useRef(new Compartment());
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
          autocompletion({ override: [figureCompletions] }),
          keymap.of([...completionKeymap, ...defaultKeymap, ...historyKeymap, indentWithTab]),
          lintPart.current.of(marks ? [linter(figureLintSource, { delay: LINT_DELAY_MS }), lintGutter()] : []),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) changed.current(update.state.doc.toString());
          }),
          EditorView.contentAttributes.of({ "aria-label": "The figure's code", spellcheck: "false" }),
        ],
      }),
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // The editor is made once; its text and marks follow below.
  }, []);

  useEffect(() => {
    const editor = view.current;
    if (editor && editor.state.doc.toString() !== value) {
      editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: value } });
    }
  }, [value]);

  useEffect(() => {
    view.current?.dispatch({
      effects: lintPart.current.reconfigure(marks ? [linter(figureLintSource, { delay: LINT_DELAY_MS }), lintGutter()] : []),
    });
  }, [marks]);

  return <div className="figure-code" ref={holder} />;
}
