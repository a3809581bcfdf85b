// The assistant's conversation: one per window, about the lessons it was asked in.
// The store sends the reader's questions to the core's engine, takes the
// engine's streamed answer, thoughts, tool calls and usage from the window
// messages of `agent_start`, answers the engine's tool calls with the page's
// own tools and its permission requests without asking the reader, and keeps
// answers as draft lessons.
//
// Components read it through `subscribe`/`getSnapshot`; every change makes a
// new snapshot, and a turn that changes is a new object.

import { Channel, command, errorText, type UpstreamCfg } from "../shell";
import { isLocalEndpoint, serviceName } from "../model-settings";
import { saveDraft } from "../pages/drafts";
import { navigate } from "../shell/frame";
import { turnErrorText } from "./engine-errors";
import { maskSecrets, maskSecretsIn } from "./secrets";
import type { LastQuestion, LessonContext } from "./tool-types";
import { runTool, toolsForEngine } from "./tools";

// ---------------------------------------------------------------- texts

export const CONTINUE_TEXT = "Yes, continue where you stopped.";
export const OUTPUT_LIMIT_NOTICE = "Response stopped because the model reached its output-token limit.";
const ROUNDS_PATTERN = /maximum number of actions I can do without user input/i;

export const NO_MODEL = "No model is chosen: open the model settings (the badge above).";
export const noKeyText = (service: string) =>
  `No key is saved for ${service}. Open the model settings (the badge above) to sign in, give a key, or choose a model on this computer.`;
export const ENGINE_STOPPED = "The assistant engine stopped.";

/** How much of a tool's answer a turn keeps for the view and the transcript. */
const KEPT_ANSWER = 4000;

// ---------------------------------------------------------------- state

export interface ToolEntry {
  readonly id: string;
  readonly title: string;
  readonly status: string;
}

/** One usage record as the core sends it. */
export interface UsageRecord {
  readonly prompt?: number;
  readonly completion?: number;
  readonly reasoning?: number;
  readonly ms?: number;
  readonly [more: string]: unknown;
}

export interface CallRecord {
  readonly name: string;
  readonly args: unknown;
  readonly isError: boolean;
  /** The first 4,000 characters of the answer. */
  readonly answer: string;
}

export interface UserTurn {
  readonly role: "user";
  readonly text: string;
  readonly selection?: string;
}

export interface AssistantTurn {
  readonly role: "assistant";
  readonly text: string;
  readonly thought: string;
  readonly tools: readonly ToolEntry[];
  readonly usage: readonly UsageRecord[];
  readonly lesson: LessonContext | null;
  readonly calls?: readonly CallRecord[];
  readonly stop?: string;
  readonly error?: string;
  readonly saved?: string;
}

export type Turn = UserTurn | AssistantTurn;

export interface AssistantState {
  readonly turns: readonly Turn[];
  readonly busy: boolean;
  /** None before the first question, then the conversation's lesson. */
  readonly about: { readonly lesson: LessonContext | null } | null;
  /** The lesson the shell reports as open. */
  readonly open: LessonContext | null;
}

/** A tool call answered in the page's life, for development. */
export interface AnsweredCall {
  readonly name: string;
  readonly args: unknown;
  readonly answer: string;
}

const EMPTY: AssistantState = { turns: [], busy: false, about: null, open: null };

let state: AssistantState = EMPTY;
let lastQuestion: LastQuestion | null = null;
/** Whether the next message chunk starts a new paragraph: a tool call came since the last one. */
let toolSinceChunk = false;
/**
 * Ids of the engine's tool calls taken in this turn, so that a repeated id
 * runs nothing twice. Kept per turn: a restarted assistant may number its
 * calls from the start again.
 */
const takenCalls = new Set<string>();
const answeredCalls: AnsweredCall[] = [];
/** Counts cleared conversations, so that a late answer never lands in a newer conversation. */
let conversation = 0;
const listeners = new Set<() => void>();

function set(next: Partial<AssistantState>): void {
  state = { ...state, ...next };
  for (const listener of [...listeners]) listener();
}

export function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function getSnapshot(): AssistantState {
  return state;
}

/** The reader's last question (not the continue text), for the tools' drafts. */
export function lastAsked(): LastQuestion | null {
  return lastQuestion;
}

/** Every tool call answered so far. */
export function answeredToolCalls(): readonly AnsweredCall[] {
  return answeredCalls;
}

/** Back to a fresh page, for tests. */
export function resetAssistant(): void {
  state = EMPTY;
  lastQuestion = null;
  toolSinceChunk = false;
  takenCalls.clear();
  answeredCalls.length = 0;
  conversation += 1;
  for (const listener of [...listeners]) listener();
}

/** Changes the turn at `index` of conversation `of`, when it is still there. */
function updateAt(of: number, index: number, change: (turn: AssistantTurn) => AssistantTurn): void {
  if (of !== conversation) return;
  const turn = state.turns[index];
  if (!turn || turn.role !== "assistant") return;
  const changed = change(turn);
  if (changed === turn) return;
  const turns = [...state.turns];
  turns[index] = changed;
  set({ turns });
}

/** The answer a turn's messages belong to: its conversation and its place there. */
interface AnswerPlace {
  readonly of: number;
  readonly index: number;
}
const lastPlace = (): AnswerPlace => ({ of: conversation, index: state.turns.length - 1 });

function clearConversation(): void {
  conversation += 1;
  toolSinceChunk = false;
  set({ turns: [], about: null });
}

// ---------------------------------------------------------------- operations

const sameLesson = (a: LessonContext | null, b: LessonContext | null) => (a?.id ?? null) === (b?.id ?? null);

/**
 * The shell tells the store which lesson is open. The conversation belongs
 * to the window, not to a page: reading on, opening a saved answer's draft
 * or going back keeps it, and the next question tells the engine where the
 * reader is now. Only "Start a new conversation" clears it.
 */
export function setOpenLesson(context: LessonContext | null): void {
  set({ open: context });
}

/** "Start a new conversation". */
export async function newConversation(): Promise<void> {
  try {
    await command("agent_new_session");
  } catch {
    // A new session is made at the next question anyway.
  }
  clearConversation();
}

/** Stops the running turn; its `agent_prompt` then ends with the engine's stop reason. */
export async function stop(): Promise<void> {
  try {
    await command("agent_cancel");
  } catch {
    // Nothing runs.
  }
}

// ---------------------------------------------------------------- the lesson note

async function outlineNote(lesson: LessonContext): Promise<string> {
  const outline = await runTool("doc_outline", {}, { lesson, question: lastQuestion });
  return [
    "The reader has this lesson open. Its outline:",
    outline.text,
    "",
    "Read parts with doc_get or doc_search before relying on them. Cite them with their @label so the reader can click through.",
  ].join("\n");
}

/**
 * What the prompt says of the lesson before the question: the outline in a
 * fresh engine session, a note when the reader moved to another lesson,
 * nothing when the conversation stays with its lesson.
 */
export async function lessonNote(
  fresh: boolean,
  hadConversation: boolean,
  previous: LessonContext | null,
  lesson: LessonContext | null,
): Promise<string | null> {
  if (fresh) return lesson ? outlineNote(lesson) : null;
  if (!hadConversation || sameLesson(previous, lesson)) return null;
  if (previous) {
    const left = `The reader has left the lesson "${previous.title}"`;
    if (!lesson) return `${left}, and has none open now: the doc tools have nothing to read.`;
    return `${left} and opened another. Labels you cited before belong to the lesson they came from; the doc tools now read this one.\n${await outlineNote(lesson)}`;
  }
  return `The reader has opened a lesson; the doc tools now read it.\n${await outlineNote(lesson!)}`;
}

/** The prompt's text: the lesson note, the quoted selection, the question. */
export function promptText(note: string | null, selection: string | null | undefined, question: string): string {
  const lines: string[] = [];
  if (note) lines.push(note, "");
  if (selection) {
    lines.push("The reader selected this text in the lesson:");
    for (const line of selection.split("\n")) lines.push(`> ${line}`);
    lines.push("");
  }
  lines.push(question);
  return lines.join("\n");
}

// ---------------------------------------------------------------- sending

const emptyAnswer = (lesson: LessonContext | null): AssistantTurn => ({
  role: "assistant",
  text: "",
  thought: "",
  tools: [],
  usage: [],
  lesson,
  calls: [],
});

/** Asks a question (or the continue text) with an upstream configuration and the reader's selection. */
export async function send(question: string, upstream: UpstreamCfg | null, selection?: string | null): Promise<void> {
  if (!question || !question.trim() || state.busy) return;
  const continuing = question === CONTINUE_TEXT;
  if (!continuing) lastQuestion = { question, model: upstream?.model ?? "" };
  const hadConversation = state.about !== null;
  const previous = state.about?.lesson ?? null;
  const lesson = continuing && hadConversation ? previous : state.open;
  const user: UserTurn = selection ? { role: "user", text: question, selection } : { role: "user", text: question };
  toolSinceChunk = false;
  takenCalls.clear();
  set({ busy: true, about: { lesson }, turns: [...state.turns, user, emptyAnswer(lesson)] });
  const place = lastPlace();
  const { of, index } = place;
  try {
    if (!upstream) throw NO_MODEL;
    if ((await command("ai_key_needed", { upstream })) === true) throw noKeyText(serviceName(upstream.endpoint));
    // The prompt's answer can reach the page before the last messages of its
    // channel; those still belong to this turn, not to a question asked since.
    const channel = new Channel<unknown>((message) => {
      try {
        handleMessage(message, place);
      } catch (error) {
        console.error("An assistant event could not be handled:", error);
      }
    });
    const started = await command("agent_start", { upstream, tools: toolsForEngine(), web: null, onEvent: channel });
    const fresh = typeof started === "object" && started !== null && started.fresh === true;
    const note = await lessonNote(fresh, hadConversation, previous, lesson);
    const answer = await command("agent_prompt", { prompt: [{ type: "text", text: promptText(note, selection, question) }] });
    const stopReason = typeof answer === "object" && answer !== null ? answer.stopReason : undefined;
    if (typeof stopReason === "string") updateAt(of, index, (turn) => ({ ...turn, stop: stopReason }));
  } catch (error) {
    // The engine's own exit names its standard error's tail; the prompt's
    // failure that follows it says less, so it does not replace it.
    const keyed = upstream !== null && upstream !== undefined && !isLocalEndpoint(upstream.endpoint);
    const text = maskSecrets(turnErrorText(errorText(error), keyed));
    updateAt(of, index, (turn) => (turn.error?.startsWith(ENGINE_STOPPED) ? turn : { ...turn, error: text }));
  } finally {
    set({ busy: false });
  }
}

// ---------------------------------------------------------------- window messages

type Json = Record<string, unknown>;
const record = (value: unknown): Json | null =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Json) : null;
const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

/** A chunk after a tool call starts a paragraph of its own unless a line break already parts them. */
function joinChunk(before: string, chunk: string): string {
  if (!toolSinceChunk) return before + chunk;
  if (before.trim() === "" || /\n[ \t]*$/.test(before) || /^[ \t]*\n/.test(chunk)) return before + chunk;
  return `${before}\n\n${chunk}`;
}

function onUpdate(update: Json, place: AnswerPlace): void {
  const content = record(update.content);
  const change = (edit: (turn: AssistantTurn) => AssistantTurn) => updateAt(place.of, place.index, edit);
  switch (update.sessionUpdate) {
    case "agent_message_chunk": {
      const chunk = text(content?.text);
      if (chunk === undefined) return;
      change((turn) => ({ ...turn, text: joinChunk(turn.text, chunk) }));
      toolSinceChunk = false;
      return;
    }
    case "agent_thought_chunk": {
      const chunk = text(content?.text);
      if (chunk === undefined) return;
      change((turn) => ({ ...turn, thought: turn.thought + chunk }));
      return;
    }
    case "tool_call": {
      const id = text(update.toolCallId) ?? "";
      const entry: ToolEntry = { id, title: text(update.title) || "tool", status: text(update.status) || "pending" };
      change((turn) => ({ ...turn, tools: [...turn.tools, entry] }));
      toolSinceChunk = true;
      return;
    }
    case "tool_call_update": {
      const id = text(update.toolCallId);
      const status = text(update.status);
      if (id === undefined || !status) return;
      change((turn) =>
        turn.tools.some((tool) => tool.id === id) ? { ...turn, tools: turn.tools.map((tool) => (tool.id === id ? { ...tool, status } : tool)) } : turn,
      );
      return;
    }
    default:
      return;
  }
}

/** Runs one of the engine's tool calls with the page's tools and answers it. */
async function onToolCall(callId: string, name: string, args: unknown, place: AnswerPlace): Promise<void> {
  const { of, index } = place;
  const turn = of === conversation ? state.turns[index] : undefined;
  const lesson = turn?.role === "assistant" ? turn.lesson : (state.about?.lesson ?? null);
  let answer: { text: string; isError: boolean };
  try {
    const given = await runTool(name, args, { lesson, question: lastQuestion });
    answer = { text: String(given.text), isError: given.isError === true };
  } catch (error) {
    answer = { text: errorText(error), isError: true };
  }
  const call: CallRecord = { name, args, isError: answer.isError, answer: answer.text.slice(0, KEPT_ANSWER) };
  updateAt(of, index, (turn) => ({ ...turn, calls: [...(turn.calls ?? []), call] }));
  answeredCalls.push({ name, args, answer: answer.text });
  try {
    await command("agent_tool_result", { callId, answer });
  } catch {
    // The engine stopped waiting ("That tool call is no longer waiting.") or stopped altogether.
  }
}

/** A permission request: allowed once when the engine offers that, else refused; never a standing grant. */
export function permissionChoice(options: unknown): string | null {
  if (!Array.isArray(options)) return null;
  const once = options.map(record).find((option) => option?.kind === "allow_once");
  return text(once?.optionId) ?? null;
}

/** The last three lines of the engine's standard error, joined by blanks, secrets masked. */
export function exitText(stderr: unknown): string {
  const lines = (text(stderr) ?? "").split("\n").map((line) => line.trim()).filter(Boolean);
  const tail = maskSecrets(lines.slice(-3).join(" "));
  return `${ENGINE_STOPPED} ${tail}`;
}

/** A message on the channel of `agent_start`, for the last turn. Unknown or malformed messages are ignored. */
export function handleWindowMessage(message: unknown): void {
  handleMessage(message, lastPlace());
}

/** A message on the channel of the turn whose answer is at `place`. */
function handleMessage(message: unknown, place: AnswerPlace): void {
  const envelope = record(message);
  if (!envelope) return;
  const payload = record(envelope.payload);
  switch (envelope.event) {
    case "agent-update": {
      const update = record(payload?.update);
      if (update) onUpdate(update, place);
      return;
    }
    case "agent-tool-call": {
      const callId = text(payload?.callId);
      const name = text(payload?.name);
      if (!callId || !name || takenCalls.has(callId)) return;
      takenCalls.add(callId);
      void onToolCall(callId, name, payload?.args ?? {}, place);
      return;
    }
    case "agent-permission": {
      const requestId = text(payload?.requestId);
      if (!requestId) return;
      const optionId = permissionChoice(record(payload?.params)?.options);
      command("agent_permission_answer", { requestId, optionId }).catch(() => {});
      return;
    }
    case "agent-usage":
      if (payload) updateAt(place.of, place.index, (turn) => ({ ...turn, usage: [...turn.usage, payload as UsageRecord] }));
      return;
    case "agent-exit":
      updateAt(place.of, place.index, (turn) => ({ ...turn, error: exitText(payload?.stderr) }));
      return;
    default:
      // "agent-tool-expired", "agent-call" and anything else.
      return;
  }
}

// ---------------------------------------------------------------- limits

/** Whether a turn stopped at its output-token limit. */
export function hitOutputLimit(turn: AssistantTurn): boolean {
  return turn.stop === "max_tokens" || turn.text.includes(OUTPUT_LIMIT_NOTICE);
}

/** Whether a turn used up the engine's rounds of actions. */
export function ranOutOfRounds(turn: AssistantTurn): boolean {
  return ROUNDS_PATTERN.test(turn.text);
}

/** The answer's text as shown and saved: without the output-limit notice. */
export function cleanText(turn: AssistantTurn): string {
  return turn.text.replace(OUTPUT_LIMIT_NOTICE, "");
}

/** Whether most of the turn's last model call went to thinking. */
export function mostlyThinking(turn: AssistantTurn): boolean {
  const last = turn.usage[turn.usage.length - 1];
  if (!last) return false;
  const reasoning = Number(last.reasoning ?? 0);
  const completion = Number(last.completion ?? 0);
  return reasoning > completion / 2;
}

// ---------------------------------------------------------------- Lean badges

export type LeanVerdict = "checked" | "not proved" | "errors";

/** A Lean file as compared: trailing blanks of each line removed, then trimmed. */
export const leanKey = (code: string) =>
  code
    .split("\n")
    .map((line) => line.replace(/[ \t\r]+$/, ""))
    .join("\n")
    .trim();

function verdictOf(answer: string): LeanVerdict | null {
  if (answer.startsWith("It checks")) return "checked";
  if (answer.startsWith("Not proved")) return "not proved";
  if (/^\d+ error\(s\)/.test(answer)) return "errors";
  return null;
}

/** The verdicts of this conversation's `lean_check` calls up to and including turn `index`, by code. */
export function leanVerdicts(turns: readonly Turn[], index: number): Map<string, LeanVerdict> {
  const verdicts = new Map<string, LeanVerdict>();
  for (const turn of turns.slice(0, index + 1)) {
    if (turn.role !== "assistant") continue;
    for (const call of turn.calls ?? []) {
      if (call.name !== "lean_check" || call.isError) continue;
      const code = record(call.args)?.code;
      const verdict = verdictOf(call.answer);
      if (typeof code === "string" && verdict) verdicts.set(leanKey(code), verdict);
    }
  }
  return verdicts;
}

export interface LeanBadgeText {
  readonly tone: "good" | "warn" | "bad";
  readonly label: string;
  readonly title: string;
}

/** The badge of one Lean block of an answer. */
export function leanBadge(verdicts: ReadonlyMap<string, LeanVerdict>, code: string): LeanBadgeText {
  switch (verdicts.get(leanKey(code))) {
    case "checked":
      return { tone: "good", label: "checked by Lean", title: "Lean checked exactly this code in the sandbox: it is proved on Lean's standard axioms." };
    case "not proved":
      return { tone: "warn", label: "not proved", title: "Lean accepts exactly this code, but it declares an axiom, or uses sorry or native_decide." };
    case "errors":
      return { tone: "bad", label: "has errors", title: "Lean found errors in exactly this code." };
    default:
      return verdicts.size > 0
        ? { tone: "warn", label: "not checked: differs from what Lean checked", title: "The assistant checked Lean in this conversation, but not this code: it is unverified." }
        : {
            tone: "warn",
            label: "not checked: written by the assistant",
            title: "Lean written by the assistant is not run: elaborating Lean can run code. It is unverified until it is checked in a sandbox, or you copy it into your own project.",
          };
  }
}

// ---------------------------------------------------------------- saving

/** Keeps the answer of turn `index` as a draft lesson and opens it. */
export async function saveAnswer(index: number): Promise<void> {
  const turn = state.turns[index];
  if (!turn || turn.role !== "assistant") return;
  const before = state.turns[index - 1];
  const question = before?.role === "user" ? before.text : "";
  const of = conversation;
  const author = { kind: "assistant", model: lastQuestion?.model ?? "", question };
  const transcript = maskSecretsIn({ question, stop: turn.stop ?? null, usage: turn.usage, calls: turn.calls ?? [] });
  try {
    const id = await saveDraft(cleanText(turn), author, transcript, null, null);
    updateAt(of, index, (current) => ({ ...current, saved: id }));
    await navigate(`draft/${id}`);
  } catch (error) {
    updateAt(of, index, (current) => ({ ...current, error: `Not saved: ${maskSecrets(errorText(error))}` }));
  }
}
