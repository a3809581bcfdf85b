// A long text drawn only where it is seen. Blocks off screen are boxes of
// about their height, a run of them one box, so that a text of thousands of
// blocks is a few hundred boxes; a run's box scrolled near the pane's
// visible part becomes a box a block, and a block's box scrolled near is
// drawn, and stays drawn. Where the page cannot tell what is on screen
// (no IntersectionObserver), every block is drawn.

import type { Nodes } from "mdast";
import { memo, type RefObject, useEffect, useState } from "react";
import { nextTask } from "../steps";
import { FIRST_STEP, nextStepSize } from "./in-steps";

/** How far beyond the visible part blocks are drawn ahead of the scrolling. */
const AHEAD = "800px 0px";

/** About the height a block will take, from its lines and length: what the box of a block not drawn yet takes. */
export function estimatedHeight(node: Nodes): number {
  const position = node.position;
  if (position?.start.offset === undefined || position.end.offset === undefined) return 24;
  const lines = position.end.line - position.start.line + 1;
  const length = position.end.offset - position.start.offset;
  if (node.type === "code" && node.lang === "figure") return 360;
  if (node.type === "code") return 24 + lines * 20;
  if (node.type === "math") return 24 + lines * 24;
  if (node.type === "heading") return 48;
  return 16 + Math.max(lines, Math.ceil(length / 90)) * 24;
}

/** The nearest ancestor that scrolls, or none when the window does. */
function scroller(from: Element | null): Element | null {
  for (let at = from?.parentElement ?? null; at !== null; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === "auto" || overflowY === "scroll") return at;
  }
  return null;
}

/** Blocks in a run that is one box until it comes near. */
export const RUN_OF = 64;

export interface NearBlocks {
  /** The indexes of the blocks drawn; none means all. */
  readonly drawn: ReadonlySet<number> | null;
  /** The runs of `RUN_OF` blocks that are a box a block: the first is run 0. */
  readonly opened: ReadonlySet<number>;
  readonly watch: IntersectionObserver | null;
}

const ALL: NearBlocks = { drawn: null, opened: new Set(), watch: null };
const NONE_YET: NearBlocks = { drawn: new Set(), opened: new Set(), watch: null };

/**
 * The blocks of the view in `article` that have come near its visible part,
 * when `on`; the view's boxes of blocks not drawn are given to `watch`.
 */
export function useNearBlocks(on: boolean, article: RefObject<HTMLElement | null>): NearBlocks {
  const can = on && typeof IntersectionObserver === "function";
  const [near, setNear] = useState<NearBlocks>(NONE_YET);
  useEffect(() => {
    if (!can) return;
    let drawn: ReadonlySet<number> = new Set();
    let opened: ReadonlySet<number> = new Set();
    // Blocks come near many at a time (a jump down the scroll bar brings a
    // screenful): they are drawn from the top a step at a time, each step
    // sized so that drawing it takes about `STEP_MS`.
    let waiting: number[] = [];
    let size = FIRST_STEP;
    let drawing = false;
    let live = true;
    const draw = async () => {
      drawing = true;
      while (live && waiting.length > 0) {
        const started = performance.now();
        drawn = new Set([...drawn, ...waiting.splice(0, size)]);
        setNear({ drawn, opened, watch });
        await nextTask();
        size = nextStepSize(size, performance.now() - started);
      }
      drawing = false;
    };
    const watch = new IntersectionObserver(
      (entries) => {
        const seen = entries.filter((entry) => entry.isIntersecting).map((entry) => (entry.target as HTMLElement).dataset);
        const blocks = seen.map((data) => Number(data.block)).filter((index) => Number.isInteger(index) && !drawn.has(index) && !waiting.includes(index));
        const runs = seen.map((data) => Number(data.run)).filter((index) => Number.isInteger(index) && !opened.has(index));
        if (runs.length > 0) {
          opened = new Set([...opened, ...runs]);
          setNear({ drawn, opened, watch });
        }
        if (blocks.length > 0) {
          waiting = [...waiting, ...blocks].sort((a, b) => a - b);
          if (!drawing) void draw();
        }
      },
      { root: scroller(article.current), rootMargin: AHEAD },
    );
    setNear({ drawn, opened, watch });
    return () => {
      live = false;
      watch.disconnect();
    };
  }, [can, article]);
  return can ? near : ALL;
}

/**
 * The box of a block, or of a run of blocks, `blocks` `start` to `end`, not
 * drawn yet, watched until it comes near. Each box works out its own height:
 * those of the thousands of blocks of a long text, worked out while drawing
 * the view, held the page.
 */
export const PendingBlock = memo(function PendingBlock({
  index,
  blocks,
  start,
  end,
  watch,
  run = false,
}: {
  index: number;
  blocks: readonly Nodes[];
  start: number;
  end: number;
  watch: IntersectionObserver | null;
  run?: boolean;
}) {
  let height = 0;
  for (let at = start; at < end; at++) height += estimatedHeight(blocks[at]!);
  const [box, setBox] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (box === null || watch === null) return;
    watch.observe(box);
    return () => watch.unobserve(box);
  }, [box, watch]);
  const place = run ? { "data-run": index } : { "data-block": index };
  return <div ref={setBox} className="kvd-block kvd-pending" {...place} style={{ height }} aria-hidden="true" />;
});
