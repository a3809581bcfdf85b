// A long lesson read and drawn a step at a time. Reading megabytes of
// Markdown, numbering it and drawing it took the page for minutes in one
// task; here the text is read between the page's other work, the last whole
// reading stays drawn until the new one is ready, and the view draws its
// blocks a step at a time, from the top.

import { startTransition, useEffect, useMemo, useRef, useState } from "react";
import type { LessonDoc } from "..";
import { PIECES_FROM } from "../chunks";
import { parseLesson, parseLessonInSteps } from "../parse";
import { nextTask, STEP_MS } from "../steps";
import { compareLabelsInSteps } from "./reuse";

export interface SteppedReading {
  /** The text last read whole, and its reading; nothing before the first. */
  readonly source: string | null;
  readonly doc: LessonDoc | null;
}

/**
 * The reading of `source`: a short text read at once, a long one in steps,
 * keeping the last reading meanwhile. `source` tells which text it is.
 */
export function useLessonInSteps(source: string): SteppedReading {
  const short = source.length < PIECES_FROM;
  const now = useMemo(() => (short ? { source, doc: parseLesson(source) } : null), [short, source]);
  const [read, setRead] = useState<SteppedReading>({ source: null, doc: null });
  useEffect(() => {
    if (short || read.source === source) return;
    let stopped = false;
    const last = read.doc;
    void parseLessonInSteps(source, () => stopped).then(async (doc) => {
      if (doc === undefined || stopped) return;
      // Drawn after the last reading, the new one keeps the blocks that draw the same when the labels do.
      if (last !== null) await compareLabelsInSteps(last.labels, doc.labels, () => stopped);
      if (!stopped) startTransition(() => setRead({ source, doc }));
    });
    return () => {
      stopped = true;
    };
  }, [short, source, read.source]);
  return now ?? read;
}

/** Blocks drawn in the first step. */
export const FIRST_STEP = 8;

/**
 * How many of `total` blocks to draw: a few at first, then more a step at a
 * time, each step sized so that drawing it takes about `STEP_MS`. Blocks
 * drawn stay drawn when the reading changes; a shorter reading draws less.
 */
export function useBlocksInSteps(total: number, on: boolean): number {
  const [drawn, setDrawn] = useState(FIRST_STEP);
  const step = useRef({ size: FIRST_STEP, asked: 0 });
  useEffect(() => {
    if (!on || drawn >= total) return;
    const pace = step.current;
    if (pace.asked > 0) {
      const cost = performance.now() - pace.asked;
      pace.size = nextStepSize(pace.size, cost);
    }
    let live = true;
    void nextTask().then(() => {
      if (!live) return;
      pace.asked = performance.now();
      setDrawn((now) => Math.min(total, now + pace.size));
    });
    return () => {
      live = false;
    };
  }, [on, drawn, total]);
  return on ? Math.min(drawn, total) : total;
}

/** The next step's size from the last's and what drawing it cost: doubled when cheap, halved when dear. */
export function nextStepSize(size: number, costMs: number): number {
  if (costMs < STEP_MS / 2) return Math.min(size * 2, 4096);
  if (costMs > STEP_MS * 2) return Math.max(1, Math.floor(size / 2));
  return size;
}
