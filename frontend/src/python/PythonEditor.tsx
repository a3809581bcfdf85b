// The Python panel's editor: CodeMirror with Python's mode, its own undo
// history (so a script put in from outside can be undone), and Run on the
// command key with Enter.

import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { python } from "@codemirror/lang-python";
import { bracketMatching, defaultHighlightStyle, indentOnInput, syntaxHighlighting } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap, lineNumbers } from "@codemirror/view";
import { type Ref, useEffect, useImperativeHandle, useRef } from "react";

export interface EditorHandle {
  /** Replaces the whole text as one undoable change. */
  setText(text: string): void;
  getText(): string;
  /** Selects a line (from 1) and brings it into view. */
  selectLine(line: number): void;
}

export interface PythonEditorProps {
  readonly initial: string;
  readonly onChange: (text: string) => void;
  readonly onRun: () => void;
  readonly ref?: Ref<EditorHandle>;
}

export function PythonEditor({ initial, onChange, onRun, ref }: PythonEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef({ onChange, onRun });
  latest.current = { onChange, onRun };

  useEffect(() => {
    const editor = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: initial,
        extensions: [
          lineNumbers(),
          history(),
          indentOnInput(),
          bracketMatching(),
          syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
          python(),
          keymap.of([
            {
              key: "Mod-Enter",
              run: () => {
                latest.current.onRun();
                return true;
              },
            },
            ...defaultKeymap,
            ...historyKeymap,
          ]),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) latest.current.onChange(update.state.doc.toString());
          }),
          EditorView.contentAttributes.of({ "aria-label": "Python script" }),
        ],
      }),
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // The editor is made once; later texts come through the handle.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useImperativeHandle(
    ref,
    () => ({
      setText(text) {
        const editor = view.current;
        if (!editor) return;
        editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: text } });
      },
      getText() {
        return view.current?.state.doc.toString() ?? initial;
      },
      selectLine(n) {
        const editor = view.current;
        if (!editor || n < 1 || n > editor.state.doc.lines) return;
        const line = editor.state.doc.line(n);
        editor.dispatch({ selection: { anchor: line.from, head: line.to }, scrollIntoView: true });
        editor.focus();
      },
    }),
    [initial],
  );

  return <div className="py-editor" ref={host} />;
}
