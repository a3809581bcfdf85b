// The worker's start and runs on Pyodide's real core in Node, with stand-in
// package wheels, and its protocol over a fake runtime where a real one
// cannot show it (a failing start, a run before any start).

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { FromWorker } from "./protocol";
import { makeStubRuntime } from "./testing/stub-runtime.mjs";
import { NO_INSTALL, pythonWorkerHost, type RuntimeModule } from "./worker-host";

function host(importRuntime: (url: string) => Promise<RuntimeModule>) {
  const posted: FromWorker[] = [];
  const handle = pythonWorkerHost({ post: (m) => posted.push(m), importRuntime });
  return { posted, handle };
}

describe("on Pyodide's own core", () => {
  let folder: string;
  let base: string;
  const started = host((url) => import(/* @vite-ignore */ url) as Promise<RuntimeModule>);
  const run = async (id: number, code: string) => {
    const from = started.posted.length;
    await started.handle({ type: "run", id, code });
    return started.posted.slice(from);
  };

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), "kvd-python-"));
    base = makeStubRuntime(join(folder, "runtime"));
    await started.handle({ type: "init", base, wheels: [] });
  }, 120_000);
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  test("starts with its status texts and names the loaded packages", () => {
    expect(started.posted).toEqual([
      { type: "status", text: "Starting Python…" },
      { type: "status", text: "Loading NumPy, SciPy, SymPy and matplotlib…" },
      { type: "ready", packages: ["matplotlib", "numpy", "scipy", "sympy"] },
    ]);
  });

  test("text without a line break gets one, and out and err keep their order", async () => {
    const messages = await run(1, "import sys\nprint('a', end='')\nsys.stdout.flush()\nprint('b', file=sys.stderr)\nprint('c', end='')");
    expect(messages.filter((m) => m.type === "stream")).toEqual([
      { type: "stream", id: 1, stream: "out", text: "a\n" },
      { type: "stream", id: 1, stream: "err", text: "b\n" },
      { type: "stream", id: 1, stream: "out", text: "c\n" },
    ]);
    expect(messages.at(-1)).toMatchObject({ type: "done", id: 1, ok: true });
  });

  test("bytes that are not UTF-8 arrive as replacement characters; a split character arrives whole", async () => {
    const messages = await run(7, "import sys\nsys.stdout.buffer.write(b'\\xff ok\\n\\xc3')\nsys.stdout.flush()\nsys.stdout.buffer.write(b'\\xa9\\n')");
    expect(messages.filter((m) => m.type === "stream").map((m) => (m as { text: string }).text).join("")).toBe("\ufffd ok\n\u00e9\n");
  });

  test("a figure left open is shown as SVG at the end, once", async () => {
    const messages = await run(2, "import matplotlib.pyplot as plt\nplt.plot([1, 2], [3, 4])");
    const shows = messages.filter((m) => m.type === "show");
    expect(shows).toHaveLength(1);
    expect(shows[0]).toMatchObject({ id: 2, kind: "svg", title: "" });
    expect((shows[0] as { data: string }).data).toContain('<polyline points="1,3 2,4"/>');
  });

  test("show by kind: TeX from an object's LaTeX, HTML, and plain printing otherwise", async () => {
    const messages = await run(
      3,
      [
        "class T:\n    def _repr_latex_(self):\n        return ' $x^2$ '",
        "show(T(), 'square')",
        "show_html('<b>hi</b>')",
        "class E:\n    def _repr_html_(self):\n        return ''\n    def __str__(self):\n        return 'plain'",
        "show(E())",
      ].join("\n"),
    );
    expect(messages.filter((m) => m.type !== "done")).toEqual([
      { type: "show", id: 3, kind: "tex", data: "x^2", title: "square" },
      { type: "show", id: 3, kind: "html", data: "<b>hi</b>", title: "" },
      { type: "stream", id: 3, stream: "out", text: "plain\n" },
    ]);
  });

  test("nothing a script defines survives to the next run", async () => {
    await run(4, "kept = 1");
    const messages = await run(5, "print(kept)");
    const done = messages.at(-1) as Extract<FromWorker, { type: "done" }>;
    expect(done.ok).toBe(false);
    expect(done.error).toContain("NameError: name 'kept' is not defined");
    expect(done.error).toContain('File "<exec>", line 1');
  });

  test("installing a package raises the Plugins panel's text", async () => {
    for (const code of ["import pyodide_js\nawait pyodide_js.loadPackage('networkx')", "import pyodide_js\npyodide_js.unpackArchive(b'', 'zip')"]) {
      const done = (await run(6, code)).at(-1) as Extract<FromWorker, { type: "done" }>;
      expect(done.ok).toBe(false);
      expect(done.error).toContain(NO_INSTALL);
    }
  });
});

describe("over a fake runtime", () => {
  test("a run before any start answers that Python is not started", async () => {
    const { posted, handle } = host(() => Promise.reject(new Error("unused")));
    await handle({ type: "run", id: 7, code: "print(1)" });
    expect(posted).toEqual([{ type: "done", id: 7, ok: false, error: "Python is not started.", ms: 0 }]);
  });

  test.each([
    ["the module does not load", () => Promise.reject(new Error("Failed to fetch dynamically imported module")), "Failed to fetch dynamically imported module"],
    [
      "a base package does not load",
      () =>
        Promise.resolve({
          loadPyodide: async () =>
            ({
              loadedPackages: { numpy: "default channel" },
              loadPackage: async (_: string[], options?: { errorCallback?: (m: string) => void }) => options?.errorCallback?.("Failed to load scipy"),
            }) as never,
        }),
      "Failed to load scipy",
    ],
  ])("a failed start posts failed: %s", async (_, importRuntime, error) => {
    const { posted, handle } = host(importRuntime as () => Promise<RuntimeModule>);
    await handle({ type: "init", base: "kvdpy://localhost/runtime/", wheels: [] });
    expect(posted.at(-1)).toEqual({ type: "failed", error });
    await handle({ type: "run", id: 1, code: "" });
    expect(posted.at(-1)).toMatchObject({ type: "done", ok: false, error: "Python is not started." });
  });
});
