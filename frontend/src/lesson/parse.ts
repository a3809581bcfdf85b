/**
 * The lesson reader: Markdown with GitHub tables, task lists and
 * strike-through, formulas and container directives, read by remark; then
 * our passes over the tree: the numbering of sections, blocks, equations
 * and figures with their labels, `\eqref` in formulas, and references and
 * citations cut out of the text.
 * Every walk is iterative, so a deeply nested lesson cannot exhaust the stack.
 */
import { type Processor, unified } from "unified";
import remarkParse from "remark-parse";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkDirective from "remark-directive";
import type { Parent, PhrasingContent, Root, Text } from "mdast";
import type { Point, Position } from "unist";
import type {
  BlockFacts, BlockKind, Code, ContainerDirective, EquationFacts, FenceFacts, Heading, HeadingFacts, InlineMath,
  KvdCite, KvdRef, CiteItem, LabelKind, LabelRecord, LessonDoc, LessonFacts, LessonNode, LessonProblem, Math,
  ParseOptions,
} from "./types";
import { BLOCK_KINDS, REFERENCE_PREFIXES, SHARED_COUNTER_KINDS } from "./types";
import { readFenceAttributes } from "./attributes";
import { tagLabelledFormula } from "./equation-tag";
import { cutting, PIECES_FROM, placed } from "./chunks";
import { pacer } from "./steps";

/**
 * Inline directives are not part of the dialect: `3:4`, `note:this` and
 * `a:b[*c*]` are prose. Rather than reading them as directives and turning
 * them back into text (which would lose the emphasis in the last one), the
 * directive syntax is kept to its block forms, so prose is read exactly as
 * Markdown without directives reads it.
 */
function blockDirectivesOnly(this: Processor): void {
  const extensions = (this.data().micromarkExtensions ?? []) as Array<Record<string, unknown>>;
  const last = extensions.length - 1;
  if (last >= 0 && extensions[last]!.flow && extensions[last]!.text) {
    const { text: _inline, ...blocks } = extensions[last]!;
    extensions[last] = blocks;
  }
}

const markdown = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(remarkMath)
  .use(remarkDirective)
  .use(blockDirectivesOnly)
  .freeze();

/** The Markdown reader of lessons, without the dialect's passes. */
export function parseMarkdown(text: string): Root {
  return markdown.parse(text);
}

const BLOCK_KIND_SET: ReadonlySet<string> = new Set(BLOCK_KINDS);
const SHARED_SET: ReadonlySet<string> = new Set(SHARED_COUNTER_KINDS);
const PREFIXES = REFERENCE_PREFIXES.join("|");

const HEADING_ID = /[ \t]*\{#([^}\s]+)\}[ \t]*$/;
const CITATION = /\[-?@[^\]\r\n]+\]/g;
const CITE_ITEM = /^\s*(-?)@([\p{L}\p{N}_][\p{L}\p{N}_:.#$%&+?<>~/-]*)\s*(?:,(.*?))?\s*$/su;
const PREFIXED_KEY = new RegExp(`^(?:${PREFIXES}):`);
const EQREF = /\\eqref\{([^{}]+)\}/g;
const REFERENCE = new RegExp(`@((?:${PREFIXES}):[\\p{L}\\p{N}_.:-]*[\\p{L}\\p{N}_])`, "gu");

/**
 * An HTML comment: the writer's note to whoever edits the text, never shown.
 * "<!-->" and "<!--->" end where they begin, and a comment left open at the
 * end of a block of HTML runs to that end, as a browser reads them.
 */
const HTML_COMMENT = /<!--(?:-?>|[\s\S]*?(?:-->|$))/g;

const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

interface State {
  text: string;
  labels: Map<string, LabelRecord>;
  /** Ids still held by a label of another document. */
  borrowed: Set<string>;
  citations: string[];
  cited: Set<string>;
  problems: LessonProblem[];
}

function problem(state: State, message: string, line: number | undefined): void {
  state.problems.push(line === undefined ? { message } : { message, line });
}

const lineOf = (node: { position?: Position }): number | undefined => node.position?.start.line;

/** Whether a node's position is whole and lies within the text. */
function hasSpan(node: { position?: Position }, length: number): boolean {
  const p = node.position;
  return (
    p !== undefined &&
    typeof p.start.offset === "number" &&
    typeof p.end.offset === "number" &&
    p.start.offset >= 0 &&
    p.start.offset <= p.end.offset &&
    p.end.offset <= length
  );
}

/**
 * Reads a lesson text. Never throws: every fault is a problem of the
 * result, with its line, and the tree is always whole.
 */
export function parseLesson(text: string, options: ParseOptions = {}): LessonDoc {
  const source = typeof text === "string" ? text : String(text ?? "");
  // A lesson drawn, checked and searched reads the same text several times
  // over (the draft editor's preview, status and marks on every pause), and
  // nobody changes a parsed document: the last few are kept.
  const held = options.extraLabels === undefined ? heldReading(source) : undefined;
  if (held !== undefined) return held;
  const steps = parsing(source, options);
  for (let step = steps.next(); ; step = steps.next()) if (step.done) return keep(source, options, step.value);
}

/**
 * `parseLesson` a step at a time: a long text is read, copied and numbered
 * between the page's other work. Answers nothing when `stop` says so before
 * the end.
 */
export async function parseLessonInSteps(text: string, stop: () => boolean = () => false, options: ParseOptions = {}): Promise<LessonDoc | undefined> {
  const source = typeof text === "string" ? text : String(text ?? "");
  if (options.extraLabels !== undefined) return readInSteps(source, stop, options);
  const held = heldReading(source);
  if (held !== undefined) return held;
  // The draft editor's preview and its check read the same text at each
  // pause in typing: they share one reading, which goes on while either
  // still wants it.
  let shared = underWay.get(source);
  if (shared === undefined) {
    const stops = [stop];
    const reading = readInSteps(source, () => stops.every((stopped) => stopped()), options);
    const entry = { stops, done: reading.finally(() => underWay.get(source) === entry && underWay.delete(source)) };
    underWay.set(source, entry);
    shared = entry;
  } else {
    shared.stops.push(stop);
  }
  const doc = await shared.done;
  if (stop()) return undefined;
  // Joined as the others gave it up, it reads on alone.
  return doc ?? parseLessonInSteps(source, stop, options);
}

const underWay = new Map<string, { readonly stops: (() => boolean)[]; readonly done: Promise<LessonDoc | undefined> }>();

async function readInSteps(source: string, stop: () => boolean, options: ParseOptions): Promise<LessonDoc | undefined> {
  const pace = pacer();
  const steps = parsing(source, options);
  for (let step = steps.next(); ; step = steps.next()) {
    if (step.done) return keep(source, options, step.value);
    if (stop()) return undefined;
    await pace();
  }
}

function heldReading(source: string): LessonDoc | undefined {
  const held = PARSED.get(source);
  if (held !== undefined) {
    PARSED.delete(source);
    PARSED.set(source, held);
  }
  return held;
}

function keep(source: string, options: ParseOptions, doc: LessonDoc): LessonDoc {
  if (options.extraLabels !== undefined) return doc;
  PARSED.set(source, doc);
  if (PARSED.size > PARSED_KEPT) PARSED.delete(PARSED.keys().next().value!);
  return doc;
}

const PARSED = new Map<string, LessonDoc>();
const PARSED_KEPT = 4;

/** Nodes walked between two pauses of a reading in steps. */
const NODES_A_STEP = 512;

function* parsing(source: string, options: ParseOptions): Generator<void, LessonDoc> {
  const state: State = {
    text: source,
    labels: new Map(options.extraLabels ?? []),
    borrowed: new Set(options.extraLabels?.keys() ?? []),
    citations: [],
    cited: new Set(),
    problems: [],
  };
  let root: Root | undefined;
  let tooDeep = yield* deepNesting(source);
  if (tooDeep === undefined) {
    try {
      root = yield* readInPieces(source);
    } catch {
      // Only nesting deeper than the reader's stack allows gets here.
      tooDeep = 1;
    }
  }
  if (root === undefined) {
    problem(state, "This text nests too deeply to be read; it is shown as plain text", tooDeep);
    return { root: wholeTextTree(source), labels: state.labels, citations: state.citations, problems: state.problems };
  }
  yield* numberingWalk(root, state);
  yield* referenceWalk(root, state);
  return { root, labels: state.labels, citations: state.citations, problems: state.problems };
}

/** Pieces read lately, by their text, as the reader left them: each reading takes copies. */
const READ_PIECES = new Map<string, Root>();
/** How many characters of pieces are kept: a few long drafts. */
const PIECES_KEPT = 16 * 1024 * 1024;
let piecesHeld = 0;

/** A piece's tree, read now or kept from an earlier reading. */
function readPiece(text: string): Root {
  const held = READ_PIECES.get(text);
  if (held !== undefined) {
    READ_PIECES.delete(text);
    READ_PIECES.set(text, held);
    return held;
  }
  const tree = markdown.parse(text);
  READ_PIECES.set(text, tree);
  piecesHeld += text.length;
  while (piecesHeld > PIECES_KEPT && READ_PIECES.size > 1) {
    const oldest = READ_PIECES.keys().next().value!;
    READ_PIECES.delete(oldest);
    piecesHeld -= oldest.length;
  }
  return tree;
}

/**
 * The Markdown tree of a text: a short text read whole, a long one in
 * pieces, each read only when it changed, pausing after every piece.
 */
function* readInPieces(source: string, from = PIECES_FROM): Generator<void, Root> {
  const cut = yield* cutting(source, from);
  if (cut.length === 1) return markdown.parse(source);
  const children: Root["children"] = [];
  for (const piece of cut) {
    for (const node of placed(readPiece(piece.text), piece)) children.push(node);
    yield;
  }
  return { type: "root", children, position: { start: { line: 1, column: 1, offset: 0 }, end: endPoint(source) } };
}

/** The Markdown tree of a text as the lesson reader reads it, at once: a long text in pieces. */
export function markdownInPieces(source: string, from = PIECES_FROM): Root {
  const steps = readInPieces(source, from);
  for (let step = steps.next(); ; step = steps.next()) if (step.done) return step.value;
}

/** Containers nested deeper than this are not read as Markdown. */
export const MAX_NESTING = 48;

const CONTAINER_MARKERS = /[ \t]*(?:>|(?:[-+*]|\d{1,9}[.)])(?=[ \t]|$))/y;
const LEADING_BLANKS = /[ \t]*/y;
const BLOCK_OPENING = /^[ \t]*:{3,}[ \t]*[\w-]/;
const BLOCK_CLOSING = /^[ \t]*:{3,}[ \t]*$/;

/**
 * The first line at which quotes, list items and blocks nest deeper than
 * MAX_NESTING, by a look at each line's start. The Markdown reader's time
 * grows with the square of the nesting depth and its stack with the depth,
 * so such a text is shown as plain text instead.
 */
function* deepNesting(text: string): Generator<void, number | undefined> {
  let blocks = 0;
  let line = 0;
  const lineEnd = /\r\n?|\n/g;
  for (let start = 0; start <= text.length; ) {
    line++;
    if (line % 2048 === 0) yield;
    lineEnd.lastIndex = start;
    const found = lineEnd.exec(text);
    const end = found ? found.index : text.length;
    const c = text.charCodeAt(start);
    // A line starting with a letter opens nothing.
    if (!((c >= 97 && c <= 122) || (c >= 65 && c <= 90))) {
      LEADING_BLANKS.lastIndex = start;
      const blanks = LEADING_BLANKS.exec(text)![0];
      const lineText = text.slice(start, Math.min(end, start + blanks.length + 4 * MAX_NESTING + 8));
      if (BLOCK_OPENING.test(lineText)) blocks++;
      else if (BLOCK_CLOSING.test(lineText)) blocks = Math.max(0, blocks - 1);
      let markers = 0;
      CONTAINER_MARKERS.lastIndex = 0;
      while (CONTAINER_MARKERS.exec(lineText)) markers++;
      const indent = blanks.length + 3 * (blanks.split("\t").length - 1);
      if (blocks + markers + (markers > 0 ? Math.floor(indent / 2) : 0) > MAX_NESTING) return line;
    }
    start = found ? end + found[0].length : text.length + 1;
  }
  return undefined;
}

function endPoint(text: string): Point {
  let line = 1;
  let lineStart = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) {
    line++;
    lineStart = i + 1;
  }
  return { line, column: text.length - lineStart + 1, offset: text.length };
}

function wholeTextTree(text: string): Root {
  const position: Position = { start: { line: 1, column: 1, offset: 0 }, end: endPoint(text) };
  return {
    type: "root",
    children: [{ type: "paragraph", children: [{ type: "text", value: text, position }], position }],
    position,
  };
}

function hasSpanIn(node: { position?: Position }, text: string): boolean {
  return hasSpan(node, text.length);
}

// --- Numbering ------------------------------------------------------------

function addLabel(state: State, label: LabelRecord): void {
  if (state.labels.has(label.id) && !state.borrowed.has(label.id)) {
    problem(state, `The label ${label.id} is used twice`, lineOf(label.node));
    return;
  }
  state.borrowed.delete(label.id);
  state.labels.set(label.id, label);
}

function setFacts(node: LessonNode, facts: LessonFacts): void {
  node.data = { ...(node.data ?? {}), kvd: facts };
}

function* numberingWalk(root: Root, state: State): Generator<void, void> {
  const sections = [0, 0, 0, 0, 0, 0, 0];
  const counters = { theorem: 0, algorithm: 0, equation: 0, figure: 0 };
  const stack: LessonNode[] = [root];
  for (let walked = 1; stack.length > 0; walked++) {
    if (walked % NODES_A_STEP === 0) yield;
    const node = stack.pop()!;
    switch (node.type) {
      case "heading":
        numberHeading(node, sections, state);
        break;
      case "containerDirective":
        if (BLOCK_KIND_SET.has(node.name)) numberBlock(node, counters, state);
        break;
      case "math":
        numberEquation(node, counters, state);
        break;
      case "code":
        numberFence(node, counters, state);
        break;
    }
    if ("children" in node) {
      // A copy, so that what a step removes from the list is still walked in order.
      const children = [...(node.children as LessonNode[])];
      for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
    }
  }
}

function numberHeading(node: Heading, sections: number[], state: State): void {
  let id: string | undefined;
  const last = node.children[node.children.length - 1];
  if (last?.type === "text") {
    const m = HEADING_ID.exec(last.value);
    if (m) {
      id = m[1];
      const cut = last.value.slice(0, m.index);
      if (last.position && hasSpanIn(last, state.text) && last.position.end.offset! - last.position.start.offset! === last.value.length) {
        last.position = { start: last.position.start, end: shift(last.position.start, last.value, cut.length) };
      }
      last.value = cut;
      if (cut === "") node.children.pop();
    }
  }
  const depth = Math.min(Math.max(node.depth, 1), 6);
  sections[depth]! += 1;
  for (let d = depth + 1; d <= 6; d++) sections[d] = 0;
  const number = sections.slice(2, depth + 1).join(".");
  const facts: HeadingFacts = { number, attrs: {} };
  if (id !== undefined) facts.id = id;
  setFacts(node, facts);
  if (id !== undefined) {
    const text = number ? `Section ${number}` : `Section ${nodeText(node).trim()}`;
    addLabel(state, { id, kind: "section", text, node });
  }
}

function attribute(node: ContainerDirective, name: string): string | undefined {
  const value = node.attributes?.[name];
  return typeof value === "string" && value !== "" ? value : undefined;
}

function numberBlock(node: ContainerDirective, counters: { theorem: number; algorithm: number }, state: State): void {
  const kind = node.name as BlockKind;
  const labelIndex = node.children.findIndex((c) => c.type === "paragraph" && c.data?.directiveLabel === true);
  let labelText: string | undefined;
  if (labelIndex >= 0) {
    const paragraph = node.children[labelIndex]!;
    labelText = sourceOfChildren(paragraph as Parent, state.text) ?? nodeText(paragraph);
    node.children.splice(labelIndex, 1);
  }
  const title = attribute(node, "title") ?? (labelText ? labelText : undefined);
  const facts: BlockFacts = { kind };
  const id = attribute(node, "id");
  if (id !== undefined) facts.id = id;
  if (title !== undefined) facts.title = title;
  const lean = attribute(node, "lean");
  if (lean !== undefined) facts.lean = lean;
  const module = attribute(node, "module");
  if (module !== undefined) facts.module = module;
  if (node.attributes?.read === "lean") facts.read = "lean";
  if (SHARED_SET.has(kind)) facts.number = String(++counters.theorem);
  else if (kind === "algorithm") facts.number = String(++counters.algorithm);
  setFacts(node, facts);
  if (id !== undefined) {
    const label: LabelRecord = {
      id,
      kind: kind === "algorithm" ? "algorithm" : "theorem",
      text: facts.number ? `${capitalised(kind)} ${facts.number}` : capitalised(kind),
      env: kind,
      node,
    };
    if (title !== undefined) label.title = title;
    addLabel(state, label);
  }
}

/** The source text a parent's children came from, when their positions allow. */
function sourceOfChildren(node: Parent, text: string): string | undefined {
  const first = node.children[0];
  const last = node.children[node.children.length - 1];
  if (!first || !last || !hasSpanIn(first, text) || !hasSpanIn(last, text)) return undefined;
  const start = first.position!.start.offset!;
  const end = last.position!.end.offset!;
  return start <= end ? text.slice(start, end) : undefined;
}

function numberEquation(node: Math, counters: { equation: number }, state: State): void {
  const tagged = tagLabelledFormula(node.value, String(counters.equation + 1));
  if (!tagged) return;
  setFormula(node, tagged.tex);
  let number: string;
  let text: string;
  if (tagged.ownTag !== undefined) {
    problem(state, `The equation ${tagged.id} has a \\tag of its own, so no number is added`, lineOf(node));
    text = tagged.ownTag;
    number = tagged.ownTag.replace(/^\((.*)\)$/s, "$1");
  } else {
    number = String(++counters.equation);
    text = `(${number})`;
  }
  const facts: EquationFacts = { id: tagged.id, number, attrs: {} };
  setFacts(node, facts);
  addLabel(state, { id: tagged.id, kind: "equation", text, node });
}

const FENCE_OPENING = /^[ \t]*(?:`{3,}|~{3,})/;

function numberFence(node: Code, counters: { figure: number }, state: State): void {
  let opening: string;
  if (hasSpanIn(node, state.text)) {
    const start = node.position!.start.offset!;
    const lineEnd = state.text.slice(start).search(/\r?\n|\r/);
    opening = lineEnd < 0 ? state.text.slice(start) : state.text.slice(start, start + lineEnd);
    // An indented code block has no opening line and no attributes.
    if (!FENCE_OPENING.test(opening)) return;
  } else {
    opening = node.meta ?? "";
  }
  const read = readFenceAttributes(opening);
  const facts: FenceFacts = { attrs: read.attrs };
  if (read.id !== undefined) facts.id = read.id;
  const caption = read.attrs.caption;
  let kind: LabelKind | undefined;
  let text = "";
  if (node.lang === "figure") {
    facts.number = String(++counters.figure);
    kind = "figure";
    text = `Figure ${facts.number}`;
  } else if (node.lang === "lean") {
    kind = "lean";
    text = "the Lean code";
  } else if (node.lang === "python") {
    kind = "python";
    text = "the Python run";
  }
  setFacts(node, facts);
  if (kind && read.id !== undefined) {
    const label: LabelRecord = { id: read.id, kind, text, node };
    if (caption !== undefined) label.title = caption;
    addLabel(state, label);
  }
}

// --- References and citations ---------------------------------------------

/** Drops the writer's HTML comments and splits texts at their references and citations. */
function* referenceWalk(root: Root, state: State): Generator<void, void> {
  const stack: LessonNode[] = [root];
  for (let walked = 1; stack.length > 0; walked++) {
    if (walked % NODES_A_STEP === 0) yield;
    const node = stack.pop()!;
    if (node.type === "math" || node.type === "inlineMath") replaceFormulaRefs(node, state);
    if (!("children" in node)) continue;
    const parent = node as Parent;
    let changed = false;
    const next: LessonNode[] = [];
    for (const child of parent.children as LessonNode[]) {
      if (child.type === "html" && child.value.includes("<!--")) {
        const rest = child.value.replace(HTML_COMMENT, "");
        changed = true;
        if (rest.trim() === "") continue;
        next.push({ ...child, value: rest.trimEnd() });
        continue;
      }
      if (child.type === "text") {
        const pieces = splitText(child, state);
        if (pieces) {
          next.push(...pieces);
          changed = true;
          continue;
        }
      }
      next.push(child);
    }
    if (changed) parent.children = next as typeof parent.children;
    for (let i = next.length - 1; i >= 0; i--) {
      const child = next[i]!;
      if (child.type !== "kvdRef" && child.type !== "kvdCite" && child.type !== "text") stack.push(child);
    }
  }
}

/** Sets a formula's TeX, also in the copy remark-math keeps for HTML output. */
function setFormula(node: Math | InlineMath, tex: string): void {
  node.value = tex;
  const stack: unknown[] = [...((node.data as { hChildren?: unknown[] } | undefined)?.hChildren ?? [])];
  while (stack.length > 0) {
    const h = stack.pop() as { type?: string; value?: string; children?: unknown[] };
    if (h?.type === "text") h.value = tex;
    else if (Array.isArray(h?.children)) stack.push(...h.children);
  }
}

function replaceFormulaRefs(node: Math | InlineMath, state: State): void {
  if (!node.value.includes("\\eqref")) return;
  setFormula(node, node.value.replace(EQREF, (_whole, id: string) => {
    const label = state.labels.get(id);
    if (label) return `\\text{${label.text}}`;
    problem(state, `No equation is labelled ${id}`, lineOf(node));
    return "\\text{(??)}";
  }));
}

interface Match {
  start: number;
  end: number;
  node: KvdRef | KvdCite;
}

/** The citation a bracket holds, or nothing when it is not one. */
function readCitation(inside: string): CiteItem[] | undefined {
  const items: CiteItem[] = [];
  for (const part of inside.split(";")) {
    const m = CITE_ITEM.exec(part);
    if (!m || PREFIXED_KEY.test(m[2]!)) return undefined;
    const item: CiteItem = { key: m[2]!, suppressAuthor: m[1] === "-" };
    if (m[3] !== undefined) item.locator = m[3].trim();
    items.push(item);
  }
  return items;
}

function splitText(node: Text, state: State): LessonNode[] | undefined {
  const value = node.value;
  if (!value.includes("@") && !value.includes("\\eqref")) return undefined;
  const matches: Match[] = [];
  // Whether a position lies in a match already taken; asked with rising positions only.
  let spans: Match[] = [];
  let cursor = 0;
  const freeze = () => {
    spans = [...matches].sort((a, b) => a.start - b.start);
    cursor = 0;
  };
  const taken = (at: number) => {
    while (cursor < spans.length && spans[cursor]!.end <= at) cursor++;
    return cursor < spans.length && spans[cursor]!.start <= at;
  };
  const line = (at: number) => lineAt(node, at);

  if (value.includes("[")) {
    for (const m of value.matchAll(CITATION)) {
      const inside = m[0].slice(1, -1);
      const items = readCitation(inside);
      if (!items) continue;
      matches.push({ start: m.index, end: m.index + m[0].length, node: { type: "kvdCite", items } });
      for (const item of items) {
        if (state.cited.has(item.key)) continue;
        state.cited.add(item.key);
        state.citations.push(item.key);
      }
    }
  }
  const pending: Array<{ at: number; message: string }> = [];
  if (value.includes("\\eqref")) {
    freeze();
    for (const m of value.matchAll(EQREF)) {
      if (taken(m.index)) continue;
      const id = m[1]!;
      if (!state.labels.has(id)) pending.push({ at: m.index, message: `No equation is labelled ${id}` });
      matches.push({ start: m.index, end: m.index + m[0].length, node: { type: "kvdRef", id } });
    }
  }
  freeze();
  for (const m of value.matchAll(REFERENCE)) {
    if (taken(m.index)) continue;
    const id = m[1]!;
    if (!state.labels.has(id)) pending.push({ at: m.index, message: `Nothing is labelled ${id}` });
    matches.push({ start: m.index, end: m.index + m[0].length, node: { type: "kvdRef", id } });
  }
  if (matches.length === 0) return undefined;
  pending.sort((a, b) => a.at - b.at);
  for (const p of pending) problem(state, p.message, line(p.at));

  matches.sort((a, b) => a.start - b.start);
  const exact =
    node.position !== undefined &&
    hasSpanIn(node, state.text) &&
    node.position.end.offset! - node.position.start.offset! === value.length;
  const at = (start: number, end: number): Position | undefined =>
    exact ? { start: shift(node.position!.start, value, start), end: shift(node.position!.start, value, end) } : undefined;
  const pieces: LessonNode[] = [];
  let last = 0;
  const text = (start: number, end: number) => {
    if (end <= start) return;
    const piece: Text = { type: "text", value: value.slice(start, end) };
    const position = at(start, end);
    if (position) piece.position = position;
    pieces.push(piece);
  };
  for (const m of matches) {
    text(last, m.start);
    const position = at(m.start, m.end);
    if (position) m.node.position = position;
    pieces.push(m.node as PhrasingContent);
    last = m.end;
  }
  text(last, value.length);
  return pieces;
}

const LINE_ENDING = /\r\n|\r|\n/g;

/** The point `index` characters into a text that starts at `start` and maps one to one onto its source. */
function shift(start: Point, value: string, index: number): Point {
  let line = start.line;
  let column = start.column;
  let from = 0;
  LINE_ENDING.lastIndex = 0;
  for (let m = LINE_ENDING.exec(value); m && m.index + m[0].length <= index; m = LINE_ENDING.exec(value)) {
    line++;
    column = 1;
    from = m.index + m[0].length;
  }
  return { line, column: column + (index - from), offset: start.offset! + index };
}

/** The source line of a character of a text node. */
function lineAt(node: Text, index: number): number | undefined {
  const p = node.position;
  if (!p) return undefined;
  let line = p.start.line;
  LINE_ENDING.lastIndex = 0;
  for (let m = LINE_ENDING.exec(node.value); m && m.index < index; m = LINE_ENDING.exec(node.value)) line++;
  return Math.min(line, p.end.line);
}

// --- Reading the tree ------------------------------------------------------

/** The numbering facts of a node, if the reader gave it any. */
export function lessonData(node: Heading): HeadingFacts | undefined;
export function lessonData(node: ContainerDirective): BlockFacts | undefined;
export function lessonData(node: Math): EquationFacts | undefined;
export function lessonData(node: Code): FenceFacts | undefined;
export function lessonData(node: LessonNode): LessonFacts | undefined;
export function lessonData(node: LessonNode): LessonFacts | undefined {
  return node?.data?.kvd;
}

/** The text of a node and its descendants: the values of its leaves, in order. */
export function nodeText(node: LessonNode): string {
  const out: string[] = [];
  const stack: LessonNode[] = [node];
  while (stack.length > 0) {
    const n = stack.pop()!;
    if ("value" in n && typeof n.value === "string") out.push(n.value);
    else if ("children" in n) {
      const children = n.children as LessonNode[];
      for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
    }
  }
  return out.join("");
}

