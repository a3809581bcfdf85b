// The source editor's Markdown parsed to the end of the text a step at a
// time. The editor parses a text only a little past what it shows, and a
// change past the parsed part (a key typed after a jump down a long draft)
// parsed on up to it inside the key's own change, twenty milliseconds at
// every key until the editor's background parsing caught up. Parsed in
// sections, a whole text costs a change no more than a part of it does. The
// steps wait while the user types. Each step parses a stretch it can finish:
// a parse left half done was dropped by the next change, whose own parse
// then went over the same text again, inside the key.

import { ensureSyntaxTree, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { type EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { nextTask, STEP_MS } from "../lesson/steps";

/** How long typing pauses before the parsing goes on: its steps held keys typed meanwhile. */
export const QUIET_MS = 500;

/** The first stretch of text a step parses; it doubles while steps finish early, and halves when one does not finish. */
const FIRST_STRETCH = 64 * 1024;
const LEAST_STRETCH = 8 * 1024;

export const parseInSteps = ViewPlugin.fromClass(
  class {
    private running = false;
    private live = true;
    private changed = -Infinity;
    /** How far the steps have parsed the text, where the stretch they parse ends, and how long the next is. */
    private reached = 0;
    private target = 0;
    private stretch = FIRST_STRETCH;

    constructor(private readonly view: EditorView) {
      this.start();
    }

    update(update: ViewUpdate) {
      if (!update.docChanged) return;
      this.changed = performance.now();
      // The text before the change is still parsed; the steps soon find so.
      this.reached = 0;
      this.target = 0;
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
        if (this.target <= this.reached) this.target = Math.min(state.doc.length, this.reached + this.stretch);
        const started = performance.now();
        if (ensureSyntaxTree(state, this.target, STEP_MS) === null) {
          this.stretch = Math.max(LEAST_STRETCH, this.stretch / 2);
        } else {
          this.reached = this.target;
          if (performance.now() - started < STEP_MS / 2) this.stretch *= 2;
        }
      }
      this.running = false;
    }
  },
);
