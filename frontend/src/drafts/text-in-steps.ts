// The editor's text as one string, for the preview's reading and the marks.
// Joining a long draft's lines at once held the page for tens of
// milliseconds after every pause in typing, twice: once for the preview and
// once for the marks. A long text is joined a step at a time, and both ask
// for the same editor text get the same string.

import type { Text } from "@codemirror/state";
import { PIECES_FROM } from "../lesson/chunks";
import { pacer } from "../lesson/steps";

/** Lines joined between looks at the clock. */
const LINES_A_LOOK = 512;

const joined = new WeakMap<Text, Promise<string>>();

async function joinInSteps(doc: Text): Promise<string> {
  const pace = pacer();
  const pieces: string[] = [];
  let lines: string[] = [];
  for (const iterator = doc.iterLines(); !iterator.next().done; ) {
    lines.push(iterator.value);
    if (lines.length === LINES_A_LOOK) {
      pieces.push(lines.join("\n"));
      lines = [];
      await pace();
    }
  }
  if (lines.length > 0 || pieces.length === 0) pieces.push(lines.join("\n"));
  return pieces.join("\n");
}

/** The text of `doc`: a short one at once, a long one joined a step at a time; the same promise for the same text. */
export function textOf(doc: Text): Promise<string> {
  let text = joined.get(doc);
  if (text === undefined) {
    text = doc.length < PIECES_FROM ? Promise.resolve(doc.toString()) : joinInSteps(doc);
    joined.set(doc, text);
  }
  return text;
}
