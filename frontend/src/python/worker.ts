// The Python worker: a module worker of its own that runs Python scripts on
// the runtime the page names in "init".

import { pythonWorkerHost, type RuntimeModule } from "./worker-host";
import type { FromWorker, ToWorker } from "./protocol";

const scope = self as unknown as {
  postMessage(message: FromWorker): void;
  onmessage: ((event: MessageEvent<ToWorker>) => void) | null;
};

const handle = pythonWorkerHost({
  post: (message) => scope.postMessage(message),
  importRuntime: (url) => import(/* @vite-ignore */ url) as Promise<RuntimeModule>,
});

scope.onmessage = (event) => void handle(event.data);
