// The code editor draws a line of fewer than 4,000 characters whole, however
// little of it is on screen. A scenario's data lines run to thousands of
// characters each, so a scenario's code put tens of thousands of characters
// into the editor's page of which a hundred or so columns are seen; every key
// then had the browser lay out, paint and sync the selection over all of
// them. This draws such a line up to a margin past the screen's right edge
// and past the selection, and stands in for the rest of it with empty space
// of the same width, drawn further as the editor scrolls sideways.

import { type EditorState, type Range, StateEffect } from "@codemirror/state";
import { Decoration, type DecorationSet, type EditorView, type PluginValue, ViewPlugin, type ViewUpdate, WidgetType } from "@codemirror/view";

/** Columns drawn past the last one on screen, and on either side of a selection's ends. */
export const SIDE_MARGIN = 240;
/** A stretch shorter than this is drawn: standing in for it would save little. */
export const LEAST_GAP = 120;
/**
 * From this length on the editor leaves out the far parts of a line itself
 * (with a width it estimates); such lines are left to it.
 */
const EDITOR_GAP_LENGTH = 4000;

/**
 * Only text whose width is its length times the character width is left out:
 * printable ASCII in the editor's monospace font. A tab or any other character
 * has a width of its own, and the line is drawn as it is.
 */
const EVEN_WIDTH = /^[ -~]*$/;

/**
 * Where the undrawn end of a line begins (a column), or -1 when it is drawn
 * to its end: past the columns up to `lastColumn` and a margin beyond every
 * selection end on the line, when what is left is long enough and of even
 * width. Only a line's end is left out, so everything drawn stands where the
 * whole line would put it, to the pixel.
 */
export function undrawnFrom(text: string, lastColumn: number, ends: readonly number[]): number {
  let from = lastColumn;
  for (const end of ends) if (end >= 0 && end <= text.length) from = Math.max(from, end + SIDE_MARGIN);
  from = Math.max(0, from);
  return text.length - from >= LEAST_GAP && EVEN_WIDTH.test(text.slice(from)) ? from : -1;
}

class Spacer extends WidgetType {
  constructor(readonly width: number) {
    super();
  }
  eq(other: Spacer): boolean {
    return other.width === this.width;
  }
  toDOM(): HTMLElement {
    const span = document.createElement("span");
    span.className = "cm-figure-gap";
    span.style.display = "inline-block";
    span.style.width = `${this.width}px`;
    return span;
  }
}

const windowMoved = StateEffect.define<{ lastColumn: number; charWidth: number }>();

function gapDecorations(state: EditorState, view: EditorView, lastColumn: number, charWidth: number): DecorationSet {
  const ends = state.selection.ranges.flatMap((r) => (r.empty ? [r.head] : [r.anchor, r.head]));
  const marks: Range<Decoration>[] = [];
  // The visible ranges can split a line the editor leaves partly undrawn itself.
  let next = 0;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = Math.max(from, next); pos <= to; ) {
      const line = state.doc.lineAt(pos);
      if (line.length >= LEAST_GAP && line.length < EDITOR_GAP_LENGTH) {
        const gap = undrawnFrom(line.text, lastColumn, ends.map((end) => end - line.from));
        if (gap >= 0) marks.push(Decoration.replace({ widget: new Spacer((line.length - gap) * charWidth) }).range(line.from + gap, line.to));
      }
      pos = next = line.to + 1;
    }
  }
  return Decoration.set(marks);
}

/**
 * The character width read from the longest stretch of even-width text
 * drawn, closer than the editor's own estimate from short lines: a spacer's
 * width is then within a fraction of a pixel of the text it stands for.
 * Undefined while no stretch long enough is drawn.
 */
function drawnCharWidth(view: EditorView): number | undefined {
  let longest: Text | undefined;
  for (const line of view.contentDOM.querySelectorAll(".cm-line")) {
    for (const node of line.childNodes) {
      if (node instanceof Text && node.length > (longest?.length ?? LEAST_GAP) && EVEN_WIDTH.test(node.data)) longest = node;
    }
  }
  if (longest === undefined) return undefined;
  const range = document.createRange();
  range.selectNodeContents(longest);
  const width = range.getBoundingClientRect().width;
  return width > 0 ? width / longest.length : undefined;
}

/** A character width read from the text drawn, and the editor's own measures of its font when it was read. */
interface DrawnWidth {
  readonly width: number;
  readonly estimate: number;
  readonly lineHeight: number;
}

interface Seen {
  readonly lastColumn: number;
  readonly charWidth: number;
}

class LongLines implements PluginValue {
  decorations: DecorationSet = Decoration.none;
  /** The last column drawn on every line, once the editor has been measured. */
  private lastColumn = -1;
  private charWidth = 0;
  /**
   * The width read from the text, kept while the editor's own measures of
   * its font stay: they change with the font and its size, and the width
   * then is read again. Reading it looks through every line drawn, which
   * each key typed would otherwise do.
   */
  private drawnWidth: DrawnWidth | undefined;
  private charWidthOf(view: EditorView): number {
    const [estimate, lineHeight] = [view.defaultCharacterWidth, view.defaultLineHeight];
    const known = this.drawnWidth;
    if (known !== undefined && known.estimate === estimate && known.lineHeight === lineHeight) return known.width;
    const width = drawnCharWidth(view);
    this.drawnWidth = width === undefined ? undefined : { width, estimate, lineHeight };
    return width ?? estimate;
  }
  readonly measure = {
    key: this,
    read: (view: EditorView): Seen => {
      const scroller = view.scrollDOM;
      const charWidth = this.charWidthOf(view);
      const left = view.contentDOM.getBoundingClientRect().left - scroller.getBoundingClientRect().left + scroller.scrollLeft;
      return { lastColumn: Math.max(0, Math.ceil((scroller.scrollLeft + scroller.clientWidth - left) / charWidth)), charWidth };
    },
    write: (seen: Seen, view: EditorView) => {
      // What is drawn follows once the screen's edge comes within half a
      // margin of it, or has moved back by more than two margins.
      const slack = this.lastColumn - seen.lastColumn;
      if (this.lastColumn >= 0 && slack >= SIDE_MARGIN / 2 && slack <= 2 * SIDE_MARGIN && Math.abs(seen.charWidth - this.charWidth) < 1e-4) return;
      const moved = { lastColumn: seen.lastColumn + SIDE_MARGIN, charWidth: seen.charWidth };
      // The editor takes no transaction while it draws.
      queueMicrotask(() => {
        if (view.dom.isConnected) view.dispatch({ effects: windowMoved.of(moved) });
      });
    },
  };

  constructor(readonly view: EditorView) {
    view.requestMeasure(this.measure);
  }

  update(update: ViewUpdate) {
    let moved = false;
    for (const tr of update.transactions) {
      for (const effect of tr.effects) {
        if (effect.is(windowMoved)) {
          ({ lastColumn: this.lastColumn, charWidth: this.charWidth } = effect.value);
          moved = true;
        }
      }
    }
    if (update.geometryChanged) update.view.requestMeasure(this.measure);
    if (this.lastColumn >= 0 && (moved || update.docChanged || update.selectionSet || update.viewportChanged)) {
      this.decorations = gapDecorations(update.state, update.view, this.lastColumn, this.charWidth);
    }
  }
}

export const longLines = ViewPlugin.fromClass(LongLines, {
  decorations: (plugin) => plugin.decorations,
  eventHandlers: {
    scroll(this: LongLines) {
      this.view.requestMeasure(this.measure);
    },
  },
});
