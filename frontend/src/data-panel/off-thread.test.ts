import { afterAll, expect, test, vi } from "vitest";
import { computeData, readDataValue } from "../data";
import type { Ask } from "./compute-worker";

// A worker that records what it is asked and answers as the data panel's worker does.
const asked: Ask[] = [];
class RecordingWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message: string }) => void) | null = null;
  postMessage(message: Ask): void {
    asked.push(message);
    const result = "spec" in message ? readDataValue(message.spec, message.text) : computeData(message.values, message.expr);
    setTimeout(() => this.onmessage?.({ data: { id: message.id, result } }));
  }
  terminate(): void {}
}
vi.stubGlobal("Worker", RecordingWorker);
afterAll(() => vi.unstubAllGlobals());

test("typed values are read on the worker, as expressions are computed there", async () => {
  const { readOffThread, computeOffThread } = await import("./off-thread");
  const read = await readOffThread({ kind: "permutation" }, "(0 1 2)");
  expect(read).toEqual({ ok: true, value: { kind: "permutation", n: 3, value: [1, 2, 0] } });
  const refused = await readOffThread({ kind: "permutation", n: 1e6 }, "id");
  expect(refused).toEqual({ ok: false, message: "a permutation of 1,000,000 elements is too large to compute here" });
  const computed = await computeOffThread([], "2 + 3");
  expect(computed.ok).toBe(true);
  expect(asked).toEqual([
    { id: 1, spec: { kind: "permutation" }, text: "(0 1 2)" },
    { id: 2, spec: { kind: "permutation", n: 1e6 }, text: "id" },
    { id: 3, values: [], expr: "2 + 3" },
  ]);
});
