// A fake of the assistant's engine behind the fake core's `agent_*` commands:
// a turn calls one of the page's tools and waits for its answer, streams a
// reply in chunks on the window's channel, reports its model calls, and ends
// with a stop reason, or with "cancelled" when the page stops it.

import type { FakeCore } from "./core";

export interface FakeEngineOptions {
  /** The reply, streamed in `chunks` pieces. */
  readonly reply?: string;
  readonly chunks?: number;
  /** Chunks sent in one delivery, as the core batches its messages. */
  readonly batch?: number;
  /** Milliseconds between deliveries (0: the next task, without the clamp nested timers get). */
  readonly pauseMs?: number;
  /** A tool the engine calls before it answers, waiting for the page's result. */
  readonly tool?: { readonly name: string; readonly args: Record<string, unknown> } | null;
  readonly stopReason?: string;
  /** A turn that goes on until it is stopped. */
  readonly endless?: boolean;
}

export interface FakeEngine {
  /** Every tool result the page sent, by call id. */
  readonly results: Map<string, unknown>;
  /** Changes what the next turns do. */
  configure(options: FakeEngineOptions): void;
}

const DEFAULTS: Required<Omit<FakeEngineOptions, "tool">> & { tool: FakeEngineOptions["tool"] } = {
  reply: "The lesson proves the **mean value theorem**: for $f$ continuous on $[a, b]$ there is $c$ with $f'(c) = \\frac{f(b) - f(a)}{b - a}$.",
  chunks: 12,
  batch: 1,
  pauseMs: 0,
  tool: { name: "doc_outline", args: {} },
  stopReason: "end_turn",
  endless: false,
};

/** Splits a text into `count` pieces of nearly equal length, in order. */
export function pieces(text: string, count: number): string[] {
  const n = Math.max(1, Math.min(count, text.length));
  const out: string[] = [];
  for (let i = 0; i < n; i++) out.push(text.slice(Math.floor((i * text.length) / n), Math.floor(((i + 1) * text.length) / n)));
  return out;
}

/** Answers the `agent_*` commands of a fake core with a scripted engine. */
export function installFakeEngine(core: FakeCore, options: FakeEngineOptions = {}): FakeEngine {
  let script = { ...DEFAULTS, ...options };
  let channel: number | null = null;
  let session = 0;
  let calls = 0;
  let cancelled = false;
  const waiting = new Map<string, (answer: unknown) => void>();
  const results = new Map<string, unknown>();
  const update = (body: Record<string, unknown>) => channel !== null && core.send(channel, { event: "agent-update", payload: { update: body } });
  const pause = () =>
    new Promise<void>((done) => {
      if (script.pauseMs > 0) {
        setTimeout(done, script.pauseMs);
        return;
      }
      const { port1, port2 } = new MessageChannel();
      port1.onmessage = () => {
        port1.close();
        done();
      };
      port2.postMessage(null);
    });

  core.answer("agent_start", (args: Record<string, unknown>) => {
    channel = core.channelOf(args.onEvent);
    const fresh = session === 0;
    if (fresh) session = 1;
    return { contextLimit: 64000, fresh, model: "fake", sessionId: `s${session}` };
  });
  core.answer("agent_new_session", () => {
    session += 1;
    return { sessionId: `s${session}` };
  });
  core.answer("agent_cancel", () => {
    cancelled = true;
    return null;
  });
  core.answer("agent_permission_answer", () => null);
  core.answer("agent_tool_result", (args: Record<string, unknown>) => {
    const callId = String(args.callId);
    const take = waiting.get(callId);
    if (!take) throw "That tool call is no longer waiting.";
    waiting.delete(callId);
    results.set(callId, args.answer);
    take(args.answer);
    return null;
  });
  core.answer("agent_prompt", async () => {
    cancelled = false;
    const started = performance.now();
    if (script.tool && channel !== null) {
      calls += 1;
      const callId = `t${calls}`;
      update({ sessionUpdate: "tool_call", toolCallId: `call-${calls}`, title: script.tool.name, status: "pending" });
      const answered = new Promise((done) => waiting.set(callId, done));
      core.send(channel, { event: "agent-tool-call", payload: { callId, name: script.tool.name, args: script.tool.args } });
      await answered;
      update({ sessionUpdate: "tool_call_update", toolCallId: `call-${calls}`, status: "completed" });
      core.send(channel, { event: "agent-usage", payload: { prompt: 1200, completion: 40, reasoning: 10, ms: 300 } });
    }
    const parts = pieces(script.reply, script.chunks);
    for (let i = 0; script.endless || i < parts.length; i += script.batch) {
      if (cancelled) return { stopReason: "cancelled" };
      for (let j = i; j < i + script.batch && (script.endless || j < parts.length); j++) {
        update({ sessionUpdate: "agent_message_chunk", content: { type: "text", text: parts[j % parts.length] } });
      }
      await pause();
    }
    core.send(channel!, {
      event: "agent-usage",
      payload: { prompt: 1500, completion: Math.ceil(script.reply.length / 4), reasoning: 0, ms: Math.round(performance.now() - started) },
    });
    return { stopReason: script.stopReason };
  });

  return {
    results,
    configure(next) {
      script = { ...script, ...next };
    },
  };
}
