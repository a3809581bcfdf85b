// A page with the page's Python client and its real worker, started on the
// runtime address given as "?runtime=…" (a loopback stand-in of the kvdpy
// scheme). Tests and the start-up benchmark drive it through window.__PY__.

import type { PyResult, RunEvent } from "../protocol";
import { PythonRunner, type WorkerLike } from "../runner";
import { BASE_PACKAGES } from "../protocol";

const runtime = new URLSearchParams(location.search).get("runtime") ?? `${location.origin}/pyodide/`;

function makeRunner(): PythonRunner {
  return new PythonRunner({
    makeWorker: () => new Worker(new URL("../worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike,
    call: async (name) => (name === "python_packages" ? { runtime, wheels: [], packages: [] } : [{ id: "python", ready: true }]),
    origin: () => location.origin,
  });
}

const runner = makeRunner();
const statuses: string[] = [];
runner.onStatus = (text) => statuses.push(text);

/** Pyodide's own start with the same packages, in a plain module worker: the benchmark's reference. */
function bareStart(): Promise<number> {
  const began = performance.now();
  const source = `import { loadPyodide } from ${JSON.stringify(`${runtime}pyodide.mjs`)};
const py = await loadPyodide({ indexURL: ${JSON.stringify(runtime)} });
await py.loadPackage(${JSON.stringify([...BASE_PACKAGES])}, { messageCallback: () => {} });
postMessage("ready");`;
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })), { type: "module" });
  return new Promise((resolve, reject) => {
    worker.onmessage = () => {
      resolve(performance.now() - began);
      worker.terminate();
    };
    worker.onerror = (event) => reject(new Error(event.message));
  });
}

declare global {
  interface Window {
    __PY__?: {
      statuses: string[];
      run(code: string, limit?: number): Promise<{ events: RunEvent[]; result: PyResult }>;
      startMillis(): Promise<number>;
      bareStartMillis(): Promise<number>;
    };
  }
}

window.__PY__ = {
  statuses,
  async run(code, limit = 120) {
    const events: RunEvent[] = [];
    const result = await runner.run(code, (event) => events.push(event), limit);
    return { events, result };
  },
  async startMillis() {
    const fresh = makeRunner();
    const began = performance.now();
    await fresh.start();
    const millis = performance.now() - began;
    fresh.stop();
    return millis;
  },
  bareStartMillis: bareStart,
};
