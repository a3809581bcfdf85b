// The Python worker's work, apart from the worker's global scope so that it
// can be driven by a test with a runtime of its own: the start on "init"
// (the runtime, its packages, the show function and the output streams) and
// each "run" in a fresh namespace between the prelude and the epilogue.

import { BASE_PACKAGES, type FromWorker, type ToWorker } from "./protocol";
import { EPILOGUE, PRELUDE, PRELUDE_FILE } from "./prelude";

export const NO_INSTALL = "Packages are installed in the Plugins panel; a script cannot install them.";

/** The part of the Python-in-the-page runtime the worker uses. */
export interface PyodideLike {
  loadPackage(names: string[], options?: { messageCallback?: (m: string) => void; errorCallback?: (m: string) => void }): Promise<unknown>;
  runPythonAsync(code: string, options?: { globals?: unknown; filename?: string }): Promise<unknown>;
  setStdout(options: { write: (bytes: Uint8Array) => number }): void;
  setStderr(options: { write: (bytes: Uint8Array) => number }): void;
  toPy(value: object): { set(key: string, value: unknown): void; destroy(): void };
  readonly globals: { set(key: string, value: unknown): void };
  readonly loadedPackages: Readonly<Record<string, unknown>>;
}

export interface RuntimeModule {
  loadPyodide(options: { indexURL: string; stdout?: (t: string) => void; stderr?: (t: string) => void }): Promise<PyodideLike>;
}

/** What the host needs of its surroundings: how to send a message and how to import the runtime's module. */
export interface HostSurroundings {
  readonly post: (message: FromWorker) => void;
  readonly importRuntime: (url: string) => Promise<RuntimeModule>;
  readonly now?: () => number;
}

function textOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function withBreak(text: string): string {
  return text.endsWith("\n") ? text : `${text}\n`;
}

/** Makes the worker's message handler. */
export function pythonWorkerHost({ post, importRuntime, now = () => performance.now() }: HostSurroundings) {
  let runtime: PyodideLike | null = null;
  let current = 0;
  let busy: Promise<void> = Promise.resolve();

  async function start(base: string, wheels: readonly string[]): Promise<void> {
    try {
      post({ type: "status", text: "Starting Python…" });
      const module = await importRuntime(`${base}pyodide.mjs`);
      const py = await module.loadPyodide({ indexURL: base });
      post({ type: "status", text: "Loading NumPy, SciPy, SymPy and matplotlib…" });
      await loadAll(py, [...BASE_PACKAGES]);
      if (wheels.length > 0) {
        post({ type: "status", text: `Loading ${wheels.length} plugin package file${wheels.length === 1 ? "" : "s"}…` });
        await loadAll(py, [...wheels]);
      }
      // The loaders answer promises, as Pyodide's own do, so they refuse by a
      // rejected one, which a script's await raises as it is. An error thrown
      // by a JavaScript function a script calls now and then reached it as
      // "SystemError: error return without exception set" instead, so the
      // archive unpacker, which answers at once, is a Python function that
      // raises the text in Python itself.
      const refuseLater = () => Promise.reject(new Error(NO_INSTALL));
      const scope = py.toPy({});
      const refuseNow = await py.runPythonAsync(
        `def refuse(*args, **kwargs):\n    raise RuntimeError(${JSON.stringify(NO_INSTALL)})\nrefuse`,
        { globals: scope },
      );
      scope.destroy();
      const api = py as unknown as Record<string, unknown>;
      api.loadPackage = refuseLater;
      api.loadPackagesFromImports = refuseLater;
      api.unpackArchive = refuseNow;
      py.globals.set("_kvd_show", (kind: unknown, data: unknown, title: unknown) => {
        const shown = String(kind);
        if (shown !== "svg" && shown !== "tex" && shown !== "html") return;
        post({ type: "show", id: current, kind: shown, data: String(data ?? ""), title: title == null ? "" : String(title) });
      });
      // Python's streams are line-buffered: each write is a line or more, or
      // what a flush left. Bytes that are not UTF-8 become U+FFFD.
      for (const stream of ["out", "err"] as const) {
        const decoder = new TextDecoder("utf-8");
        const write = (bytes: Uint8Array) => {
          const text = decoder.decode(bytes, { stream: true });
          if (text) post({ type: "stream", id: current, stream, text: withBreak(text) });
          return bytes.length;
        };
        if (stream === "out") py.setStdout({ write });
        else py.setStderr({ write });
      }
      runtime = py;
      post({ type: "ready", packages: Object.keys(py.loadedPackages).sort() });
    } catch (error) {
      post({ type: "failed", error: textOf(error) });
    }
  }

  /** Loads packages, failing with the runtime's own complaints when one of them did not load. */
  async function loadAll(py: PyodideLike, names: string[]): Promise<void> {
    const complaints: string[] = [];
    await py.loadPackage(names, { messageCallback: () => {}, errorCallback: (message) => complaints.push(message) });
    // Plug-in wheels are named by address; their package names are the wheels' own.
    const byName = names.filter((name) => !name.includes("/"));
    const missing = byName.filter((name) => !(name in py.loadedPackages));
    if (missing.length > 0 || (byName.length < names.length && complaints.length > 0)) {
      throw new Error(complaints.length > 0 ? complaints.join("\n") : `${missing.join(", ")} did not load`);
    }
  }

  async function run(id: number, code: string): Promise<void> {
    const py = runtime;
    if (!py) {
      post({ type: "done", id, ok: false, error: "Python is not started.", ms: 0 });
      return;
    }
    current = id;
    const began = now();
    const namespace = py.toPy({});
    namespace.set("__name__", "__main__");
    let failure: string | null = null;
    try {
      await py.runPythonAsync(PRELUDE, { globals: namespace, filename: PRELUDE_FILE });
      await py.runPythonAsync(code, { globals: namespace });
      await py.runPythonAsync(EPILOGUE, { globals: namespace, filename: PRELUDE_FILE });
    } catch (error) {
      failure = textOf(error);
    } finally {
      // Text printed without a line break is still in the stream's buffer.
      await py.runPythonAsync("import sys\nsys.stdout.flush()\nsys.stderr.flush()", { filename: PRELUDE_FILE }).catch(() => {});
      namespace.destroy();
    }
    const ms = Math.round(now() - began);
    post(failure === null ? { type: "done", id, ok: true, ms } : { type: "done", id, ok: false, error: failure, ms });
  }

  return (message: ToWorker): Promise<void> => {
    // Messages are handled one after another: a run sent while the runtime
    // starts waits for the start.
    busy = busy.then(() => (message.type === "init" ? start(message.base, message.wheels) : message.type === "run" ? run(message.id, message.code) : undefined));
    return busy;
  };
}
