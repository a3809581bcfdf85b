// The client and the run queue over a fake worker and fake timers.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { FromWorker, RunEvent, ToWorker } from "./protocol";
import { NOT_RUN, REPLACED, handToPanel, onPending, runInPanel, takePending } from "./queue";
import { PythonRunner, RUNTIME_MISSING, type WorkerLike } from "./runner";

class FakeWorker implements WorkerLike {
  sent: ToWorker[] = [];
  terminated = false;
  onmessage: ((event: { data: FromWorker }) => void) | null = null;
  onerror: ((event: { message?: string }) => void) | null = null;
  postMessage(message: ToWorker): void {
    this.sent.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  say(data: FromWorker): void {
    this.onmessage?.({ data });
  }
  lastRun(): Extract<ToWorker, { type: "run" }> {
    return this.sent.filter((m) => m.type === "run").at(-1) as Extract<ToWorker, { type: "run" }>;
  }
}

function setUp(answers: Record<string, unknown> = {}) {
  const workers: FakeWorker[] = [];
  const statuses: string[] = [];
  const runner = new PythonRunner({
    makeWorker: () => {
      const worker = new FakeWorker();
      workers.push(worker);
      return worker;
    },
    call: async (name) => {
      const answer = answers[name];
      if (answer instanceof Error) throw answer;
      return answer;
    },
    origin: () => "http://page.test",
  });
  runner.onStatus = (text) => statuses.push(text);
  return { runner, workers, statuses };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const READY_PACKAGES = { type: "ready", packages: ["numpy"] } as const;

describe("PythonRunner", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("starts once on the answered runtime, passes its own run's output on and ignores others'", async () => {
    const { runner, workers, statuses } = setUp({
      downloads_status: [{ id: "python", ready: true }],
      python_packages: { runtime: "kvdpy://localhost/runtime/", wheels: ["kvdpy://localhost/p/a.whl"], packages: ["networkx"] },
    });
    const events: RunEvent[] = [];
    const done = runner.run("print(1)", (e) => events.push(e));
    void runner.start();
    await flush();
    expect(workers).toHaveLength(1);
    const worker = workers[0];
    expect(worker.sent).toEqual([{ type: "init", base: "kvdpy://localhost/runtime/", wheels: ["kvdpy://localhost/p/a.whl"] }]);
    worker.say({ type: "status", text: "Starting Python…" });
    worker.say(READY_PACKAGES);
    await flush();
    expect(statuses).toEqual(["Starting Python…", ""]);
    const { id } = worker.lastRun();
    worker.say({ type: "stream", id: id + 1, stream: "out", text: "other\n" });
    worker.say({ type: "stream", id, stream: "out", text: "1\n" });
    worker.say({ type: "show", id, kind: "svg", data: "<svg/>", title: "t" });
    worker.say({ type: "done", id: id + 1, ok: true, ms: 1 });
    worker.say({ type: "done", id, ok: true, ms: 4 });
    expect(await done).toEqual({ ok: true, ms: 4 });
    expect(events).toEqual([
      { type: "stream", stream: "out", text: "1\n" },
      { type: "show", kind: "svg", data: "<svg/>", title: "t" },
    ]);
    expect(runner.plugins).toEqual(["networkx"]);
  });

  test("a failed run is explained, with the hint naming the plug-ins' packages", async () => {
    const { runner, workers } = setUp({ python_packages: { runtime: "kvdpy://localhost/runtime/", wheels: [], packages: ["pandas"] } });
    const done = runner.run("import networkx", () => {});
    await flush();
    workers[0].say(READY_PACKAGES);
    await flush();
    const raw = 'Traceback (most recent call last):\n  File "<exec>", line 1, in <module>\nModuleNotFoundError: No module named \'networkx\'';
    workers[0].say({ type: "done", id: workers[0].lastRun().id, ok: false, error: raw, ms: 3 });
    const result = await done;
    expect(result.raw).toBe(raw);
    expect(result.error?.frames).toEqual([{ line: 1, fn: "<module>", source: "import networkx" }]);
    expect(result.error?.hint).toContain("numpy, scipy, sympy, matplotlib, pandas;");
  });

  test("the time limit ends the worker as timeout, and the next run starts afresh", async () => {
    const { runner, workers } = setUp();
    const done = runner.run("while True: pass", () => {}, 2);
    await flush();
    workers[0].say(READY_PACKAGES);
    await vi.advanceTimersByTimeAsync(2000);
    expect(await done).toEqual({ ok: false, stopped: "timeout", ms: 0 });
    expect(workers[0].terminated).toBe(true);
    const next = runner.run("print(2)", () => {});
    await flush();
    expect(workers).toHaveLength(2);
    workers[1].say(READY_PACKAGES);
    await flush();
    workers[1].say({ type: "done", id: workers[1].lastRun().id, ok: true, ms: 1 });
    expect((await next).ok).toBe(true);
  });

  test("a start that never answers ends at the limit too", async () => {
    const { runner, workers } = setUp();
    const done = runner.run("print(1)", () => {}, 5);
    await vi.advanceTimersByTimeAsync(5000);
    expect(await done).toMatchObject({ stopped: "timeout" });
    expect(workers[0].terminated).toBe(true);
  });

  test("a new run stops the pending one, which resolves as stopped", async () => {
    const { runner, workers } = setUp();
    const first = runner.run("slow()", () => {});
    await flush();
    workers[0].say(READY_PACKAGES);
    await flush();
    const second = runner.run("fast()", () => {});
    expect(await first).toEqual({ ok: false, stopped: "stop", ms: 0 });
    expect(workers[0].terminated).toBe(true);
    await flush();
    workers[1].say(READY_PACKAGES);
    await flush();
    workers[0].say({ type: "done", id: 1, ok: true, ms: 1 });
    workers[1].say({ type: "done", id: workers[1].lastRun().id, ok: true, ms: 2 });
    expect(await second).toEqual({ ok: true, ms: 2 });
  });

  test.each([
    ["the runtime is not downloaded", { downloads_status: [{ id: "python", ready: false }] }, null, RUNTIME_MISSING],
    ["the worker says it failed", {}, { type: "failed", error: "no wasm" }, "no wasm"],
    ["the worker errs without a message", {}, "error", "the Python worker failed to start"],
  ])("a start that fails (%s) rejects the run, and the next run starts afresh", async (_, answers, says, message) => {
    const { runner, workers } = setUp(answers);
    const done = runner.run("x", () => {}).then(
      () => "resolved",
      (error: Error) => error.message,
    );
    await flush();
    if (says === "error") workers[0].onerror?.({});
    else if (says) workers[0].say(says as FromWorker);
    expect(await done).toBe(message);
    if (workers[0]) expect(workers[0].terminated).toBe(true);
    const made = workers.length;
    void runner.run("y", () => {}).catch(() => {});
    await flush();
    if (!("downloads_status" in answers)) expect(workers.length).toBe(made + 1);
  });

  test("outside the program the runtime is the page's own, and a failed package list falls back to it", async () => {
    for (const answers of [{ python_packages: new Error("not built") }, { python_packages: { runtime: 7 } }]) {
      const { runner, workers } = setUp(answers);
      void runner.start().catch(() => {});
      await flush();
      expect(workers[0].sent[0]).toEqual({ type: "init", base: "http://page.test/pyodide/", wheels: [] });
    }
  });

  test("a worker that dies mid-run fails the run, and the next run starts afresh", async () => {
    const { runner, workers } = setUp();
    const done = runner.run("x", () => {});
    await flush();
    workers[0].say(READY_PACKAGES);
    await flush();
    workers[0].onerror?.({ message: "out of memory" });
    expect(await done).toEqual({ ok: false, ms: 0, raw: "Python stopped unexpectedly: out of memory" });
    void runner.run("y", () => {});
    await flush();
    expect(workers).toHaveLength(2);
  });
});

describe("run queue", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    takePending();
    vi.useRealTimers();
  });

  test("a second script replaces the first, which is told so; only the second is taken", async () => {
    const calls: number[] = [];
    const stop = onPending(() => calls.push(1));
    const first = runInPanel("print(1)", "the assistant");
    handToPanel("print(2)", "the lesson");
    expect(await first).toEqual({ ok: false, output: REPLACED });
    expect(takePending()).toEqual({ script: "print(2)", from: "the lesson" });
    expect(takePending()).toBeNull();
    expect(calls).toHaveLength(2);
    stop();
  });

  test("the data panel is the default origin", () => {
    handToPanel("x = 1");
    expect(takePending()?.from).toBe("the data panel");
  });

  test("a request the panel did not take in time is answered and never runs later", async () => {
    const answer = runInPanel("print(3)", "the assistant", 1000);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await answer).toEqual({ ok: false, output: NOT_RUN });
    expect(takePending()).toBeNull();
  });

  test("a taken request is answered once: the panel's answer, not the late time-out", async () => {
    const answer = runInPanel("print(4)", "the assistant", 1000);
    const taken = takePending()!;
    taken.resolve?.({ ok: true, output: "4" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(await answer).toEqual({ ok: true, output: "4" });
  });
});
