// The code area of the figure editor: CodeMirror with the figure language's
// completion and, when asked, its error marks.

import { autocompletion, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { linter, lintGutter } from "@codemirror/lint";
import { Annotation, Compartment, EditorState, Transaction } from "@codemirror/state";
import { EditorView, keymap, lineNumbers } from "@codemirror/view";
import { useEffect, useRef } from "react";
import { figureCompletions, figureLintSource } from "./editor-sources";
import { longLines } from "./long-lines";

/** How long typing pauses before the marks are worked out again. */
const LINT_DELAY_MS = 250;

/** How near the edge of what is on screen the cursor may come before the editor scrolls it into view. */
const CURSOR_MARGIN_PX = 5;

/**
 * A key typed or erased usually leaves the cursor on screen, and asking the
 * editor to scroll to it then does nothing but cost: while a scroll is
 * pending the editor draws the visible part of every very long line (a
 * scenario's data, thousands of characters) around the cursor's place in the
 * text, and once it has scrolled around the view again, so each key draws
 * those lines twice more. Such a key makes no scroll request; once the
 * editor is drawn, the cursor is scrolled into view if it is not well inside
 * what is on screen, as the request would have done.
 */
const scrollChecked = Annotation.define<true>();

function typedKey(tr: Transaction): boolean {
  const event = tr.annotation(Transaction.userEvent);
  return event === "input.type" || event === "delete.backward" || event === "delete.forward";
}

const scrollAfterDrawing = EditorState.transactionFilter.of((tr) =>
  tr.scrollIntoView && tr.docChanged && typedKey(tr)
    ? {
        changes: tr.changes,
        selection: tr.selection,
        effects: tr.effects,
        annotations: [Transaction.userEvent.of(tr.annotation(Transaction.userEvent)!), scrollChecked.of(true)],
      }
    : tr,
);

interface Box {
  readonly top: number;
  readonly left: number;
  readonly bottom: number;
  readonly right: number;
}

/**
 * Whether `at` lies at least `margin` inside `clip` on every side. Scroll
 * positions go by whole device pixels: a cursor short of the margin by less
 * than half of one would be scrolled by nothing, and counts as inside, or
 * every key typed there would ask for that scroll again.
 */
export function wellInside(at: Box, clip: Box, margin: number, pixelRatio: number): boolean {
  const m = margin - 0.5 / (pixelRatio > 0 ? pixelRatio : 1);
  return at.top - m >= clip.top && at.bottom + m <= clip.bottom && at.left - m >= clip.left && at.right + m <= clip.right;
}

/** Whether the cursor is drawn well inside the window and every element around the editor that clips it. */
function cursorOnScreen(view: EditorView): boolean {
  const at = view.coordsAtPos(view.state.selection.main.head);
  if (at === null) return false;
  let [top, left, bottom, right] = [0, 0, window.innerHeight, window.innerWidth];
  for (let e: HTMLElement | null = view.scrollDOM; e !== null; e = e.parentElement) {
    const style = getComputedStyle(e);
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const box = e.getBoundingClientRect();
    top = Math.max(top, box.top + e.clientTop);
    left = Math.max(left, box.left + e.clientLeft);
    bottom = Math.min(bottom, box.top + e.clientTop + e.clientHeight);
    right = Math.min(right, box.left + e.clientLeft + e.clientWidth);
  }
  return wellInside(at, { top, left, bottom, right }, CURSOR_MARGIN_PX, window.devicePixelRatio);
}

const cursorCheck = {
  key: "figure-cursor-check",
  read: cursorOnScreen,
  write(shown: boolean, view: EditorView) {
    // The editor takes no new transaction while it draws: the scroll follows at once after.
    if (!shown) {
      queueMicrotask(() => {
        if (!view.dom.isConnected) return;
        const head = view.state.selection.main.head;
        view.dispatch({ effects: EditorView.scrollIntoView(head, { y: "nearest", x: "nearest", yMargin: CURSOR_MARGIN_PX, xMargin: CURSOR_MARGIN_PX }) });
      });
    }
  },
};

export function CodeEditor({ value, onChange, marks }: { value: string; onChange: (text: string) => void; marks: boolean }) {
  const holder = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const lintPart = useRef(new Compartment());
  const changed = useRef(onChange);
  changed.current = onChange;
  // The text the editor last gave out or was given: a long text is not read
  // out of the editor again to learn that the value handed back is its own.
  const held = useRef(value);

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
          scrollAfterDrawing,
          longLines,
          EditorView.updateListener.of((update) => {
            if (update.transactions.some((tr) => tr.annotation(scrollChecked))) update.view.requestMeasure(cursorCheck);
            if (update.docChanged) {
              held.current = update.state.doc.toString();
              changed.current(held.current);
            }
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
    if (editor && value !== held.current) {
      held.current = value;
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
