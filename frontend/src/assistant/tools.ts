/**
 * The assistant's tools as the page declares and answers them: the 26
 * declarations in the order the engine and the help page list them, the
 * dispatch of a call to its group, and the cutting of long answers into
 * pages of 8,000 characters that the model reads on with `from`.
 */
import { answerFigureTool, figureToolDeclarations } from "../figure-library";
import { docGet, docOutline, docSearch } from "./doc-tools";
import { lessonToolDeclarations, runLessonTool } from "./lesson-tools";
import { dataAdd, dataCompute, dataRead, dataReferenceAnswer, pythonRead, pythonWrite } from "./panel-tools";
import type { ToolAnswer, ToolContext, ToolDeclaration } from "./tool-types";

/** Characters in one page of an answer. */
export const PAGE = 8000;

export const NO_LESSON =
  "No lesson is open: the reader is asking from outside one, so there is no lesson to read. To write a lesson or course, read lesson_reference for the format, then write it into a draft with draft_write, a part at a time, and check it with lesson_check.";

const noArguments = { type: "object", properties: {} } as const;

export const docToolDeclarations: readonly ToolDeclaration[] = [
  {
    name: "doc_outline",
    description:
      "The open lesson's outline: its title, sections, and every labelled theorem, equation, figure and code block, with the number the reader sees. Cite them in answers as @label (e.g. @thm:mvt).",
    inputSchema: noArguments,
  },
  {
    name: "doc_get",
    description:
      "The source of one labelled part of the lesson (a theorem with its statement, an equation, a figure's DSL, a Lean block), by its label from doc_outline.",
    inputSchema: {
      type: "object",
      properties: { label: { type: "string", description: 'a label from doc_outline, e.g. "thm:mvt"' } },
      required: ["label"],
    },
  },
  {
    name: "doc_search",
    description:
      "Paragraphs of the lesson that contain some text (case-insensitive), each with the section it is in. Up to 6.",
    inputSchema: {
      type: "object",
      properties: { text: { type: "string", description: "the text to look for" } },
      required: ["text"],
    },
  },
];

export const panelToolDeclarations: readonly ToolDeclaration[] = [
  {
    name: "python_read",
    description:
      "The Python panel's script with line numbers, and the output of its last run (printed text, what it showed, the error). Read it before changing the script.",
    inputSchema: noArguments,
  },
  {
    name: "python_write",
    description:
      'Put a whole script in the Python panel and run it there; returns the output. The reader\'s previous script comes back with Undo. The runtime is Pyodide in the app: no network, no files. Packages there: numpy, scipy, sympy, matplotlib; others only as the reader\'s plug-ins. Show results with show(x), show_tex(r"..."), show_html("..."). Never quote a number the run did not print.',
    inputSchema: {
      type: "object",
      properties: { script: { type: "string", description: "the whole script, not a part of it" } },
      required: ["script"],
    },
  },
  {
    name: "data_reference",
    description:
      "The data panel's language: how values are written, the computations and functions, and the Lean rules it keeps (7 / 2 is 3 in ℕ). Read it before data_add or data_compute.",
    inputSchema: noArguments,
  },
  {
    name: "data_read",
    description:
      "The data panel's values for the lesson the reader is in, each with its name, kind, value and origin.",
    inputSchema: noArguments,
  },
  {
    name: "data_add",
    description:
      'Add a value to the data panel as the reader would type it, e.g. {"name": "A", "value": "1 2; 3 4", "kind": "matrix", "over": "rational"}. The kind is guessed when omitted ("3 mod 7", "2 + i").',
    inputSchema: {
      type: "object",
      properties: {
        name: { type: "string", description: "the value's name" },
        value: { type: "string", description: "the value as typed in the panel" },
        kind: {
          type: "string",
          description: "natural, integer, rational, float, zmod, gaussian, quaternion, matrix, vector, list, permutation, boolean; guessed when omitted",
        },
        over: { type: "string", description: "entries of a matrix, vector or list: natural, integer, rational, float or zmod" },
        n: { type: "number", description: "the modulus of zmod, or the size of a permutation" },
      },
      required: ["name", "value"],
    },
  },
  {
    name: "data_compute",
    description:
      'Compute exactly with the data panel\'s values and Lean\'s semantics ("A * B", "A.det", "x ^ 6 = 1", "Nat.primeFactorsList 360"). The result is added to the panel under name, or r1, r2… Quote only results from here or from Lean.',
    inputSchema: {
      type: "object",
      properties: {
        expr: { type: "string", description: "the expression to compute" },
        name: { type: "string", description: "the result's name; r1, r2… when omitted" },
      },
      required: ["expr"],
    },
  },
];

/** The `from` argument every tool takes, never required. */
const FROM_PROPERTY = {
  type: "integer",
  description: "where to start reading a long answer (answers are cut at 8000 characters)",
} as const;

/** The 26 tools in their declared order, each taking `from`. */
export function toolsForEngine(): ToolDeclaration[] {
  const all: readonly ToolDeclaration[] = [
    ...docToolDeclarations,
    ...(figureToolDeclarations as readonly ToolDeclaration[]),
    ...lessonToolDeclarations,
    ...panelToolDeclarations,
  ];
  return all.map((tool) => ({
    ...tool,
    inputSchema: { ...tool.inputSchema, properties: { ...tool.inputSchema.properties, from: FROM_PROPERTY } },
  }));
}

const failed = (text: string): ToolAnswer => ({ text, isError: true });

function argsRecord(args: unknown): Record<string, unknown> {
  return typeof args === "object" && args !== null && !Array.isArray(args) ? (args as Record<string, unknown>) : {};
}

/**
 * Answers one tool call, cut to the page `args.from` asks for. Nothing
 * raises: a handler that fails answers its message as an error.
 */
export async function runTool(name: string, args: unknown, context: ToolContext): Promise<ToolAnswer> {
  const given = argsRecord(args);
  let answer: ToolAnswer;
  try {
    answer = await answerUncut(name, given, context);
  } catch (err) {
    answer = failed(err instanceof Error ? err.message : String(err));
  }
  return cutAnswer(answer, given.from ?? 0);
}

const isLessonTool = (name: string) => lessonToolDeclarations.some((tool) => tool.name === name);
const isFigureTool = (name: string) => figureToolDeclarations.some((tool) => tool.name === name);

/** The Python and data tools, by name. */
const PANEL_TOOLS: Readonly<Record<string, (args: Record<string, unknown>) => ToolAnswer | Promise<ToolAnswer>>> = {
  python_read: () => pythonRead(),
  python_write: (args) => pythonWrite(args.script),
  data_reference: () => dataReferenceAnswer(),
  data_read: () => dataRead(),
  data_add: dataAdd,
  data_compute: dataCompute,
};

const DOC_TOOLS: Readonly<Record<string, (lesson: NonNullable<ToolContext["lesson"]>, args: Record<string, unknown>) => ToolAnswer>> = {
  doc_outline: (lesson) => docOutline(lesson),
  doc_get: (lesson, args) => docGet(lesson, args.label),
  doc_search: (lesson, args) => docSearch(lesson, args.text),
};

async function answerUncut(name: string, args: Record<string, unknown>, context: ToolContext): Promise<ToolAnswer> {
  if (isLessonTool(name)) return runLessonTool(name, args, context);
  if (Object.hasOwn(PANEL_TOOLS, name)) return PANEL_TOOLS[name](args);
  if (isFigureTool(name)) return answerFigureTool(name, args);
  if (Object.hasOwn(DOC_TOOLS, name)) {
    if (context.lesson === null) return { text: NO_LESSON, isError: false };
    return DOC_TOOLS[name](context.lesson, args);
  }
  return failed(`Unknown tool ${name}`);
}

/** Whole characters `from` asks for: rounded down, 0 for anything that is not a finite number. */
function startOf(from: unknown, length: number): number {
  const asNumber = typeof from === "number" ? from : typeof from === "string" && from.trim() !== "" ? Number(from) : NaN;
  if (!Number.isFinite(asNumber)) return 0;
  return Math.min(length, Math.max(0, Math.floor(asNumber)));
}

const thousands = (n: number): string => n.toLocaleString("en-US");

/**
 * The page of an answer that starts at `from`: up to 8,000 characters,
 * ending after a line break when one lies in the page's second half, with a
 * head saying where it starts and a tail saying where to read on.
 */
export function cutAnswer(answer: ToolAnswer, from: unknown): ToolAnswer {
  const text = answer.text;
  const total = text.length;
  const start = startOf(from, total);
  if (start === 0 && total <= PAGE) return answer;
  let end = Math.min(total, start + PAGE);
  if (end < total) {
    // The break must lie before `end` so the page, ending just after it, keeps to 8,000 characters.
    const lastBreak = text.lastIndexOf("\n", end - 1);
    if (lastBreak > start + PAGE / 2) end = lastBreak + 1;
  }
  const head = start > 0 ? `(from character ${thousands(start)} of ${thousands(total)})\n` : "";
  const tail = end < total ? `\n…(cut at character ${thousands(end)} of ${thousands(total)}; call again with "from": ${end} for the rest)` : "";
  return { text: head + text.slice(start, end) + tail, isError: answer.isError };
}
