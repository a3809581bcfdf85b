// The source editor's Markdown parsed to the end of the text a step at a
// time. The editor parses a text only a little past what it shows, and a
// change past the parsed part (a key typed after a jump down a long draft)
// parsed on up to it inside the key's own change, twenty milliseconds at
// every key until the editor's background parsing caught up. Parsed in
// sections, a whole text costs a change no more than a part of it does. The
// steps wait while the user types.

import { ensureSyntaxTree, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { type EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { nextTask, STEP_MS } from "../lesson/steps";

/** How long typing pauses before the parsing goes on: its steps held keys typed meanwhile. */
export const QUIET_MS = 500;

export const parseInSteps = ViewPlugin.fromClass(
  class {
    private running = false;
    private live = true;
    private changed = -Infinity;

    constructor(private readonly view: EditorView) {
      this.start();
    }

    update(update: ViewUpdate) {
      if (!update.docChanged) return;
      this.changed = performance.now();
      this.start();
    }

    destroy() {
      this.live = false;
    }

    private start() {
      if (this.running) return;
      this.running = true;
      void this.run();
    }

    private async run() {
      for (;;) {
        const quiet = this.changed + QUIET_MS - performance.now();
        await (quiet > 0 ? new Promise((resolve) => setTimeout(resolve, quiet)) : nextTask());
        if (!this.live) break;
        if (performance.now() - this.changed < QUIET_MS) continue;
        const { state } = this.view;
        if (syntaxTreeAvailable(state, state.doc.length)) {
          // The editor is given the whole tree once it is there.
          if (syntaxTree(state).length < state.doc.length) this.view.dispatch({});
          break;
        }
        ensureSyntaxTree(state, state.doc.length, STEP_MS);
      }
      this.running = false;
    }
  },
);
