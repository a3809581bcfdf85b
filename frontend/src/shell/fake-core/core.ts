// A fake of the program's core for the page's tests, in Vitest and in a
// browser: it marks the page as the program's own, answers the bridge's
// command fetches from a script, keeps a log of every call, and sends
// events and channel messages the way the core does (through the page's
// receiver).

import { deliver, installReceiver } from "../bridge";
import { LEAN_FIXTURE_ANSWERS } from "./lean-answers";
import { modelAnswers } from "./model-answers";

/** The fake's command address; nothing is ever fetched from it. */
export const FAKE_IPC = "fake-core://localhost/";

/** Answers one call: a value, or a promise of one; throwing (or rejecting) a string fails the call with that text. */
export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeCall {
  readonly command: string;
  readonly args: Record<string, unknown>;
}

export interface FakeCore {
  /** Every call the page made, in order (the bridge's own event listening included). */
  readonly calls: readonly FakeCall[];
  /** Scripts a command: a handler, or a plain value to answer every call with. */
  answer(command: string, answer: FakeHandler | unknown): void;
  /** Makes a command fail with a text. */
  fail(command: string, message: string): void;
  /** The argument objects of every call of one command. */
  callsOf(command: string): Record<string, unknown>[];
  /** Whether the page listens to an event. */
  listening(event: string): boolean;
  /** Sends an event to the window, as the core's menu does; answers whether the page listened. */
  emit(event: string, payload?: unknown): boolean;
  /** The channel id passed as an argument ("__CHANNEL__:{id}"). */
  channelOf(value: unknown): number;
  /** Sends the next message on a channel. */
  send(channel: number, message: unknown): void;
  /** Lets go of a channel after the messages sent so far. */
  close(channel: number): void;
  /** Forgets the log; scripted answers stay. */
  clearCalls(): void;
  /** Puts the page's fetch back and removes the mark. */
  uninstall(): void;
}

/** What the fake answers before a test scripts anything: only the bridge's own event commands. */
export interface FakeCoreOptions {
  /** Plain answers by command name. */
  readonly answers?: Readonly<Record<string, unknown>>;
}

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

function reply(status: number, value: unknown): Response {
  return new Response(JSON.stringify(value ?? null), { status, headers: { "Content-Type": "application/json" } });
}

/** Installs the fake core in this page (or test environment) and answers it. */
export function installFakeCore(options: FakeCoreOptions = {}): FakeCore {
  const calls: FakeCall[] = [];
  const handlers = new Map<string, FakeHandler>();
  const listeners = new Map<string, Set<number>>();
  const sent = new Map<number, number>();

  const answer = (command: string, value: FakeHandler | unknown) =>
    handlers.set(command, typeof value === "function" ? (value as FakeHandler) : () => value);
  for (const [command, value] of Object.entries(LEAN_FIXTURE_ANSWERS)) answer(command, value);
  for (const [command, value] of Object.entries(modelAnswers())) answer(command, value);
  for (const [command, value] of Object.entries(options.answers ?? {})) answer(command, value);

  handlers.set("plugin:event|listen", (args) => {
    const event = String(args.event);
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event)!.add(Number(args.handler));
    return null;
  });
  handlers.set("plugin:event|unlisten", (args) => {
    listeners.get(String(args.event))?.delete(Number(args.handler));
    return null;
  });

  const pageFetch = globalThis.fetch;
  const fakeFetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = requestUrl(input);
    if (!url.startsWith(FAKE_IPC)) return pageFetch(input, init);
    const command = decodeURIComponent(url.slice(FAKE_IPC.length));
    const body = init?.body;
    const args = (typeof body === "string" && body ? JSON.parse(body) : {}) as Record<string, unknown>;
    calls.push({ command, args });
    const handler = handlers.get(command);
    if (!handler) return reply(400, `The fake core has no answer for ${command}.`);
    try {
      return reply(200, await handler(args));
    } catch (error) {
      return reply(400, typeof error === "string" ? error : error instanceof Error ? error.message : String(error));
    }
  };
  globalThis.fetch = fakeFetch as typeof fetch;
  window.__QUORVANE_SHELL__ = { mark: "fake-core", ipc: FAKE_IPC };
  installReceiver();

  return {
    calls,
    answer,
    fail: (command, message) =>
      handlers.set(command, () => {
        throw message;
      }),
    callsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    listening: (event) => (listeners.get(event)?.size ?? 0) > 0,
    emit(event, payload = null) {
      deliver([["e", event, payload]]);
      return (listeners.get(event)?.size ?? 0) > 0;
    },
    channelOf(value) {
      const match = /^__CHANNEL__:(\d+)$/.exec(String(value));
      if (!match) throw new Error(`not a channel: ${String(value)}`);
      return Number(match[1]);
    },
    send(channel, message) {
      const index = sent.get(channel) ?? 0;
      sent.set(channel, index + 1);
      deliver([["m", channel, index, message]]);
    },
    close(channel) {
      deliver([["c", channel, sent.get(channel) ?? 0]]);
    },
    clearCalls: () => void calls.splice(0),
    uninstall() {
      if (globalThis.fetch === fakeFetch) globalThis.fetch = pageFetch;
      delete window.__QUORVANE_SHELL__;
    },
  };
}
