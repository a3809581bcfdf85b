// Reading a finished answer off the page's thread. Where there are no
// workers (a test in Node), or the worker fails, the answer is read in place:
// it is always read, and read exactly as the lesson view would read it.

import type { LabelRecord, LessonDoc } from "../lesson";
import { parseLesson } from "../lesson";

let worker: Worker | null = null;
let lastId = 0;
const waiting = new Map<number, { text: string; extraLabels?: ReadonlyMap<string, LabelRecord>; done: (doc: LessonDoc) => void }>();

const inPlace = (text: string, extraLabels?: ReadonlyMap<string, LabelRecord>) => parseLesson(text, { extraLabels });

function readWorker(): Worker {
  if (worker) return worker;
  const made = new Worker(new URL("./read-worker.ts", import.meta.url), { type: "module" });
  made.onmessage = ({ data }: MessageEvent<{ id: number; doc: LessonDoc | null }>) => {
    const ask = waiting.get(data.id);
    waiting.delete(data.id);
    ask?.done(data.doc ?? inPlace(ask.text, ask.extraLabels));
  };
  made.onerror = () => {
    made.terminate();
    worker = null;
    for (const [, ask] of waiting) ask.done(inPlace(ask.text, ask.extraLabels));
    waiting.clear();
  };
  worker = made;
  return made;
}

/** `text` read as a lesson with `extraLabels`, as `LessonView` reads it. */
export function readAnswer(text: string, extraLabels?: ReadonlyMap<string, LabelRecord>): Promise<LessonDoc> {
  if (typeof Worker === "undefined") return Promise.resolve().then(() => inPlace(text, extraLabels));
  return new Promise((done) => {
    const id = ++lastId;
    waiting.set(id, { text, extraLabels, done });
    try {
      readWorker().postMessage({ id, text, extraLabels });
    } catch {
      waiting.delete(id);
      done(inPlace(text, extraLabels));
    }
  });
}
