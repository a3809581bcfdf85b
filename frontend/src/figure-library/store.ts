/**
 * "Your figures": the figures a reader kept from the editor or from the
 * model, and the figure the editor is working on. Both live in the page's
 * local storage; kept figures are mirrored into the core's "figures.json"
 * so that clearing the webview's storage loses none.
 */
import { setFenceAttribute } from "../lesson/attributes";
import { inDesktopShell } from "../shell/bridge";
import { command } from "../shell/commands";
import { errorText } from "../shell/errors";
import { readText, STORAGE_KEYS, writeJson } from "../shell/storage";
import { LEVELS } from "./scenario";

export interface FigureRecord {
  readonly id: string;
  readonly dsl: string;
  readonly attrs?: Readonly<Record<string, string>>;
  readonly title?: string;
  readonly request?: string;
  readonly topic?: string;
  readonly level?: string;
  readonly about?: string;
  readonly model?: string;
  readonly base?: string;
  readonly created?: string;
  readonly edited?: string;
}

export interface WorkFigure {
  readonly title: string;
  readonly code: string;
  readonly attrs: Readonly<Record<string, string>>;
  readonly kept?: string;
  readonly topic?: string;
  readonly level?: string;
  readonly about?: string;
}

export const FIGURE_CAP = 200;

export interface FigureTemplate {
  readonly id: string;
  readonly title: string;
  readonly about: string;
  readonly code: string;
}

export const figureTemplates: readonly FigureTemplate[] = [
  {
    id: "blank",
    title: "An empty view",
    about: "axes and a grid to draw in",
    code: [
      "view x -5..5, y -3..3 grid",
      "# Type a mark's name (circle, segment, graph…) and pick it from the list.",
      'O = point(0, 0) label="$O$" at=below_left',
    ].join("\n"),
  },
  {
    id: "function",
    title: "A function, a slider and its tangent",
    about: "graph, slider, tangent, a computed caption",
    code: [
      "view x -4..4, y -1..6 grid",
      "f(x) = x^2 / 2",
      "a = slider(1, -2, 2)",
      "graph f thick",
      "tangent(f, a) accent",
      'P = point(a, f(a)) accent label="$P$"',
      "text(-3.8, 5.8, \"slope $f'(a) = #{f'(a):2}$\") at=below_right",
    ].join("\n"),
  },
  {
    id: "drag",
    title: "Points to drag",
    about: "a triangle whose corners the reader moves, its area computed",
    code: [
      "view x -4..4, y -3..3 grid",
      "ax = slider(-2, -4, 4) hidden",
      "ay = slider(-1, -3, 3) hidden",
      "bx = slider(2, -4, 4) hidden",
      "by = slider(-1, -3, 3) hidden",
      "cx = slider(0.5, -4, 4) hidden",
      "cy = slider(2, -3, 3) hidden",
      'A = point(ax, ay) drag label="$A$"',
      'B = point(bx, by) drag label="$B$"',
      'C = point(cx, cy) drag label="$C$"',
      "polygon(A, B, C) accent fill=accent",
      'text(-3.8, 2.8, "area #{abs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2:2}") at=below_right',
    ].join("\n"),
  },
  {
    id: "animation",
    title: "An animation that plays",
    about: "a clock, a curve drawn as it plays, a point that follows",
    code: [
      "view x -1.5..7.5, y -1.5..1.5",
      "t = param(0, 6.2832) animate 6s loop",
      "circle(point(0, 0), 1) muted",
      "P = point(cos(t), sin(t)) accent",
      "s(x) = sin(x)",
      "graph(s, 0, t) secondary thick",
      "Q = point(t, sin(t)) secondary",
      "segment(P, Q) muted dashed",
      'text(-1.4, 1.45, "angle #{deg(t):0}°, height #{sin(t):2}") at=below_right',
    ].join("\n"),
  },
  {
    id: "stages",
    title: "A construction in stages",
    about: "phase and ease: one step after another, as a teacher draws on a board",
    code: [
      "view x -3..3, y -2.5..2.5",
      "t = param(0, 1) animate 6s once",
      "A = point(-2, -1.5) hidden",
      "B = point(2, -1.2) hidden",
      "C = point(-0.5, 1.8) hidden",
      "polygon(A, B, C) ink draw=(ease(phase(t, 0, 0.35)))",
      "circle(circumcenter(A, B, C), circumradius(A, B, C)) accent draw=(ease(phase(t, 0.35, 0.7)))",
      'O = circumcenter(A, B, C) red opacity=(ease(phase(t, 0.7, 1))) label="$O$"',
    ].join("\n"),
  },
  {
    id: "pattern",
    title: "A pattern from a component",
    about: "def, a component that calls itself: a tree of branches",
    code: [
      "view x -4..4, y -0.5..6",
      "depth = slider(6, 0, 9, 1)",
      "turn = slider(0.45, 0.1, 1.2)",
      "def branch(x, y, a, len, n):",
      "  segment(point(x, y), point(x + len * cos(a), y + len * sin(a))) green",
      "  if n > 0:",
      "    branch(x + len * cos(a), y + len * sin(a), a + turn, len * 0.72, n - 1)",
      "    branch(x + len * cos(a), y + len * sin(a), a - turn, len * 0.72, n - 1)",
      "branch(0, 0, pi / 2, 1.6, depth)",
      'text(-3.9, 5.9, "#{2^(depth + 1) - 1:0} branches") at=below_right',
    ].join("\n"),
  },
  {
    id: "chart",
    title: "A chart from a list",
    about: "a list, a for loop, rectangles in the palette",
    code: [
      "view x -0.5..6.5, y -0.5..6",
      "V = [3, 5, 2, 4.5, 1.5, 3.5]",
      "for k in range(0, 6):",
      "  rect(k + 0.1, 0, 0.8, V[k]) fill=palette(k)",
      '  label(point(k + 0.5, V[k]), "#{V[k]:1}") at=above',
      'text(-0.4, 5.9, "mean #{sum(V) / len(V):2}") at=below_right',
    ].join("\n"),
  },
  {
    id: "algorithm",
    title: "An algorithm, step by step",
    about: "a dataset the app computes, and a slider through its steps",
    code: ["T = mergesort(5, 2, 4, 7, 1, 3, 2, 6)", "s = step(T) animate 40s", "array(T, s)"].join("\n"),
  },
  {
    id: "space",
    title: "A surface in space",
    about: "a view in space the reader turns by dragging, a surface coloured by height",
    code: [
      "view x -1.5..1.5, y -1.5..1.5, z -1.5..1.5",
      "a = slider(1, -2, 2)",
      "r(u, v) = point(u, v, a * (u^2 - v^2) / 2)",
      "surface(r, -1.2, 1.2, -1.2, 1.2) n=24 lines=8 heat=(z)",
      'text(-1.5, 1.5, "$z = #{a:1}\\,(x^2 - y^2)/2$") at=below_right',
    ].join("\n"),
  },
];

// Reading and writing the list.

function isRecord(v: unknown): v is FigureRecord {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return false;
  const r = v as Record<string, unknown>;
  return typeof r.id === "string" && r.id !== "" && typeof r.dsl === "string";
}

/** Records as they are read from storage or from the core: objects with a text id and code; others are skipped. */
function records(value: unknown): FigureRecord[] {
  return Array.isArray(value) ? value.filter(isRecord) : [];
}

/** The kept figures; a missing, unreadable or damaged list is empty. */
export function readFigures(): FigureRecord[] {
  const text = readText(STORAGE_KEYS.figureVarieties);
  if (text === null) return [];
  try {
    return records(JSON.parse(text));
  } catch {
    return [];
  }
}

/** How long the core may take to write "figures.json" before the write counts as failed. */
export const FIGURES_FILE_WAIT_MS = 10_000;

let writesSent = 0;
let fileProblem: string | null = null;

/**
 * Why the last write of "figures.json" failed, or null when it succeeded (or
 * none was sent). Each write replaces the whole file, so a later write that
 * succeeds settles an earlier failure.
 */
export function figuresFileProblem(): string | null {
  return fileProblem;
}

function settleWrite(sent: number, problem: string | null): void {
  if (sent !== writesSent || problem === fileProblem) return;
  fileProblem = problem;
  notify();
}

/** Sends the list to the core without waiting; a refusal, or no answer in time, is kept as the file's problem. */
function sendToCore(list: readonly FigureRecord[]): void {
  if (!inDesktopShell()) return;
  const sent = ++writesSent;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject("the program's core did not answer"), FIGURES_FILE_WAIT_MS);
  });
  Promise.race([command("figures_write", { figures: list }), late])
    .then(
      () => settleWrite(sent, null),
      (error: unknown) => settleWrite(sent, `Your figures are kept in this window, but writing them to "figures.json" failed: ${errorText(error)}`),
    )
    .finally(() => clearTimeout(timer));
}

/** Keeps the first 200 in local storage and, in the program, sends them to the core without waiting. */
export function writeFigures(list: readonly FigureRecord[]): FigureRecord[] {
  const kept = list.slice(0, FIGURE_CAP);
  writeJson(STORAGE_KEYS.figureVarieties, kept);
  sendToCore(kept);
  notify();
  return kept;
}

const timeKey = (r: FigureRecord) => r.edited ?? r.created ?? "";

/** One record per id: a record replaces the one held for its id only when its time key is later; newest first. */
export function mergeFigures(local: readonly FigureRecord[], core: readonly FigureRecord[]): FigureRecord[] {
  const byId = new Map<string, FigureRecord>();
  for (const r of [...records(core), ...records(local)]) {
    const held = byId.get(r.id);
    if (held === undefined || timeKey(r) > timeKey(held)) byId.set(r.id, r);
  }
  return [...byId.values()].sort((a, b) => (timeKey(a) < timeKey(b) ? 1 : timeKey(a) > timeKey(b) ? -1 : 0));
}

/** Whether two lists hold the same ids with the same time keys, in any order. */
function sameList(a: readonly FigureRecord[], b: readonly FigureRecord[]): boolean {
  const keys = new Map(b.map((r) => [r.id, timeKey(r)]));
  return a.length === b.length && keys.size === b.length && a.every((r) => keys.get(r.id) === timeKey(r));
}

let started: Promise<void> | null = null;

/**
 * The start-up merge with the core's list, once, inside the program. The
 * merge is written back to the core whenever it differs from the core's list
 * by an id or a time, so that a local edit made after a failed write reaches
 * the file.
 */
export function syncFigures(): Promise<void> {
  if (started !== null) return started;
  started = (async () => {
    if (!inDesktopShell()) return;
    let answer: unknown;
    try {
      answer = await command("figures_read");
    } catch {
      return;
    }
    const local = readFigures();
    if (!Array.isArray(answer)) {
      if (local.length > 0) writeFigures(local);
      return;
    }
    const core = records(answer);
    const merged = mergeFigures(local, core).slice(0, FIGURE_CAP);
    writeJson(STORAGE_KEYS.figureVarieties, merged);
    notify();
    if (!sameList(merged, core)) sendToCore(merged);
  })();
  return started;
}

/** Forgets that the start-up merge ran: for tests. */
export function resetFigureStore(): void {
  started = null;
  lastId = 0;
  fileProblem = null;
}

let lastId = 0;

/** A new record's id: the time in milliseconds, moved forward until unused. */
function newId(now: Date, list: readonly FigureRecord[]): string {
  let id = Math.max(now.getTime(), lastId + 1);
  const used = new Set(list.map((r) => r.id));
  while (used.has(String(id))) id++;
  lastId = id;
  return String(id);
}

function filing(work: WorkFigure): Partial<FigureRecord> {
  const out: { topic?: string; level?: string; about?: string } = {};
  if (work.topic) out.topic = work.topic;
  if (work.level) out.level = work.level;
  if (work.about) out.about = work.about;
  return out;
}

export interface KeepResult {
  readonly all: FigureRecord[];
  readonly id: string;
  /** The figure dropped to stay within 200, when one was. */
  readonly dropped?: FigureRecord;
}

/**
 * Saves the work figure into Your figures: its own record replaced in place,
 * or a new record put first. Waits for the start-up merge, and reads the list
 * afresh, so that a keep never writes over figures kept elsewhere.
 */
export async function keepFigure(work: WorkFigure, asCopy: boolean, now: Date = new Date()): Promise<KeepResult> {
  if (started !== null) await started;
  const list = readFigures();
  const at = new Date(now).toISOString();
  const index = !asCopy && work.kept !== undefined ? list.findIndex((r) => r.id === work.kept) : -1;
  if (index >= 0) {
    const held = list[index]!;
    const { topic: _t, level: _l, about: _a, ...rest } = held;
    const updated: FigureRecord = { ...rest, title: work.title, dsl: work.code, attrs: { ...work.attrs }, ...filing(work), edited: at };
    const next = [...list];
    next[index] = updated;
    return { all: writeFigures(next), id: held.id };
  }
  const id = newId(now, list);
  const record: FigureRecord = {
    id,
    request: work.title,
    title: work.title,
    ...(work.attrs.scenario ? { base: work.attrs.scenario } : {}),
    dsl: work.code,
    attrs: { ...work.attrs },
    model: "you",
    created: at,
    ...filing(work),
  };
  return putFirst(record, list);
}

/** Puts a new record first and writes the list, naming the figure the cap drops, if one is. */
function putFirst(record: FigureRecord, list: readonly FigureRecord[]): KeepResult {
  const next = [record, ...list];
  const dropped = next.length > FIGURE_CAP ? next[FIGURE_CAP] : undefined;
  return { all: writeFigures(next), id: record.id, ...(dropped ? { dropped } : {}) };
}

/** A figure the model wrote, put first. */
export async function keepModelFigure(
  figure: { request: string; dsl: string; model: string; base?: string },
  now: Date = new Date(),
): Promise<KeepResult> {
  if (started !== null) await started;
  const list = readFigures();
  const id = newId(now, list);
  const record: FigureRecord = {
    id,
    request: figure.request,
    ...(figure.base ? { base: figure.base } : {}),
    dsl: figure.dsl,
    model: figure.model,
    created: new Date(now).toISOString(),
  };
  return putFirst(record, list);
}

/** The notice for a keep that dropped the oldest figure. */
export function droppedNotice(dropped: FigureRecord): string {
  return `Your figures hold at most ${FIGURE_CAP}: the oldest, "${figureTitle(dropped)}", was removed.`;
}

export async function deleteFigure(id: string): Promise<FigureRecord[]> {
  if (started !== null) await started;
  return writeFigures(readFigures().filter((r) => r.id !== id));
}

export function figureTitle(record: FigureRecord): string {
  return record.title || record.request || "A figure";
}

export function figureProvenance(record: FigureRecord): string {
  let line = record.model === "you" ? "Made by you" : `Written by ${record.model ?? "a model"}${record.base ? `, from ${record.base}` : ""}`;
  if (record.created) line += `, ${record.created.slice(0, 10)}`;
  if (record.edited) line += `; edited ${record.edited.slice(0, 10)}`;
  return `${line}.`;
}

/** The reader's figures matching a query: the exact topic, or every word of three or more letters in the title, topic, about and request. */
export function searchFigures(query: string, list: readonly FigureRecord[]): FigureRecord[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...list];
  const words = q.match(/[\p{L}\p{N}]{3,}/gu) ?? [];
  return list.filter((r) => {
    if ((r.topic ?? "").toLowerCase() === q) return true;
    if (words.length === 0) return false;
    const hay = [r.title, r.topic, r.about, r.request].map((s) => s ?? "").join(" ").toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

// The work figure.

export function readWork(): WorkFigure | undefined {
  const text = readText(STORAGE_KEYS.figureWork);
  if (text === null) return undefined;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (typeof v !== "object" || v === null || Array.isArray(v)) return undefined;
  const w = v as Record<string, unknown>;
  if (typeof w.code !== "string" || typeof w.attrs !== "object" || w.attrs === null || Array.isArray(w.attrs)) return undefined;
  const attrs: Record<string, string> = {};
  for (const [k, val] of Object.entries(w.attrs)) if (typeof val === "string") attrs[k] = val;
  return {
    title: typeof w.title === "string" ? w.title : "",
    code: w.code,
    attrs,
    ...(typeof w.kept === "string" ? { kept: w.kept } : {}),
    ...(typeof w.topic === "string" && w.topic !== "" ? { topic: w.topic } : {}),
    ...(typeof w.level === "string" && (LEVELS as readonly string[]).includes(w.level) ? { level: w.level } : {}),
    ...(typeof w.about === "string" && w.about !== "" ? { about: w.about } : {}),
  };
}

export function writeWork(work: WorkFigure): boolean {
  return writeJson(STORAGE_KEYS.figureWork, work);
}

export function workFromTemplate(id: string): WorkFigure {
  const t = figureTemplates.find((x) => x.id === id) ?? figureTemplates[0]!;
  return { title: t.title, code: t.code, attrs: {} };
}

/** The attributes whose values are present and not empty. */
function present(attrs: Readonly<Record<string, string>> | undefined): [string, string][] {
  return Object.entries(attrs ?? {}).filter(([, v]) => typeof v === "string" && v !== "");
}

function sameAttrs(a: Readonly<Record<string, string>> | undefined, b: Readonly<Record<string, string>> | undefined): boolean {
  const pa = present(a);
  const pb = new Map(present(b));
  return pa.length === pb.size && pa.every(([k, v]) => pb.get(k) === v);
}

/** Whether the work figure holds something not kept in Your figures. */
export function isUnkept(work: WorkFigure, list: readonly FigureRecord[]): boolean {
  if (work.code.trim() === "" && !work.attrs.scenario) return false;
  const held = work.kept !== undefined ? list.find((r) => r.id === work.kept) : undefined;
  if (held !== undefined) {
    const filed = (x: { topic?: string; level?: string; about?: string }) => [x.topic ?? "", x.level ?? "", x.about ?? ""].join("|");
    return held.dsl !== work.code || !sameAttrs(held.attrs, work.attrs) || figureTitle(held) !== work.title || filed(held) !== filed(work);
  }
  return !(present(work.attrs).length === 0 && figureTemplates.some((t) => t.code === work.code));
}

/**
 * The lesson fence of a figure: its attributes in order (scenario, the
 * others sorted, caption), then its code. The fence is longer than any run
 * of backticks in the code, so a model's ``` line cannot close it early.
 */
export function figureFence(code: string, attrs: Readonly<Record<string, string>>): string {
  const longest = Math.max(0, ...(code.match(/`+/g) ?? []).map((run) => run.length));
  const marks = "`".repeat(Math.max(3, longest + 1));
  const names = [
    ...(attrs.scenario ? ["scenario"] : []),
    ...Object.keys(attrs)
      .filter((k) => k !== "scenario" && k !== "caption")
      .sort(),
    ...(attrs.caption ? ["caption"] : []),
  ];
  let open = `${marks}figure`;
  for (const name of names) if (attrs[name]) open = setFenceAttribute(open, name, attrs[name]!);
  const body = code.replace(/\s+$/, "");
  return `${open}\n${body === "" ? "" : `${body}\n`}${marks}`;
}

// A store of the list for pages: re-read on every change and when another page changes it.

type Listener = () => void;
const listeners = new Set<Listener>();
let snapshot: readonly FigureRecord[] | null = null;

function notify(): void {
  snapshot = null;
  for (const l of listeners) l();
}

export function subscribeFigures(listener: Listener): () => void {
  listeners.add(listener);
  if (listeners.size === 1 && typeof window !== "undefined") window.addEventListener("storage", onStorage);
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && typeof window !== "undefined") window.removeEventListener("storage", onStorage);
  };
}

function onStorage(e: StorageEvent): void {
  if (e.key === null || e.key === STORAGE_KEYS.figureVarieties) notify();
}

export function figuresSnapshot(): readonly FigureRecord[] {
  if (snapshot === null) snapshot = readFigures();
  return snapshot;
}
