/**
 * Keys typed well inside the view keep the cursor in view without
 * CodeMirror's pending scroll.
 *
 * CodeMirror draws only the part of a long line near the view. While a
 * scroll into view is pending it works that part out from the cursor's place
 * in the line, for every long line in view, even those the cursor is not on:
 * a figure's data lines of many thousand characters were drawn at their far
 * ends and then, once scrolled, at their near parts again, on every key.
 *
 * A key that moves the cursor a step along its line, with the cursor
 * measured well inside the view, is dispatched without that request; once
 * the key is drawn (the page around the editor may have moved with it: the
 * figure above shows or drops an error), the cursor is brought into view as
 * CodeMirror would, to the nearest edge with its margin. Any other
 * transaction (a new line, a jump, a cursor near an edge, or one whose place
 * on the screen is not known since a scroll or a change of layout) keeps
 * CodeMirror's own scrolling.
 *
 * Keys often come faster than frames (quick typing, a busy machine), and
 * the editor measures once a frame: the room measured is kept through the
 * updates that leave the cursor where it is on the screen (marks, a focus
 * change), and a key that goes without the scroll takes from it the widest
 * its step can be, so the next keys before the next measure go without it
 * too while the room lasts.
 */
import type { Text, Transaction } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

/** The margin CodeMirror keeps around the cursor when it scrolls. */
const SCROLL_MARGIN = 5;
/** How far a key may move the cursor along its line. */
const MAX_STEP = 2;
/** The widest a character other than a tab is drawn, in character widths. */
const WIDE = 2;

interface Room {
  /** The document and cursor measured, or reached by the keys since. */
  readonly doc: Text;
  readonly head: number;
  /** Pixels between the cursor and the nearer of the view's left and right edges beyond the margin; none when it is not inside the view up and down. */
  readonly across: number;
}

interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

class CursorRoom {
  room: Room | undefined = undefined;
  /** Set when a key went without CodeMirror's scroll: the cursor is brought into view once it is drawn. */
  follow = false;
  private gone = false;
  private ancestors: { readonly element: Element; readonly scrollsY: boolean }[] | undefined = undefined;
  private readonly moved = () => {
    this.room = undefined;
    this.measure();
  };

  constructor(readonly view: EditorView) {
    // A scroll or resize anywhere moves the cursor on the screen: it is measured again.
    addEventListener("scroll", this.moved, { capture: true, passive: true });
    addEventListener("resize", this.moved, { passive: true });
    this.measure();
  }

  update(update: ViewUpdate) {
    // Marks or a focus change leave the cursor where it was on the screen.
    // Anything else makes the room unknown until it is measured again with
    // the editor's next measure, once the change is drawn; the editor's own
    // updates of its drawn lines and sizes come in a measure, and the room is
    // measured again in the same one.
    const still = !update.docChanged && !update.selectionSet && !update.geometryChanged && !update.viewportChanged;
    if (!still || update.transactions.some((tr) => tr.reconfigured)) this.room = undefined;
    this.measure();
  }

  private measure() {
    this.view.requestMeasure({
      key: this,
      read: (view) => this.read(view),
      write: (read) => {
        if (read === undefined) {
          // The cursor is not drawn (the page moved it far from the view): CodeMirror's own scroll finds it.
          if (this.follow) queueMicrotask(() => this.gone || this.view.dispatch({ effects: EditorView.scrollIntoView(this.view.state.selection.main.head) }));
          this.follow = false;
          return;
        }
        this.room = read.room;
        if (this.follow) {
          this.follow = false;
          this.bringIntoView(read.at, read.view);
        }
      },
    });
  }

  private read(view: EditorView): { room: Room; at: Box; view: Box } | undefined {
    const { head } = view.state.selection.main;
    const at = view.coordsAtPos(head);
    if (at === null) return undefined;
    this.ancestors ??= ancestorsOf(view.scrollDOM);
    // What of the editor is on the screen: its scroller less the gutters, within every ancestor that clips.
    const box = view.scrollDOM.getBoundingClientRect();
    const gutters = view.scrollDOM.querySelector(".cm-gutters")?.getBoundingClientRect();
    const shown: Box = { left: Math.max(box.left, gutters ? gutters.right : box.left, 0), right: Math.min(box.right, innerWidth), top: 0, bottom: innerHeight };
    for (const { element } of this.ancestors) {
      const r = element.getBoundingClientRect();
      shown.left = Math.max(shown.left, r.left);
      shown.right = Math.min(shown.right, r.right);
      shown.top = Math.max(shown.top, r.top);
      shown.bottom = Math.min(shown.bottom, r.bottom);
    }
    // Scrolled to its start, the editor has nothing to show to the left of what it shows.
    const left = view.scrollDOM.scrollLeft === 0 ? Infinity : at.left - shown.left;
    const upright = at.top - SCROLL_MARGIN >= shown.top && at.bottom + SCROLL_MARGIN <= shown.bottom;
    const across = upright ? Math.min(left, shown.right - at.right) - SCROLL_MARGIN : -Infinity;
    return { room: { doc: view.state.doc, head, across }, at, view: shown };
  }

  /** Scrolls the least that shows the cursor with the margin: the editor across, the page (or the window) up and down. */
  private bringIntoView(at: Box, shown: Box) {
    const by = (low: number, high: number, from: number, to: number) =>
      low < from + SCROLL_MARGIN ? low - from - SCROLL_MARGIN : high > to - SCROLL_MARGIN ? high - to + SCROLL_MARGIN : 0;
    const dx = by(at.left, at.right, shown.left, shown.right);
    if (dx !== 0) this.view.scrollDOM.scrollLeft += dx;
    const dy = by(at.top, at.bottom, shown.top, shown.bottom);
    if (dy === 0) return;
    const scroller = this.ancestors?.find((a) => a.scrollsY)?.element;
    if (scroller) scroller.scrollTop += dy;
    else scrollBy(0, dy);
  }

  destroy() {
    this.gone = true;
    removeEventListener("scroll", this.moved, { capture: true });
    removeEventListener("resize", this.moved);
  }
}

/** The editor's ancestors that clip what they hold, nearest first; those that scroll up and down are marked. */
function ancestorsOf(element: Element): { element: Element; scrollsY: boolean }[] {
  const out: { element: Element; scrollsY: boolean }[] = [];
  for (let p = element.parentElement; p && p !== document.body && p !== document.documentElement; p = p.parentElement) {
    const { overflowX, overflowY } = getComputedStyle(p);
    if (overflowX !== "visible" || overflowY !== "visible") out.push({ element: p, scrollsY: /auto|scroll/.test(overflowY) });
  }
  return out;
}

/** The extension that measures the cursor's room after every change. */
export const cursorRoom = ViewPlugin.fromClass(CursorRoom);

/**
 * How far across a transaction may move the cursor if it may go without
 * CodeMirror's scroll, at the widest its characters can be drawn: one
 * cursor, before and after, moved at most a step along the same line, the
 * number of lines unchanged. Undefined for any other transaction.
 */
export function stepWidth(tr: Transaction, room: Room, charWidth: number): number | undefined {
  if (!tr.scrollIntoView) return undefined;
  const before = tr.startState;
  if (before.doc !== room.doc || before.selection.main.head !== room.head) return undefined;
  const after = tr.newSelection;
  if (before.selection.ranges.length !== 1 || after.ranges.length !== 1 || !after.main.empty) return undefined;
  const doc = tr.newDoc;
  if (doc.lines !== before.doc.lines) return undefined;
  const head = after.main.head;
  if (before.doc.lineAt(room.head).number !== doc.lineAt(head).number || Math.abs(head - room.head) > MAX_STEP) return undefined;
  // The characters the cursor passed: typed ones after it, deleted or stepped over ones before it.
  const passed = head > room.head ? doc.sliceString(room.head, head) : before.doc.sliceString(head, room.head);
  // A change beside the cursor that leaves it in place may still widen what is before it.
  let width = passed === "" && tr.docChanged ? WIDE : 0;
  for (const c of passed) width += c === "\t" ? before.tabSize : WIDE;
  return width * charWidth;
}

/** The editor's dispatch: a key that stays in view goes without CodeMirror's scroll (see above), the rest as they are. */
export function dispatchWithRoom(trs: readonly Transaction[], view: EditorView): void {
  const plugin = view.plugin(cursorRoom);
  if (!plugin) {
    view.update(trs);
    return;
  }
  // The room once these transactions are taken, while the keys among them leave it known.
  let room = plugin.room;
  let keys = false;
  for (const tr of trs) {
    const width = room && stepWidth(tr, room, view.defaultCharacterWidth);
    if (room !== undefined && width !== undefined && width <= room.across) {
      // The request is a plain field of the transaction, read when the view takes it.
      (tr as { scrollIntoView: boolean }).scrollIntoView = false;
      plugin.follow = true;
      room = { doc: tr.newDoc, head: tr.newSelection.main.head, across: room.across - width };
      keys = true;
    } else if (tr.docChanged || tr.selection || tr.reconfigured) {
      room = undefined;
    }
  }
  view.update(trs);
  // The update let go of the room the keys changed; they have told where the cursor went.
  if (keys && room !== undefined) plugin.room = room;
}
