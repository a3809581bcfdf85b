// The page's side of the bridge to the core: commands called by name with a
// JSON argument object, per-call channels, window events and the shell's
// resources.
//
// The desktop shell marks the program's own page before any of its scripts
// run (`window.__QUORVANE_SHELL__`, with this run's page mark and the
// command address). Without the mark — a plain browser during development —
// the bridge calls nothing: every call rejects with `CORE_ABSENT`.
//
// The core answers a call through the fetch's response: the answer's JSON,
// or an error message that becomes the rejection, a plain string. Channel
// messages and events come back as one script call per batch,
// `window.__QUORVANE_IPC__.deliver(entries)`, in the order the core sent
// them; a message too large to travel inline is fetched with the shell's
// channel-data fetch, and every channel hands its messages to its callback
// in their numbered order.

/** What the shell gives the program's own page. */
export interface ShellMark {
  readonly mark: string;
  readonly ipc: string;
  /** Only in a test build of the program. */
  readonly test?: true;
}

/** One delivered entry: a channel message ("m"), a message to fetch ("f"), a channel's close ("c") or an event ("e"). */
export type Entry =
  | readonly ["m", number, number, unknown]
  | readonly ["f", number, number]
  | readonly ["c", number, number]
  | readonly ["e", string, unknown];

/** What the core calls in the page, and the bridge for scripts run in the page by the test driver. */
export interface Receiver {
  deliver(entries: readonly Entry[]): void;
  readonly invoke: typeof invoke;
  readonly Channel: typeof Channel;
  readonly listen: typeof listen;
  readonly unlisten: typeof unlisten;
}

declare global {
  interface Window {
    __QUORVANE_SHELL__?: ShellMark;
    __QUORVANE_IPC__?: Receiver;
  }
}

/** The rejection of every call made outside the desktop program. */
export const CORE_ABSENT = "The program's core is not here: this page is open outside Quorvane.";

/** The shell command that hands over a channel message held by the core. */
export const CHANNEL_FETCH = "plugin:__CHANNEL__|fetch";

function shellMark(): ShellMark | undefined {
  return typeof window === "undefined" ? undefined : window.__QUORVANE_SHELL__;
}

/** True only in the program's own window, whose page the shell has marked. */
export function inDesktopShell(): boolean {
  return shellMark() !== undefined;
}

/** The arguments of a call: a JSON object, or raw bytes. */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

/**
 * Calls a command of the core by name. Resolves with its answer; rejects
 * with the core's error message (a string) or with `CORE_ABSENT`.
 */
export async function invoke<T = unknown>(command: string, args: InvokeArgs = {}): Promise<T> {
  const shell = shellMark();
  if (!shell) throw CORE_ABSENT;
  const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
  let response: Response;
  try {
    response = await fetch(shell.ipc + encodeURIComponent(command), {
      method: "POST",
      body: raw ? (args as BodyInit) : JSON.stringify(args),
      headers: {
        "Content-Type": raw ? "application/octet-stream" : "application/json",
        "Quorvane-Page": shell.mark,
      },
    });
  } catch (error) {
    throw `The program's core did not answer ${command}: ${error instanceof Error ? error.message : String(error)}`;
  }
  const text = await response.text();
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw `The program's core answered ${command} with something that is not JSON.`;
  }
  if (!response.ok) throw typeof value === "string" ? value : JSON.stringify(value);
  return value as T;
}

// ---------------------------------------------------------------- channels

const channels = new Map<number, Channel<never>>();

function freshId(taken: (id: number) => boolean): number {
  // Random numbers, so that a script meant for an earlier page of this
  // window can never reach a channel of this one by accident.
  const word = new Uint32Array(1);
  for (;;) {
    crypto.getRandomValues(word);
    if (word[0] !== 0 && !taken(word[0])) return word[0];
  }
}

type Slot<T> = { ready: false } | { ready: true; value: T } | { ready: true; missing: true };

/**
 * A per-call channel: pass it as an argument and the core's messages on it
 * reach `onmessage` in the order sent. When the core lets go of it, the
 * channel closes after its last message and `onclose` runs.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  onclose: () => void = () => {};
  #next = 0;
  #closeAt: number | undefined;
  #closed = false;
  readonly #slots = new Map<number, Slot<T>>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = freshId((id) => channels.has(id));
    channels.set(this.id, this as unknown as Channel<never>);
  }

  /** Whether the core has closed the channel and every message was handed over. */
  get closed(): boolean {
    return this.#closed;
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }

  /** @internal A message as delivered by the core. */
  receive(index: number, message: T): void {
    this.#slots.set(index, { ready: true, value: message });
    this.#drain();
  }

  /** @internal A message the core holds for the page to fetch. */
  receiveHeld(index: number): void {
    const slot: Slot<T> = { ready: false };
    this.#slots.set(index, slot);
    invoke<T>(CHANNEL_FETCH, { channel: this.id, index }).then(
      (value) => this.#slots.set(index, { ready: true, value }),
      () => this.#slots.set(index, { ready: true, missing: true }),
    ).finally(() => this.#drain());
  }

  /** @internal The core let go: `count` messages were sent in all. */
  receiveClose(count: number): void {
    this.#closeAt = count;
    this.#drain();
  }

  #drain(): void {
    for (;;) {
      const slot = this.#slots.get(this.#next);
      if (!slot || !slot.ready) break;
      this.#slots.delete(this.#next);
      this.#next += 1;
      if (!("missing" in slot)) this.onmessage(slot.value);
    }
    if (!this.#closed && this.#closeAt !== undefined && this.#next >= this.#closeAt) {
      this.#closed = true;
      channels.delete(this.id);
      this.onclose();
    }
  }
}

// ---------------------------------------------------------------- events

/** An event as a listener receives it. */
export interface ShellEvent<T> {
  readonly event: string;
  readonly payload: T;
}

const listeners = new Map<string, Map<number, (event: ShellEvent<unknown>) => void>>();
let lastHandler = 0;

/**
 * Listens to an event sent to this window; resolves with the function that
 * stops listening.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<() => Promise<void>> {
  if (!inDesktopShell()) throw CORE_ABSENT;
  const id = ++lastHandler;
  let handlers = listeners.get(event);
  if (!handlers) listeners.set(event, (handlers = new Map()));
  handlers.set(id, handler as (event: ShellEvent<unknown>) => void);
  try {
    await invoke("plugin:event|listen", { event, handler: id });
  } catch (error) {
    forget(event, id);
    throw error;
  }
  return () => unlisten(event, id);
}

/** Stops the listener `handler` of `event`. */
export async function unlisten(event: string, handler: number): Promise<void> {
  forget(event, handler);
  await invoke("plugin:event|unlisten", { event, handler });
}

function forget(event: string, handler: number): void {
  const handlers = listeners.get(event);
  handlers?.delete(handler);
  if (handlers?.size === 0) listeners.delete(event);
}

// ---------------------------------------------------------------- resources

/** Something the core keeps for this page between calls, addressed by number. */
export class Resource {
  constructor(readonly rid: number) {}

  close(): Promise<void> {
    return invoke<null>("plugin:resources|close", { rid: this.rid }).then(() => undefined);
  }
}

// ---------------------------------------------------------------- receiver

/** Hands each delivered entry to its channel or to the event's listeners. */
export function deliver(entries: readonly Entry[]): void {
  for (const entry of entries) {
    switch (entry[0]) {
      case "m":
        channels.get(entry[1])?.receive(entry[2], entry[3] as never);
        break;
      case "f":
        channels.get(entry[1])?.receiveHeld(entry[2]);
        break;
      case "c":
        channels.get(entry[1])?.receiveClose(entry[2]);
        break;
      case "e":
        for (const handler of [...(listeners.get(entry[1])?.values() ?? [])]) {
          handler({ event: entry[1], payload: entry[2] });
        }
        break;
    }
  }
}

/** Puts the receiver in place; the shell's scripts find it there. */
export function installReceiver(): void {
  if (!inDesktopShell() || window.__QUORVANE_IPC__) return;
  Object.defineProperty(window, "__QUORVANE_IPC__", {
    value: Object.freeze({ deliver, invoke, Channel, listen, unlisten }),
  });
}

installReceiver();
