// The assistant panel: the model badge, the conversation's turns, a note when
// the conversation is about another lesson than the open one, and the form.

import { type FormEvent, type KeyboardEvent, type ReactElement, startTransition, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { type LessonDoc, type LessonNode, parseLesson } from "../lesson";
import { nextTask } from "../lesson/steps";
import type { LeanBadge, LeanMark, ViewContext } from "../lesson/view";
import { LessonBlock, LessonView, viewContext } from "../lesson/view";
import { chosenUpstream, ModelBadge } from "../model-settings";
import { inDesktopShell } from "../shell";
import { type PanelProps, RenderGuard } from "../shell/frame";
import { startScriptedRun } from "./scripted-run";
import {
  type AssistantState,
  type AssistantTurn,
  cleanText,
  CONTINUE_TEXT,
  getSnapshot,
  hitOutputLimit,
  leanBadge,
  leanVerdicts,
  mostlyThinking,
  newConversation,
  ranOutOfRounds,
  saveAnswer,
  send,
  stop,
  subscribe,
  type Turn,
  type UserTurn,
} from "./store";
import { readAnswer } from "./read-answer";
import { type StreamBlocks, streamBlocks } from "./stream-blocks";
import { typesetAhead, typesetWaiting } from "./typeset-ahead";
import type { LessonContext } from "./tool-types";
import "./assistant.css";

/** The most of the reader's selection a question carries. */
const SELECTION_LIMIT = 2000;
/** The most of a selection a user turn shows. */
const QUOTE_SHOWN = 160;

const nextFrame: (act: () => void) => () => void =
  typeof requestAnimationFrame === "function"
    ? (act) => {
        const frame = requestAnimationFrame(act);
        return () => cancelAnimationFrame(frame);
      }
    : (act) => {
        const timer = setTimeout(act, 16);
        return () => clearTimeout(timer);
      };

/**
 * Runs `act` in the first task after the current frame is drawn: on a
 * timer, as WebKit runs posted messages ahead of the page's timers and
 * drawing.
 */
function afterFrame(act: () => void): void {
  void nextTask().then(act);
}

/** When the panel's last redraw began and how long it took, for pacing the next. */
const drawing = { started: 0, ended: 0, cost: 0 };
/** A redraw waits until this many times its last cost has passed since it ended… */
const DRAW_SPACING = 3;
/** …but never longer than this, however busy the page was. */
const LONGEST_WAIT_MS = 200;

/**
 * Runs `act` in an animation frame once the page has had its share of time
 * since the panel's last redraw: a redraw waits until 3× the last one's cost
 * has passed since it ended. Answers a function that cancels it.
 */
function pacedFrame(act: () => void): () => void {
  let cancel: (() => void) | null = null;
  const draw = () => {
    const now = performance.now();
    const wait = drawing.ended + Math.min(drawing.cost * DRAW_SPACING, LONGEST_WAIT_MS) - now;
    if (wait > 0) {
      // Waiting by a timer, not frame after frame: a frame asked for and left
      // unused still costs the browser a rendering step.
      const timer = setTimeout(() => (cancel = nextFrame(draw)), wait);
      cancel = () => clearTimeout(timer);
      return;
    }
    cancel = null;
    drawing.started = now;
    act();
  };
  cancel = nextFrame(draw);
  return () => cancel?.();
}

/**
 * Called once a paced redraw is committed: its cost counts the browser's own
 * style, layout and paint that follow it, so it ends at the first task after
 * this frame.
 */
function redrawn(): void {
  if (!drawing.started) return;
  const started = drawing.started;
  drawing.started = 0;
  afterFrame(() => {
    drawing.ended = performance.now();
    drawing.cost = drawing.ended - started;
  });
}

/**
 * The store's changes, told to the view at most once an animation frame: a
 * streamed answer's chunks are all in the store, in order, and the view
 * draws whatever has arrived by the next frame. A long answer costs more to
 * draw at each frame; a redraw then waits for later frames, so that drawing
 * keeps to about a quarter of the page's time while chunks pour in. The
 * answer's own redraws (finished blocks catching up, the whole answer drawn
 * in steps) keep to the same pace.
 */
function subscribeFramed(listener: () => void): () => void {
  let cancel: (() => void) | null = null;
  const stopListening = subscribe(() => {
    cancel ??= pacedFrame(() => {
      cancel = null;
      listener();
    });
  });
  return () => {
    stopListening();
    cancel?.();
  };
}

const thousands = (n: number) => n.toLocaleString("en-US");
const numberOf = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** "2 model calls · 2,700 in / 1,280 out · 2.4 s", and the stop reason when it is not the end of the turn. */
export function usageLine(turn: AssistantTurn): string {
  const count = turn.usage.length;
  const sum = (key: string) => turn.usage.reduce((total, record) => total + numberOf(record[key]), 0);
  const seconds = (sum("ms") / 1000).toFixed(1);
  const reason = turn.stop !== undefined && turn.stop !== "end_turn" ? ` · ${turn.stop}` : "";
  return `${count} model call${count > 1 ? "s" : ""} · ${thousands(sum("prompt"))} in / ${thousands(sum("completion"))} out · ${seconds} s${reason}`;
}

function lessonLink(lesson: LessonContext) {
  return <a href={`#/${lesson.id}`}>{lesson.title}</a>;
}

/** Said when the conversation is about another lesson than the one open. */
function AboutNote({ state }: { state: AssistantState }) {
  const about = state.about;
  if (!about || (about.lesson?.id ?? null) === (state.open?.id ?? null)) return null;
  const lesson = about.lesson;
  if (state.busy) {
    return (
      <p className="assistant-about">
        Still answering{lesson && <> about {lessonLink(lesson)}</>} while you read on.
      </p>
    );
  }
  return (
    <p className="assistant-about">
      {lesson ? <>This conversation is about {lessonLink(lesson)}</> : "This conversation began with no lesson open"}
      : asking here goes on with it, until you start a new conversation.
    </p>
  );
}

function UserTurnView({ turn }: { turn: UserTurn }) {
  const selection = turn.selection;
  return (
    <div className="turn turn-user">
      {selection && (
        <blockquote className="turn-quote">{selection.length > QUOTE_SHOWN ? `${selection.slice(0, QUOTE_SHOWN)}…` : selection}</blockquote>
      )}
      <p className="turn-question">{turn.text}</p>
    </div>
  );
}

const toolMark = (status: string) => (status === "completed" ? " ✓" : status === "failed" ? " ✗" : " …");

interface AnswerProps {
  readonly source: string;
  readonly lesson: LessonContext | null;
  readonly leanMark: LeanMark;
}

/** Finished blocks newly drawn in one frame, so that no frame's work grows with the answer. */
const NEW_BLOCKS_PER_FRAME = 4;
/**
 * Formulas that one drawing brings in: each is a drawing of its own for the
 * page to read and lay out, a few milliseconds each.
 */
const NEW_FORMULAS_PER_FRAME = 8;

/**
 * A block with more formulas than this is drawn without waiting for them (a
 * long paragraph would stay blank too long); they are typeset as it shows.
 */
const HOLD_LIMIT = 24;

const FORMULA = /\$\$([\s\S]+?)\$\$|\$([^$\n]+)\$/g;

/**
 * Queues the formulas of a streamed text (as the lesson reads them, near
 * enough) to be typeset ahead. Answers how many the text holds and where the
 * first one still waiting for its typesetting begins, or -1; past the hold
 * limit, neither is looked for further.
 */
function prepareText(text: string): { formulas: number; waitsAt: number } {
  let formulas = 0;
  let waitsAt = -1;
  for (const match of text.matchAll(FORMULA)) {
    if (formulas > HOLD_LIMIT) return { formulas, waitsAt: -1 };
    const [, display, inline] = match;
    const tex = display !== undefined ? display.trim() : inline!;
    typesetAhead(tex, display !== undefined);
    if (waitsAt < 0 && typesetWaiting(tex, display !== undefined)) waitsAt = match.index;
    formulas += 1;
  }
  return { formulas, waitsAt };
}

/** The formulas of a read block, each queued to be typeset ahead; `waiting` when any is not typeset yet. */
function prepareNode(node: LessonNode, found = { formulas: 0, waiting: false }): { formulas: number; waiting: boolean } {
  if (node.type === "math" || node.type === "inlineMath") {
    const display = node.type === "math";
    typesetAhead(node.value, display);
    found.formulas += 1;
    found.waiting ||= typesetWaiting(node.value, display);
  } else if ("children" in node) {
    for (const child of node.children as LessonNode[]) prepareNode(child, found);
  }
  return found;
}

/**
 * How many of `count` items to draw after the first `from`: at most `most`,
 * stopping once the new formulas reach the frame's share, and before an item
 * with a formula still being typeset (so possibly none).
 */
function nextStep(from: number, count: number, most: number, prepare: (index: number) => { formulas: number; waiting: boolean }, scale = 1): number {
  let at = from;
  let formulas = 0;
  while (at < count && at - from < most * scale && (at === from || formulas < NEW_FORMULAS_PER_FRAME * scale)) {
    const item = prepare(at);
    if (item.waiting && item.formulas <= HOLD_LIMIT) break;
    formulas += item.formulas;
    at += 1;
  }
  return at;
}

/**
 * Formulas queued to be typeset ahead of the drawing, at most: the typesetter
 * keeps its latest 2,000, so formulas queued much further ahead would be
 * dropped again before they are drawn.
 */
const FORMULAS_AHEAD = 512;

/** Streamed blocks looked at ahead of the drawing, for their formulas to be typeset ahead. */
const BLOCKS_AHEAD = 64;
/** Blocks, or children of a long paragraph, looked at ahead of a finished answer's drawing. */
const ITEMS_AHEAD = 1024;

/** Where a streamed block's text ends, without the line ends and spaces after it. */
const contentEnd = (block: string, end: number) => end - (block.length - block.trimEnd().length);

/** A streamed block read on its own, with what its blocks are drawn with. */
interface BlockReading {
  readonly text: string;
  readonly ctx: ViewContext;
}

/** The lesson view's settings for an answer, shared by every reading of its blocks. */
const readingOptions = (lesson: LessonContext | null, leanMark: LeanMark) => ({
  bibliography: lesson?.bibliography as Parameters<typeof LessonView>[0]["bibliography"],
  files: lesson?.files,
  untrusted: true,
  leanMark,
});

function readBlock(text: string, lesson: LessonContext | null, leanMark: LeanMark): BlockReading {
  return { text, ctx: viewContext(parseLesson(text, { extraLabels: lesson?.doc.labels }), readingOptions(lesson, leanMark)) };
}

interface StreamedProps extends AnswerProps {
  /** Blocks whose text ends at or before this are drawn by the whole answer already; without it, the answer still streams. */
  readonly from: number | undefined;
  /** The first place in the answer's lesson view free for a streamed block. */
  readonly first: number;
  /** The whole answer is drawn: nothing streamed is. */
  readonly done: boolean;
  /** Set to where the streamed blocks drawn end in the answer's text. */
  readonly kept: { current: number };
}

/**
 * An answer while it streams, as blocks for the answer's lesson view: its
 * finished blocks each read once and drawn once, a few more every frame when
 * many came at once, then the growing rest. Each block is keyed by the place
 * it will have in the whole answer, so that the whole answer, drawn when it
 * ends, keeps the elements of every block it draws the same. A long
 * paragraph is drawn in pieces, so that only its growing end is drawn again.
 * Blocks whose text ends at or before `from` are already drawn by the whole
 * answer.
 */
function useStreamed({ source, lesson, leanMark, from, first, done, kept }: StreamedProps): ReactElement[] {
  // Each splitting goes on from the last one: a chunk costs what it adds.
  const split = useRef<StreamBlocks | undefined>(undefined);
  const { blocks, ends, joined, rest: growing, drawable } = useMemo(() => (done ? EMPTY_SPLIT : (split.current = streamBlocks(source, split.current))), [source, done]);
  // Each block is read once, unless the settings it is drawn with change.
  const readings = useRef<{ lesson: LessonContext | null; leanMark: LeanMark; list: BlockReading[] }>({ lesson, leanMark, list: [] });
  if (readings.current.lesson !== lesson || readings.current.leanMark !== leanMark) readings.current = { lesson, leanMark, list: [] };
  // Each drawing shows up to a few more blocks than the last one did; when
  // more are waiting and no chunk comes to draw again, the next frame does.
  const drawn = useRef(0);
  const [frames, setFrames] = useState(0);
  const prepare = (i: number) => {
    const { formulas, waitsAt } = prepareText(blocks[i]!);
    return { formulas, waiting: waitsAt >= 0 };
  };
  // Once the whole answer is being drawn, no more streamed blocks are.
  const shown = done ? 0 : from === undefined ? nextStep(drawn.current, blocks.length, NEW_BLOCKS_PER_FRAME, prepare) : Math.min(drawn.current, blocks.length);
  // The formulas of the blocks to come are queued now, to be typeset by the time they are drawn.
  if (from === undefined) for (let i = shown, queued = 0; i < blocks.length && i < shown + BLOCKS_AHEAD && queued < FORMULAS_AHEAD; i++) queued += prepareText(blocks[i]!).formulas;
  const restWaitsAt = done ? -1 : prepareText(drawable).waitsAt;
  useLayoutEffect(() => {
    if (!done) drawn.current = shown;
  });
  const behind = shown < blocks.length;
  // The growing rest is drawn up to its first formula still being typeset.
  const restWaits = !behind && restWaitsAt >= 0;
  const rest = done || behind ? "" : restWaits ? drawable.slice(0, restWaitsAt) : drawable;
  const again = !done && ((behind && from === undefined) || restWaits);
  const drawnEnd = behind ? (ends[shown - 1] ?? 0) : rest.trim() ? source.length - growing.length + rest.length : (ends.at(-1) ?? 0);
  useLayoutEffect(() => {
    if (!done) kept.current = drawnEnd;
  });
  useLayoutEffect(redrawn);
  useEffect(() => {
    if (!again) return;
    return pacedFrame(() => setFrames((n) => n + 1));
  }, [again, shown, frames]);
  if (done) return [];

  const list = readings.current.list;
  const reading = (i: number) => {
    const text = blocks[i]!;
    if (list[i]?.text !== text) list[i] = readBlock(text, lesson, leanMark);
    return list[i]!;
  };
  const elements: ReactElement[] = [];
  // Places are counted as the whole answer will count its top-level blocks;
  // each key is past the last one used, whatever a block's reading counts.
  let place = 0;
  let free = first;
  const keyAt = (at: number) => {
    const key = Math.max(at, free);
    free = key + 1;
    return key;
  };
  /** A paragraph's pieces, drawn as one paragraph, at one place. */
  let pieces: { readings: BlockReading[]; end: number } | null = null;
  const endPieces = () => {
    if (pieces === null) return;
    const group = pieces;
    pieces = null;
    place += 1;
    if (from !== undefined && group.end <= from) return;
    const key = keyAt(place - 1);
    elements.push(
      <div key={key} className="pieces">
        {group.readings.flatMap((piece, p) => piece.ctx.doc.root.children.map((node, n) => <LessonBlock key={`${p}-${n}`} ctx={piece.ctx} node={node} index={n} />))}
      </div>,
    );
  };
  /** A reading's top-level blocks, each at its own place. */
  const drawBlocks = (read: BlockReading) => {
    for (const node of read.ctx.doc.root.children) {
      const key = keyAt(place++);
      elements.push(<LessonBlock key={key} ctx={read.ctx} node={node} index={key} />);
    }
  };
  for (let i = 0; i < shown; i++) {
    const read = reading(i);
    if (joined[i] || pieces !== null) {
      pieces ??= { readings: [], end: 0 };
      pieces.readings.push(read);
      pieces.end = contentEnd(blocks[i]!, ends[i]!);
      if (!joined[i]) endPieces();
      continue;
    }
    const nodes = read.ctx.doc.root.children;
    if (from !== undefined && contentEnd(blocks[i]!, ends[i]!) <= from) {
      place += nodes.length;
      continue;
    }
    drawBlocks(read);
  }
  if (rest.trim()) {
    // The growing rest, read again at each drawing; the end of a paragraph drawn in pieces goes with them.
    const read = readBlock(rest, lesson, leanMark);
    if (pieces !== null) {
      pieces.readings.push(read);
      pieces.end = source.length;
    } else {
      drawBlocks(read);
    }
  }
  endPieces();
  return elements;
}

const EMPTY_SPLIT = streamBlocks("");

/** Top-level blocks of a finished answer drawn in one step, so that no step holds the page long. */
const WHOLE_BLOCKS_PER_STEP = 6;

/**
 * Steps of drawing an answer whole, with the browser's work that follows
 * each, grow while a step takes under 20 ms and shrink when one takes over
 * 40 ms: a fast page draws the answer in few steps, a busy one in small ones.
 */
const wholeSteps = { scale: 1, started: 0, fresh: false };
const MOST_STEP_SCALE = 4;

function stepDrawn(): void {
  const started = wholeSteps.started;
  if (!started) return;
  wholeSteps.started = 0;
  afterFrame(() => {
    const cost = performance.now() - started;
    // A step that drew only what the stream had drawn says little of what a new block costs.
    if (cost < 20 && wholeSteps.fresh) wholeSteps.scale = Math.min(MOST_STEP_SCALE, wholeSteps.scale * 2);
    else if (cost > 40) wholeSteps.scale = Math.max(1, wholeSteps.scale / 2);
  });
}

/**
 * How far a read answer is drawn: its first `upTo` top-level blocks, and of
 * the next one, a long paragraph, its first `inlines` children.
 */
interface Reach {
  readonly upTo: number;
  readonly inlines: number;
}

/** A paragraph with more children than this is drawn a few formulas a step, as the lesson view can draw part of one. */
const STEPPED_PARAGRAPH = 64;

/** How many times the formulas of a step a hidden long paragraph takes in one. */
const HIDDEN_STEP_SCALE = 4;

const steppedParagraph = (node: LessonNode): node is LessonNode & { children: LessonNode[] } =>
  node.type === "paragraph" && node.children.length > STEPPED_PARAGRAPH;

/**
 * What a block that the stream drew, and the whole answer draws the same,
 * counts for in a step: it keeps its elements, so it costs the step a
 * fraction of a new block, and its formulas, drawn already, nothing.
 */
const KEPT_BLOCK_SHARE = 0.25;

/**
 * How far the next step of drawing a read answer whole reaches; the blocks
 * that end at or before `kept` were drawn by the stream.
 */
function wholeStep(doc: LessonDoc, reach: Reach, kept: number): Reach {
  const nodes = doc.root.children;
  wholeSteps.started = performance.now();
  wholeSteps.fresh = false;
  const scale = wholeSteps.scale;
  // The formulas of what comes next are queued, in order, so that the steps
  // to come find theirs typeset.
  let queued = 0;
  let looked = 0;
  for (let i = reach.upTo, child = reach.inlines; i < nodes.length && queued < FORMULAS_AHEAD && looked < ITEMS_AHEAD; i++, child = 0) {
    const node = nodes[i]!;
    if (steppedParagraph(node)) {
      for (; child < node.children.length && queued < FORMULAS_AHEAD && looked < ITEMS_AHEAD; child++, looked++) queued += prepareNode(node.children[child]!).formulas;
    } else {
      queued += prepareNode(node).formulas;
      looked += 1;
    }
  }
  let { upTo, inlines } = reach;
  let formulas = 0;
  let blocks = 0;
  const budget = NEW_FORMULAS_PER_FRAME * scale;
  while (upTo < nodes.length && blocks < WHOLE_BLOCKS_PER_STEP * scale && (blocks === 0 || formulas < budget)) {
    const node = nodes[upTo]!;
    // A long paragraph was streamed in pieces: the whole answer draws it anew.
    const drawn = !steppedParagraph(node) && (node.position?.end.offset ?? Infinity) <= kept;
    if (!drawn) wholeSteps.fresh = true;
    if (steppedParagraph(node)) {
      // A long paragraph goes on a child at a time, up to a formula still
      // being typeset. It is hidden until whole, so its steps cost no layout
      // and may be longer.
      while (inlines < node.children.length && formulas < budget * HIDDEN_STEP_SCALE) {
        const child = prepareNode(node.children[inlines]!);
        if (child.waiting) return { upTo, inlines };
        formulas += child.formulas;
        inlines += 1;
      }
      if (inlines < node.children.length) return { upTo, inlines };
    } else {
      const item = prepareNode(node);
      if (item.waiting && item.formulas <= HOLD_LIMIT) break;
      if (!drawn) formulas += item.formulas;
    }
    upTo += 1;
    inlines = 0;
    blocks += drawn ? KEPT_BLOCK_SHARE : 1;
  }
  return { upTo, inlines };
}

/** Where the whole blocks a reach covers end in the answer's text: a paragraph drawn in part is not shown yet. */
const reachEnd = (doc: LessonDoc, { upTo }: Reach) => (upTo > 0 ? (doc.root.children[upTo - 1]?.position?.end.offset ?? 0) : 0);

/**
 * An answer, streaming or finished. A finished answer is read off the page's
 * thread, then drawn whole as one lesson (its numbering, references and notes
 * those of the whole answer) a few top-level blocks, or a few formulas of a
 * long paragraph, a frame, each step taking the place of the streamed blocks
 * it covers, which stay until then.
 */
function AnswerView({ source, lesson, leanMark, running }: AnswerProps & { readonly running: boolean }) {
  const [read, setRead] = useState<{ source: string; doc: LessonDoc; reach: Reach } | null>(null);
  // Where the blocks the stream drew end, for pacing the whole answer's steps.
  const kept = useRef(0);
  useEffect(() => {
    if (running) return;
    let live = true;
    void readAnswer(source, lesson?.doc.labels).then((doc) => {
      // Not a transition: the streamed blocks' own redraws would put it off while they go on.
      if (live) setRead({ source, doc, reach: wholeStep(doc, { upTo: 0, inlines: 0 }, kept.current) });
    });
    return () => {
      live = false;
    };
  }, [running, source, lesson]);
  const current = !running && read?.source === source ? read : null;
  const count = current?.doc.root.children.length ?? 0;
  const whole = current !== null && current.reach.upTo >= count;
  useLayoutEffect(() => {
    if (current !== null) stepDrawn();
    redrawn();
  }, [current]);
  useEffect(() => {
    if (current === null || whole) return;
    return pacedFrame(() =>
      startTransition(() => setRead((was) => (was && was.doc === current.doc ? { ...was, reach: wholeStep(was.doc, was.reach, kept.current) } : was))),
    );
  }, [current, whole]);
  const from = current === null ? undefined : reachEnd(current.doc, current.reach);
  const first = current === null ? 0 : current.reach.upTo + (current.reach.inlines > 0 ? 1 : 0);
  const streamed = useStreamed({ source, lesson, leanMark, from, first, done: whole, kept });
  // While nothing is read whole, the streamed blocks are drawn after an empty reading.
  const empty = useMemo(() => parseLesson("", { extraLabels: lesson?.doc.labels }), [lesson]);
  // One lesson view from the first chunk to the whole answer, so that the
  // whole answer's blocks take the places of the streamed ones.
  return (
    <div className={whole ? "answer" : "answer streaming"}>
      <LessonView
        source={source}
        doc={current?.doc ?? empty}
        upTo={whole ? undefined : (current?.reach.upTo ?? 0)}
        partial={whole ? undefined : current?.reach.inlines}
        after={whole ? undefined : streamed}
        compact
        extraLabels={lesson?.doc.labels}
        {...readingOptions(lesson, leanMark)}
      />
    </div>
  );
}

interface TurnProps {
  readonly turn: AssistantTurn;
  readonly index: number;
  readonly turns: readonly Turn[];
  readonly running: boolean;
  readonly last: boolean;
}

function AssistantTurnView({ turn, index, turns, running, last }: TurnProps) {
  const calls = turn.calls;
  // The verdicts change only with this conversation's calls, so finished blocks keep their drawing.
  const verdicts = useMemo(() => leanVerdicts(turns, index), [turns.length, index, calls]); // eslint-disable-line react-hooks/exhaustive-deps
  const leanMark = useMemo<LeanMark>(() => (code): LeanBadge => leanBadge(verdicts, code), [verdicts]);
  const text = useMemo(() => cleanText(turn), [turn.text]); // eslint-disable-line react-hooks/exhaustive-deps
  const limited = hitOutputLimit(turn);
  const outOfRounds = ranOutOfRounds(turn);
  const hasText = text.trim() !== "";
  return (
    <div className="turn turn-assistant">
      {turn.thought && (
        <details className="reasoning">
          <summary>Reasoning</summary>
          <div className="thought">{turn.thought}</div>
        </details>
      )}
      {turn.tools.length > 0 && (
        <div className="turn-tools">
          {turn.tools.map((tool, n) => (
            <span key={`${tool.id}-${n}`} className={tool.status === "failed" ? "badge bad" : "badge muted"}>
              {tool.title}
              {toolMark(tool.status)}
            </span>
          ))}
        </div>
      )}
      {hasText && (
        <RenderGuard label="This answer">
          <AnswerView source={text} lesson={turn.lesson} leanMark={leanMark} running={running} />
        </RenderGuard>
      )}
      {running && !hasText && !turn.error && <p className="thinking">Thinking…</p>}
      {turn.error && (
        <p className="assistant-error" role="alert">
          {turn.error}
        </p>
      )}
      {limited && !running && (
        <p className="assistant-limit">
          This reply used its whole length{mostlyThinking(turn) ? ", most of it thinking" : ""}. Continue lets it go on; a longer Reply length is in
          the model settings (the badge above).
        </p>
      )}
      {(last && !running && (limited || outOfRounds)) || (hasText && !running) ? (
        <div className="turn-actions">
          {last && !running && (limited || outOfRounds) && (
            <button
              type="button"
              aria-label="Let it continue where it stopped"
              data-tip="Let it continue where it stopped"
              onClick={() => void send(CONTINUE_TEXT, chosenUpstream())}
            >
              Continue
            </button>
          )}
          {hasText &&
            !running &&
            (turn.saved ? (
              <span className="saved">
                Saved as a draft lesson: <a href={`#/draft/${turn.saved}`}>open it</a>
              </span>
            ) : (
              <button
                type="button"
                aria-label="Keep this answer as a draft lesson you can read and edit"
                data-tip="Keep this answer as a draft lesson you can read and edit"
                onClick={() => void saveAnswer(index)}
              >
                Save as a draft
              </button>
            ))}
        </div>
      ) : null}
      {turn.usage.length > 0 && <p className="usage">{usageLine(turn)}</p>}
    </div>
  );
}

/** The reader's selection in the window, trimmed and cut to its first 2,000 characters, or none. */
function windowSelection(): string | null {
  const selected = (typeof window.getSelection === "function" ? window.getSelection()?.toString() : "")?.trim() ?? "";
  return selected ? selected.slice(0, SELECTION_LIMIT) : null;
}

/** The assistant: the conversation with the engine about the lesson the reader is in. */
export function AssistantPanel({ autoAsk }: PanelProps) {
  const state = useSyncExternalStore(subscribeFramed, getSnapshot);
  const [question, setQuestion] = useState("");
  const list = useRef<HTMLDivElement>(null);
  const desktop = inDesktopShell();

  useEffect(() => {
    if (desktop && autoAsk) startScriptedRun(autoAsk);
  }, [desktop, autoAsk]);

  useLayoutEffect(() => {
    const element = list.current;
    if (element) element.scrollTop = element.scrollHeight;
    redrawn();
  }, [state.turns]);

  if (!desktop) {
    return (
      <div className="assistant" data-panel="assistant">
        <p className="assistant-outside">The assistant runs inside the app.</p>
      </div>
    );
  }

  const ask = () => {
    const text = question.trim();
    if (!text || state.busy) return;
    const selection = windowSelection();
    setQuestion("");
    void send(text, chosenUpstream(), selection);
  };
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    ask();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      ask();
    }
  };

  const lastIndex = state.turns.length - 1;
  // The dock's frame is the aside labelled "Assistant"; the panel is its content.
  return (
    <div className="assistant" data-panel="assistant" data-busy={state.busy}>
      <div className="assistant-head">
        <h2>Ask</h2>
        <ModelBadge />
      </div>
      <div className="assistant-turns" ref={list} role="region" aria-label="Conversation" tabIndex={0}>
        {state.turns.length === 0 ? (
          <ul className="assistant-notes" data-tip="Answers are written by a language model; only Lean’s badges mean “checked”.">
            <li>For example, ask for a lesson on a topic you are curious about.</li>
            <li>Or ask about the lesson you are reading, or about text you select in it.</li>
          </ul>
        ) : (
          state.turns.map((turn, index) =>
            turn.role === "user" ? (
              <UserTurnView key={index} turn={turn} />
            ) : (
              <AssistantTurnView
                key={index}
                turn={turn}
                index={index}
                turns={state.turns}
                running={state.busy && index === lastIndex}
                last={index === lastIndex}
              />
            ),
          )
        )}
      </div>
      <AboutNote state={state} />
      <form className="assistant-form" onSubmit={onSubmit}>
        <textarea
          rows={3}
          value={question}
          aria-label="Your question"
          placeholder={state.open ? "Ask about this lesson…" : "Ask a question…"}
          onChange={(event) => setQuestion(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="assistant-buttons">
          <button type="button" disabled={state.busy} onClick={() => void newConversation()}>
            Start a new conversation
          </button>
          {state.busy ? (
            <button type="button" aria-label="Stop the answer" data-tip="Stop the answer" onClick={() => void stop()}>
              Stop
            </button>
          ) : (
            <button type="submit" className="primary" data-tip="Ask (↵)" disabled={!question.trim()}>
              Ask
            </button>
          )}
        </div>
      </form>
    </div>
  );
}
