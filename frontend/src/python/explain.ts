// A Python traceback made short: the exception's message, the script's own
// frames with their lines, the library's frames kept aside, and a hint for
// the usual beginner's mistakes. Nothing here throws, whatever the text.

import { BASE_PACKAGES, type PyError, type PyFrame, type PyResult, type RunEvent } from "./protocol";

/** The names under which the runtime reports the script itself. */
const SCRIPT_FILES = new Set(["<exec>", "<stdin>", "<string>", "<unknown>"]);
const HEADER = "Traceback (most recent call last):";
const FRAME = /^\s*File "([^"]*)", line (\d+)(?:, in (.*?))?\s*$/;
const CARET = /^\s*[\^~]+\s*$/;
const CHAINED = /^\s*(The above exception was the direct cause|During handling of the above exception)/;
/** Where the runtime's advice on installing a missing module begins and ends. */
const ADVICE_START = /is included in the Pyodide distribution|is unvendored from the Python standard library|is removed from the Python standard library/;
const ADVICE_END = /pyodide\.org\/.*loading-packages/;

function lineOf(text: string | undefined, n: number): string | undefined {
  if (text === undefined || n < 1) return undefined;
  const lines = text.split(/\r?\n/);
  return n <= lines.length ? lines[n - 1].trim() : undefined;
}

function dropAdvice(lines: string[]): string[] {
  if (!lines.some((line) => line.startsWith("ModuleNotFoundError:"))) return lines;
  const start = lines.findIndex((line) => ADVICE_START.test(line));
  if (start < 0) return lines;
  const end = lines.findIndex((line, i) => i >= start && ADVICE_END.test(line));
  return [...lines.slice(0, start), ...(end < 0 ? [] : lines.slice(end + 1))];
}

/** Reads a raw traceback; `files` are the script's side files by name. */
export function explainTraceback(raw: string, script: string, files: Readonly<Record<string, string>> = {}): PyError {
  const lines = String(raw ?? "").split(/\r?\n/);
  let frames: PyFrame[] = [];
  const internal: string[] = [];
  let message: string[] = [];
  let inMessage = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line.trim() === HEADER || CARET.test(line)) {
      inMessage = false;
      continue;
    }
    if (CHAINED.test(line)) {
      for (const frame of frames) internal.push(`File "<script>", line ${frame.line}, in ${frame.fn}`);
      frames = [];
      message = [];
      inMessage = false;
      continue;
    }
    const frame = FRAME.exec(line);
    if (frame) {
      inMessage = false;
      const [, name, number, fn] = frame;
      const next = lines[i + 1];
      const source = next !== undefined && /^\s+\S/.test(next) && !FRAME.test(next) && !CARET.test(next) ? next.trim() : undefined;
      if (source !== undefined) i++;
      const n = Number(number);
      if (SCRIPT_FILES.has(name)) {
        frames.push({ line: n, fn: fn ?? "<module>", source: lineOf(script, n) ?? source ?? "" });
      } else if (Object.prototype.hasOwnProperty.call(files, name)) {
        frames.push({ line: n, fn: fn ?? "<module>", file: name, source: lineOf(files[name], n) ?? source ?? "" });
      } else {
        internal.push(line.trim());
        if (source !== undefined) internal.push(`    ${source}`);
      }
      continue;
    }
    if (inMessage) {
      message.push(line);
    } else if (line !== "" && !/^\s/.test(line)) {
      message = [line];
      inMessage = true;
    }
  }
  message = dropAdvice(message);
  while (message.length > 0 && message[message.length - 1].trim() === "") message.pop();
  const text = message.join("\n");
  const last = lines.map((line) => line.trim()).filter((line) => line !== "").at(-1);
  return { message: text || last || "Error", frames, internal };
}

const IMPORTS: Readonly<Record<string, string>> = {
  np: "import numpy as np",
  numpy: "import numpy",
  sp: "import sympy as sp",
  sympy: "import sympy",
  scipy: "import scipy",
  plt: "import matplotlib.pyplot as plt",
  pd: "import pandas as pd",
  nx: "import networkx as nx",
};

/** A hint for a message, or nothing. */
export function pythonHint(message: string, pluginPackages: readonly string[] = []): string | undefined {
  const text = String(message ?? "");
  const undefinedName = /^NameError: name '([^']+)' is not defined/m.exec(text);
  if (undefinedName) {
    const name = undefinedName[1];
    const line = Object.prototype.hasOwnProperty.call(IMPORTS, name) ? IMPORTS[name] : undefined;
    return line
      ? `Nothing is imported for you: add "${line}" at the top.`
      : `"${name}" is not defined: check for a typo, or define it before this line.`;
  }
  const missing = /^ModuleNotFoundError: No module named '([^']+)'/m.exec(text);
  if (missing) {
    const here = [...BASE_PACKAGES, ...pluginPackages].join(", ");
    return (
      `"${missing[1]}" is not installed. This panel has ${here}; more libraries (NetworkX, pandas, scikit-learn, Bokeh, …) ` +
      "can be installed in the Plugins panel. Nothing is fetched from the network while a script runs."
    );
  }
  if (text.startsWith("ZeroDivisionError")) return "A division by zero: check the denominator, or the range a loop runs over.";
  if (text.startsWith("IndexError:")) return "Indices start at 0: the last element of a list of length n is at n - 1.";
  return undefined;
}

/** The error as text: the message, the frames innermost first with their lines, the hint. */
export function formatPyError(error: PyError): string {
  const lines = [error.message];
  [...error.frames].reverse().forEach((frame, i) => {
    const place = `${frame.file ? `${frame.file}, ` : ""}line ${frame.line}${frame.fn === "<module>" ? "" : `, in ${frame.fn}`}`;
    lines.push(`  ${i > 0 ? "called from " : ""}${place}:`);
    if (frame.source) lines.push(`      ${frame.source}`);
  });
  if (error.hint) lines.push(`  ${error.hint}`);
  return lines.join("\n");
}

/** A run's output as one text, for a reader that sees no panel: streams, shows, then how it ended. */
export function runOutputText(events: readonly RunEvent[], result: PyResult, limit = 6000): string {
  let text = "";
  for (const event of events) {
    if (event.type === "stream") text += event.stream === "err" ? `[stderr] ${event.text}` : event.text;
    else if (event.kind === "tex") text += `[shown as TeX] ${event.data}\n`;
    else text += `[shown: ${event.kind}${event.title ? `, "${event.title}"` : ""}]\n`;
  }
  if (!result.ok) {
    if (result.error) text += `\n[error]\n${formatPyError(result.error)}`;
    else if (result.stopped === "timeout") text += "\n[stopped: the time limit]";
    else if (result.stopped === "stop") text += "\n[stopped: the reader stopped it]";
    else text += `\n[error]\n${result.raw ?? ""}`;
  }
  text = text.trim();
  if (text === "") return "(no output)";
  if (text.length > limit) return `${text.slice(0, limit)}\n… (${text.length - limit} more characters)`;
  return text;
}
