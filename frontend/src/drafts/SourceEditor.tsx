// The draft's Markdown source: CodeMirror with label and block completion,
// the lesson check's marks, the save key, and the range an edit panel
// follows.

import { autocompletion, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { type Diagnostic, linter, lintGutter } from "@codemirror/lint";
import { EditorState, type Text } from "@codemirror/state";
import { EditorView, keymap, lineNumbers } from "@codemirror/view";
import { useEffect, useRef } from "react";
import type { LabelRecord } from "../lesson";
import { PIECES_FROM } from "../lesson/chunks";
import { editedRange } from "./edits";
import { markdownHighlighting } from "./markdown-highlight";
import { markdownInSections } from "./markdown-sections";
import { parseInSteps } from "./parse-in-steps";
import { draftCompletions } from "./source-help";

/** How long typing pauses before the marks are worked out again. */
export const LINT_DELAY_MS = 250;

export interface SourceEditorProps {
  readonly initial: string;
  /** The editor's text after each change, as the editor holds it: making it a string at every key took a frame in a long draft. */
  readonly onChange: (text: Text) => void;
  readonly onSave: () => void;
  /** The marks of the editor's text, of which it shows the parts in `visible`. */
  readonly marks: (text: Text, visible: readonly { readonly from: number; readonly to: number }[]) => Promise<Diagnostic[]>;
  /** The labels "@" offers for the editor's text. */
  readonly labels: (text: () => string) => ReadonlyMap<string, LabelRecord>;
  /** The editor, once made. */
  readonly onView: (view: EditorView | null) => void;
}

export function SourceEditor({ initial, onChange, onSave, marks, labels, onView }: SourceEditorProps) {
  const holder = useRef<HTMLDivElement>(null);
  const latest = useRef({ onChange, onSave, marks, labels });
  latest.current = { onChange, onSave, marks, labels };

  useEffect(() => {
    const view = new EditorView({
      parent: holder.current!,
      state: EditorState.create({
        doc: initial,
        extensions: [
          lineNumbers(),
          history(),
          markdownInSections(),
          parseInSteps,
          markdownHighlighting,
          EditorView.lineWrapping,
          editedRange,
          autocompletion({ override: [draftCompletions((text) => latest.current.labels(text))] }),
          linter((v) => latest.current.marks(v.state.doc, v.visibleRanges), {
            delay: LINT_DELAY_MS,
            // A long text's formulas are typeset where they are seen: scrolled, it is marked again.
            needsRefresh: (update) => update.viewportChanged && update.state.doc.length >= PIECES_FROM,
          }),
          lintGutter(),
          keymap.of([
            { key: "Mod-s", preventDefault: true, run: () => (latest.current.onSave(), true) },
            ...completionKeymap,
            ...defaultKeymap,
            ...historyKeymap,
            indentWithTab,
          ]),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) latest.current.onChange(update.state.doc);
          }),
          EditorView.contentAttributes.of({ "aria-label": "The draft's Markdown source", spellcheck: "false" }),
        ],
      }),
    });
    onView(view);
    return () => {
      onView(null);
      view.destroy();
    };
    // The editor is made once per draft; its text changes only through it.
  }, []);

  return <div className="draft-source" ref={holder} />;
}
