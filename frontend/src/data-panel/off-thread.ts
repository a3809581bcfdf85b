// Computing off the page's thread: one worker for the data panel, asked one
// evaluation at a time by number. Where there are no workers (a test in
// Node) the evaluation runs in place.

import { computeData, type ComputeResult, type DataValue } from "../data";

let worker: Worker | null = null;
let lastId = 0;
const waiting = new Map<number, (result: ComputeResult) => void>();

function failAll(message: string): void {
  for (const [, resolve] of waiting) resolve({ ok: false, reason: "unsupported", message });
  waiting.clear();
  worker?.terminate();
  worker = null;
}

function computeWorker(): Worker {
  if (worker) return worker;
  const made = new Worker(new URL("./compute-worker.ts", import.meta.url), { type: "module" });
  made.onmessage = ({ data }: MessageEvent<{ id: number; result: ComputeResult }>) => {
    const resolve = waiting.get(data.id);
    waiting.delete(data.id);
    resolve?.(data.result);
  };
  made.onerror = (event) => failAll(event.message || "the computation stopped");
  worker = made;
  return made;
}

/** `computeData` on the data panel's worker. */
export function computeOffThread(values: readonly DataValue[], expr: string): Promise<ComputeResult> {
  if (typeof Worker === "undefined") return Promise.resolve(computeData(values, expr));
  return new Promise((resolve) => {
    const id = ++lastId;
    waiting.set(id, resolve);
    computeWorker().postMessage({ id, values, expr });
  });
}
