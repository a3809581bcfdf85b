// Tracebacks as the machine's CPython writes them, read by the explainer;
// the hint table; the error as text; a run's output as one text.

import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { explainTraceback, formatPyError, pythonHint, runOutputText } from "./explain";
import type { PyError, RunEvent } from "./protocol";

const folder = mkdtempSync(join(tmpdir(), "kvd-traceback-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

// Runs a script the way the worker does (compiled as "<exec>") and answers
// the traceback CPython prints; the harness's own frame is library code.
// A note passed in is added to the exception, as Pyodide adds its advice.
// Without site packages ("-S"), so that no installed library is found.
const HARNESS = `import sys, traceback
code, note = sys.argv[1], sys.argv[2]
try:
    exec(compile(code, "<exec>", "exec"), {"__name__": "__main__"})
except BaseException as error:
    if note:
        error.add_note(note)
    traceback.print_exc()
`;
const harness = join(folder, "harness.py");
writeFileSync(harness, HARNESS);

function pythonStderr(script: string, note: string): string {
  return spawnSync("python3", ["-S", harness, script, note], { encoding: "utf8" }).stderr;
}

const NESTED = `def f(x):
    y = x + 1
    return 10 / x

def main():
    for i in range(3):
        f(i)

main()
`;

const PYODIDE_ADVICE = [
  "The module 'networkx' is included in the Pyodide distribution, but it is not installed.",
  "You can install it by calling:",
  '  await micropip.install("networkx") in Python, or',
  '  await pyodide.loadPackage("networkx") in JavaScript',
  "See https://pyodide.org/en/stable/usage/loading-packages.html for more details.",
].join("\n");

describe("explainTraceback over CPython's tracebacks", () => {
  test("nested calls: the script's frames outermost first with the script's own lines, the harness aside", () => {
    const raw = pythonStderr(NESTED, "");
    const error = explainTraceback(raw, NESTED);
    expect(error.message).toBe("ZeroDivisionError: division by zero");
    expect(error.frames).toEqual([
      { line: 9, fn: "<module>", source: "main()" },
      { line: 7, fn: "main", source: "f(i)" },
      { line: 3, fn: "f", source: "return 10 / x" },
    ]);
    expect(error.internal[0]).toMatch(/^File ".*harness\.py", line 4, in <module>$/);
    expect(error.internal[1]).toBe('    exec(compile(code, "<exec>", "exec"), {"__name__": "__main__"})');
    expect(formatPyError({ ...error, hint: pythonHint(error.message) })).toBe(
      [
        "ZeroDivisionError: division by zero",
        "  line 3, in f:",
        "      return 10 / x",
        "  called from line 7, in main:",
        "      f(i)",
        "  called from line 9:",
        "      main()",
        "  A division by zero: check the denominator, or the range a loop runs over.",
      ].join("\n"),
    );
  });

  test.each([
    [
      "a chained cause: only the last exception's frames stay the script's",
      "try:\n    {}['k']\nexcept KeyError as e:\n    raise ValueError('bad') from e\n",
      "ValueError: bad",
      [{ line: 4, fn: "<module>", source: "raise ValueError('bad') from e" }],
      'File "<script>", line 2, in <module>',
    ],
    [
      "an exception during handling",
      "try:\n    [][1]\nexcept IndexError:\n    undefined_name\n",
      "NameError: name 'undefined_name' is not defined",
      [{ line: 4, fn: "<module>", source: "undefined_name" }],
      'File "<script>", line 2, in <module>',
    ],
    ["carets under the failing part", "xs = [1, 2]\nprint(xs[0] + xs[5])\n", "IndexError: list index out of range", [{ line: 2, fn: "<module>", source: "print(xs[0] + xs[5])" }], null],
    ["a syntax error names its line without a function", "x = 1\ny = (2,\n", "SyntaxError: '(' was never closed", [{ line: 2, fn: "<module>", source: "y = (2," }], null],
  ])("%s", (_, script, message, frames, movedAside) => {
    const error = explainTraceback(pythonStderr(script, ""), script);
    expect(error.message).toBe(message);
    expect(error.frames).toEqual(frames);
    if (movedAside) expect(error.internal).toContain(movedAside);
  });

  test("a missing module loses the runtime's advice and gets the panel's hint", () => {
    const script = "import math\nimport networkx as nx\n";
    const raw = pythonStderr(script, PYODIDE_ADVICE);
    expect(raw).toContain("is included in the Pyodide distribution");
    const error = explainTraceback(raw, script);
    expect(error.message).toBe("ModuleNotFoundError: No module named 'networkx'");
    expect(error.frames).toEqual([{ line: 2, fn: "<module>", source: "import networkx as nx" }]);
    expect(pythonHint(error.message, [])).toBe(
      '"networkx" is not installed. This panel has numpy, scipy, sympy, matplotlib; more libraries (NetworkX, pandas, scikit-learn, Bokeh, …) can be installed in the Plugins panel. Nothing is fetched from the network while a script runs.',
    );
    expect(pythonHint(error.message, ["networkx", "pandas"])).toContain("This panel has numpy, scipy, sympy, matplotlib, networkx, pandas;");
  });

  test("side files are the script's, read from their own text", () => {
    const raw = ['Traceback (most recent call last):', '  File "<exec>", line 1, in <module>', '  File "helper.py", line 2, in g', "    whatever", "KeyError: 'x'"].join("\n");
    const error = explainTraceback(raw, "g()\n", { "helper.py": "def g():\n    return {}['x']\n" });
    expect(error.frames).toEqual([
      { line: 1, fn: "<module>", source: "g()" },
      { line: 2, fn: "g", file: "helper.py", source: "return {}['x']" },
    ]);
    expect(formatPyError(error)).toBe("KeyError: 'x'\n  helper.py, line 2, in g:\n      return {}['x']\n  called from line 1:\n      g()");
  });

  test("never throws on cut or mutated tracebacks, and always has a message", () => {
    const raw = pythonStderr(NESTED, "");
    const seen = new Set<string>();
    for (let cut = 0; cut <= raw.length; cut += 7) {
      for (const text of [raw.slice(0, cut), raw.slice(cut), raw.slice(0, cut) + "\u0000\"line x" + raw.slice(cut)]) {
        const error = explainTraceback(text, NESTED);
        expect(error.message.length).toBeGreaterThan(0);
        seen.add(error.message);
      }
    }
    expect(explainTraceback("", "").message).toBe("Error");
    expect(explainTraceback('  File "<exec>", line 99999999999999999999, in f', "").frames[0].source).toBe("");
    expect(seen.size).toBeGreaterThan(3);
  });
});

describe("formatPyError", () => {
  test("the innermost frame first, each further one called from, sources indented by six, the hint by two", () => {
    const error: PyError = {
      message: "ValueError: negative",
      frames: [
        { line: 3, fn: "<module>", source: "total = f(-1)" },
        { line: 7, fn: "f", source: "raise ValueError('negative')" },
      ],
      internal: [],
      hint: "A hint.",
    };
    expect(formatPyError(error)).toBe(
      "ValueError: negative\n  line 7, in f:\n      raise ValueError('negative')\n  called from line 3:\n      total = f(-1)\n  A hint.",
    );
  });
});

describe("pythonHint", () => {
  test.each([
    ["NameError: name 'np' is not defined", 'Nothing is imported for you: add "import numpy as np" at the top.'],
    ["NameError: name 'plt' is not defined. Did you mean: 'plot'?", 'Nothing is imported for you: add "import matplotlib.pyplot as plt" at the top.'],
    ["NameError: name 'sp' is not defined", 'Nothing is imported for you: add "import sympy as sp" at the top.'],
    ["NameError: name 'totl' is not defined", '"totl" is not defined: check for a typo, or define it before this line.'],
    ["NameError: name 'constructor' is not defined", '"constructor" is not defined: check for a typo, or define it before this line.'],
    ["ZeroDivisionError: float division by zero", "A division by zero: check the denominator, or the range a loop runs over."],
    ["IndexError: list index out of range", "Indices start at 0: the last element of a list of length n is at n - 1."],
    ["ValueError: math domain error", undefined],
  ])("%s", (message, hint) => expect(pythonHint(message, [])).toBe(hint));
});

describe("runOutputText", () => {
  const events: RunEvent[] = [
    { type: "stream", stream: "out", text: "x = 2\n" },
    { type: "stream", stream: "err", text: "careful\n" },
    { type: "show", kind: "tex", data: "x^2", title: "" },
    { type: "show", kind: "svg", data: "<svg/>", title: "A curve" },
    { type: "show", kind: "html", data: "<b/>", title: "" },
  ];
  const error: PyError = { message: "ValueError: no", frames: [{ line: 1, fn: "<module>", source: "f()" }], internal: [] };

  test.each([
    [{ ok: true, ms: 5 }, ""],
    [{ ok: false, ms: 5, raw: "...", error }, "\n\n[error]\nValueError: no\n  line 1:\n      f()"],
    [{ ok: false, ms: 0, stopped: "timeout" as const }, "\n\n[stopped: the time limit]"],
    [{ ok: false, ms: 0, stopped: "stop" as const }, "\n\n[stopped: the reader stopped it]"],
    [{ ok: false, ms: 0, raw: "Python could not start" }, "\n\n[error]\nPython could not start"],
  ])("ends as the run ended: %j", (result, ending) => {
    expect(runOutputText(events, result)).toBe(`x = 2\n[stderr] careful\n[shown as TeX] x^2\n[shown: svg, "A curve"]\n[shown: html]${ending}`);
  });

  test("nothing is (no output); past the limit it is cut with the count left out", () => {
    expect(runOutputText([{ type: "stream", stream: "out", text: "  \n" }], { ok: true, ms: 1 })).toBe("(no output)");
    const long = runOutputText([{ type: "stream", stream: "out", text: "y".repeat(6500) }], { ok: true, ms: 1 });
    expect(long).toBe(`${"y".repeat(6000)}\n… (500 more characters)`);
  });
});
