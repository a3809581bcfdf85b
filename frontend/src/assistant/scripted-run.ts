// The scripted run, a development hook: the core may hand the page a question
// to ask by itself (`dev_auto_ask`), and the page keeps what happened with
// `dev_save_transcript`. The run lives outside the panel, which it hides and
// shows again.

import { chosenUpstream } from "../model-settings";
import { placementStore } from "../panels";
import { command, errorText } from "../shell";
import { navigate } from "../shell/frame";
import { maskSecretsIn } from "./secrets";
import {
  answeredToolCalls,
  type AssistantTurn,
  CONTINUE_TEXT,
  getSnapshot,
  hitOutputLimit,
  ranOutOfRounds,
  send,
  subscribe,
  type Turn,
} from "./store";

/** The pause before each continue. */
const CONTINUE_PAUSE_MS = 500;

export interface ScriptedRequest {
  readonly question: string;
  readonly lesson: string;
  readonly move?: string;
  readonly close?: number;
  readonly continues: number;
}

/** The request as the core gave it, or none when it is not one. */
export function readRequest(value: unknown): ScriptedRequest | null {
  if (typeof value !== "object" || value === null) return null;
  const given = value as Record<string, unknown>;
  if (typeof given.question !== "string" || !given.question.trim()) return null;
  const whole = (n: unknown) => (typeof n === "number" && Number.isFinite(n) ? Math.max(0, Math.floor(n)) : undefined);
  return {
    question: given.question,
    lesson: typeof given.lesson === "string" ? given.lesson : "none",
    move: typeof given.move === "string" && given.move ? given.move : undefined,
    close: whole(given.close),
    continues: whole(given.continues) ?? 0,
  };
}

export interface ScriptedPanel {
  show(): void;
  hide(): void;
}

const dockPanel: ScriptedPanel = {
  show: () => placementStore.show("assistant"),
  hide: () => placementStore.set("assistant", { open: false }),
};

const modelCalls = (turns: readonly Turn[]) => turns.reduce((n, turn) => n + (turn.role === "assistant" ? turn.usage.length : 0), 0);

/** The turns as the transcript keeps them: each lesson by its id and title. */
function transcriptTurns(turns: readonly Turn[]): unknown[] {
  return turns.map((turn) =>
    turn.role === "assistant" ? { ...turn, lesson: turn.lesson ? { id: turn.lesson.id, title: turn.lesson.title } : null } : turn,
  );
}

const started = new WeakSet<object>();

/** Starts the run for a request once, however often the panel mounts with it. */
export function startScriptedRun(request: unknown): void {
  if (typeof request !== "object" || request === null || started.has(request)) return;
  started.add(request);
  void runScripted(request).catch((error) => console.error("The scripted assistant run failed:", errorText(error)));
}

/** Asks the request's question, moves and hides as asked, continues, and saves the transcript. */
export async function runScripted(
  value: unknown,
  panel: ScriptedPanel = dockPanel,
  pause: (ms: number) => Promise<void> = (ms) => new Promise((done) => setTimeout(done, ms)),
): Promise<void> {
  const request = readRequest(value);
  if (!request) return;
  const happened: string[] = [];
  const calls = modelCalls(getSnapshot().turns);
  let hidden = false;
  let shownAgain = false;
  const watch = () => {
    const made = modelCalls(getSnapshot().turns) - calls;
    if (request.move && !hidden && made >= 1) {
      hidden = true;
      happened.push(`after the first model call: moved to ${request.move} and hid the panel`);
      void navigate(request.move);
      panel.hide();
    }
    if (hidden && !shownAgain && request.close !== undefined && made >= 1 + request.close) {
      shownAgain = true;
      happened.push(`after ${made} model calls: showed the panel again`);
      panel.show();
    }
  };
  const stopWatching = subscribe(watch);
  try {
    happened.push("asked the question");
    await send(request.question, chosenUpstream());
    if (hidden && !shownAgain) {
      shownAgain = true;
      happened.push("the turn ended: showed the panel again");
      panel.show();
    }
    for (let n = 0; n < request.continues; n++) {
      const last = getSnapshot().turns.at(-1);
      if (!last || last.role !== "assistant" || !(hitOutputLimit(last as AssistantTurn) || ranOutOfRounds(last as AssistantTurn))) break;
      await pause(CONTINUE_PAUSE_MS);
      happened.push(`continued (${n + 1})`);
      await send(CONTINUE_TEXT, chosenUpstream());
    }
  } finally {
    stopWatching();
  }
  const transcript = maskSecretsIn({
    question: request.question,
    lesson: request.lesson,
    happened,
    turns: transcriptTurns(getSnapshot().turns),
    toolCalls: answeredToolCalls(),
  });
  await command("dev_save_transcript", { json: JSON.stringify(transcript, null, 2) });
}
