// The page's Python client: one worker, started once and shared, runs one
// script at a time within a time limit. Ending a run ends the worker (a
// running script cannot be interrupted any other way); the next run starts
// the runtime again.

import { command, inDesktopShell } from "../shell";
import { explainTraceback, pythonHint } from "./explain";
import type { FromWorker, PyResult, RunEvent, ToWorker } from "./protocol";

export const RUNTIME_MISSING = "Python's runtime is not downloaded yet. Open Set up to get it, once.";
const WORKER_FAILED = "the Python worker failed to start";

/** The part of a worker the client uses; a test hands in its own. */
export interface WorkerLike {
  postMessage(message: ToWorker): void;
  terminate(): void;
  onmessage: ((event: { data: FromWorker }) => void) | null;
  onerror: ((event: { message?: string }) => void) | null;
}

export interface RunnerSurroundings {
  readonly makeWorker: () => WorkerLike;
  /** Calls a core command; absent outside the program. */
  readonly call?: (name: "downloads_status" | "python_packages") => Promise<unknown>;
  /** The page's origin, for the runtime's address outside the program. */
  readonly origin: () => string;
}

interface Pending {
  id: number;
  readonly code: string;
  readonly onEvent: (event: RunEvent) => void;
  readonly resolve: (result: PyResult) => void;
  timer?: ReturnType<typeof setTimeout>;
}

interface PackageList {
  readonly runtime: string;
  readonly wheels: readonly string[];
  readonly packages: readonly string[];
}

function texts(value: unknown): string[] | null {
  return Array.isArray(value) && value.every((v) => typeof v === "string") ? (value as string[]) : null;
}

function readPackages(answer: unknown): PackageList | null {
  const record = answer as Record<string, unknown> | null;
  const wheels = texts(record?.wheels);
  const packages = texts(record?.packages);
  if (typeof record?.runtime !== "string" || !record.runtime.endsWith("/") || !wheels || !packages) return null;
  return { runtime: record.runtime, wheels, packages };
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class PythonRunner {
  /** The package names that plug-ins bring. */
  plugins: readonly string[] = [];
  /** The worker's start-up status; an empty text once it is ready. */
  onStatus: ((text: string) => void) | null = null;

  private worker: WorkerLike | null = null;
  private starting: Promise<void> | null = null;
  private failStart: ((error: Error) => void) | null = null;
  private pending: Pending | null = null;
  private lastId = 0;

  constructor(private readonly surroundings: RunnerSurroundings) {}

  /** Starts the runtime once; every caller shares the one start. */
  start(): Promise<void> {
    if (!this.starting) {
      const starting = this.startOnce();
      this.starting = starting;
      // A failed start leaves nothing behind: the next call starts afresh.
      starting.catch(() => {
        if (this.starting === starting) this.dropWorker();
      });
    }
    return this.starting;
  }

  private async startOnce(): Promise<void> {
    const { call } = this.surroundings;
    if (call) {
      let parts: unknown = null;
      try {
        parts = await call("downloads_status");
      } catch {
        // A status that cannot be read does not stop Python: the start says what is missing.
      }
      const python = Array.isArray(parts) ? (parts as { id?: unknown; ready?: unknown }[]).find((part) => part?.id === "python") : undefined;
      if (python && python.ready !== true) throw new Error(RUNTIME_MISSING);
    }
    let list: PackageList | null = null;
    if (call) list = readPackages(await call("python_packages").catch(() => null));
    list ??= { runtime: `${this.surroundings.origin()}/pyodide/`, wheels: [], packages: [] };
    this.plugins = list.packages;

    const worker = this.surroundings.makeWorker();
    this.worker = worker;
    await new Promise<void>((resolve, reject) => {
      this.failStart = reject;
      worker.onmessage = ({ data }) => {
        if (this.worker !== worker) return;
        if (data.type === "status") this.onStatus?.(data.text);
        else if (data.type === "ready") {
          this.onStatus?.("");
          this.failStart = null;
          resolve();
        } else if (data.type === "failed") reject(new Error(data.error));
        else this.fromRun(data);
      };
      worker.onerror = (event) => {
        if (this.worker !== worker) return;
        const text = event.message || WORKER_FAILED;
        if (this.failStart) reject(new Error(text));
        else this.crashed(text);
      };
      worker.postMessage({ type: "init", base: list.runtime, wheels: list.wheels });
    });
  }

  /**
   * Runs a script; a run still pending is stopped first. Resolves with the
   * run's result; rejects only when the runtime cannot start.
   */
  run(code: string, onEvent: (event: RunEvent) => void, limitSeconds = 120): Promise<PyResult> {
    if (this.pending) this.end("stop");
    return new Promise<PyResult>((resolve, reject) => {
      const pending: Pending = { id: 0, code, onEvent, resolve };
      this.pending = pending;
      // The limit counts from the call: a start that never answers ends too.
      pending.timer = setTimeout(() => this.pending === pending && this.end("timeout"), limitSeconds * 1000);
      this.start().then(
        () => {
          if (this.pending !== pending || !this.worker) return;
          pending.id = ++this.lastId;
          this.worker.postMessage({ type: "run", id: pending.id, code });
        },
        (error) => {
          if (this.pending !== pending) return;
          clearTimeout(pending.timer);
          this.pending = null;
          reject(error instanceof Error ? error : new Error(messageOf(error)));
        },
      );
    });
  }

  stop(): void {
    this.end("stop");
  }

  restart(): void {
    this.end("stop");
  }

  private fromRun(message: FromWorker): void {
    const pending = this.pending;
    if (!pending || !("id" in message) || message.id !== pending.id) return;
    if (message.type === "stream") pending.onEvent({ type: "stream", stream: message.stream, text: message.text });
    else if (message.type === "show") pending.onEvent({ type: "show", kind: message.kind, data: message.data, title: message.title });
    else if (message.type === "done") {
      clearTimeout(pending.timer);
      this.pending = null;
      if (message.ok) {
        pending.resolve({ ok: true, ms: message.ms });
        return;
      }
      const raw = message.error ?? "";
      const explained = explainTraceback(raw, pending.code);
      pending.resolve({ ok: false, ms: message.ms, raw, error: { ...explained, hint: pythonHint(explained.message, this.plugins) } });
    }
  }

  /** The worker died under a run: the run fails with what it said, and the next run starts afresh. */
  private crashed(text: string): void {
    const pending = this.pending;
    this.pending = null;
    this.dropWorker();
    if (pending) {
      clearTimeout(pending.timer);
      pending.resolve({ ok: false, ms: 0, raw: `Python stopped unexpectedly: ${text}` });
    }
  }

  private dropWorker(): void {
    const worker = this.worker;
    const failStart = this.failStart;
    this.worker = null;
    this.starting = null;
    this.failStart = null;
    if (worker) {
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
    }
    failStart?.(new Error("Python was stopped before it started."));
  }

  private end(reason: "stop" | "timeout"): void {
    const pending = this.pending;
    this.pending = null;
    this.dropWorker();
    if (pending) {
      clearTimeout(pending.timer);
      pending.resolve({ ok: false, ms: 0, stopped: reason });
    }
  }
}

let shared: PythonRunner | null = null;

/** Puts a client of the caller's in place of the page's (a test's, over a fake worker); null forgets it. */
export function setPythonRunner(runner: PythonRunner | null): void {
  shared = runner;
}

/** The page's one client, made on first use. */
export function pythonRunner(): PythonRunner {
  shared ??= new PythonRunner({
    makeWorker: () => new Worker(new URL("./worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike,
    call: inDesktopShell() ? (name) => command(name) : undefined,
    origin: () => location.origin,
  });
  return shared;
}
