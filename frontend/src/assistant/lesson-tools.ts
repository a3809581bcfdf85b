// The assistant's lesson, Lean and reference tools: writing and revising
// drafts, checking lessons and Lean, reading Mathlib, and citing sources
// from the catalogues. A model never writes what is checked: Lean decides,
// the catalogues supply the references, and every answer says what was
// checked and what was not.

import { errorText } from "../shell/errors";
import { answer, argumentsOf, refusal } from "./arguments";
import { draftEdit, draftRead, draftWrite, lessonCheck } from "./draft-tools";
import { leanCheck, mathlibDecl, mathlibSearch } from "./lean-tools";
import { LESSON_GUIDE } from "./lesson-guide";
import { referenceCheck, referenceCite, referenceList, referenceSearch } from "./reference-tools";
import type { ToolAnswer, ToolContext, ToolDeclaration } from "./tool-types";

const text = (description: string) => ({ type: "string", description });

/** The twelve tools, in the order the engine and the help page list them. */
export const lessonToolDeclarations: readonly ToolDeclaration[] = [
  {
    name: "lesson_reference",
    description: "How a lesson is written in this app: its headings, blocks, labels, formulas, Lean links, figures and citations, with a small example. Read it before writing a lesson.",
    inputSchema: { type: "object", properties: {} },
  },
  {
    name: "lesson_check",
    description:
      "Checks a lesson the way the app reads it: unknown labels and references, every figure compiled and run, every formula rendered, Lean blocks and the names they cite, statements linked to Lean. Give a draft id, or Markdown.",
    inputSchema: {
      type: "object",
      properties: {
        draft: text("the id of a draft to check"),
        markdown: text("the lesson's Markdown, when it is not in a draft"),
      },
    },
  },
  {
    name: "draft_write",
    description:
      "Writes a lesson into a draft the reader keeps. Without an id it starts a new draft from Markdown that must start with \"# Title\", and returns its id; with an id it appends to the draft (append true, the default) or replaces it (append false). Write a long lesson in parts, a section or two per call, then check it with lesson_check.",
    inputSchema: {
      type: "object",
      properties: {
        id: text("the draft to write into; none starts a new draft"),
        markdown: text("the lesson's Markdown to write"),
        append: { type: "boolean", description: "false replaces the draft's whole text; true (the default) appends" },
      },
      required: ["markdown"],
    },
  },
  {
    name: "draft_read",
    description: "A draft's Markdown, with line numbers, to revise it.",
    inputSchema: { type: "object", properties: { id: text("the draft's id") }, required: ["id"] },
  },
  {
    name: "lean_check",
    description:
      "Checks a whole Lean file with Lean in a sandbox and reads it back as the app reads Lean: errors with their lines, whether it is proved, each declaration's statement in words. A file that declares an axiom or uses sorry or native_decide is accepted but not proved. Use it on every Lean block before giving it, and give the code exactly as it checked. Import only the modules needed: all of Mathlib takes about 20 s.",
    inputSchema: { type: "object", properties: { code: text("the whole Lean file, imports included") }, required: ["code"] },
  },
  {
    name: "mathlib_search",
    description:
      "Searches Mathlib and Lean core by words in names and docstrings (e.g. \"mean value\", \"deriv eq slope\", \"compact image continuous\"). Answers up to 15 names with their kind, module and docstring. Search several times with other words; read a candidate with mathlib_decl before citing it.",
    inputSchema: { type: "object", properties: { query: text("words of the name or the docstring") }, required: ["query"] },
  },
  {
    name: "mathlib_decl",
    description:
      "One declaration as Lean reads it: its statement in words and TeX, docstring, module, and the definitions and lemmas it uses. Takes a few seconds. Give the name and the module mathlib_search shows. A lesson block links to it with {#thm:x lean=\"Name\" module=\"Module\"}.",
    inputSchema: {
      type: "object",
      properties: {
        name: text("the declaration's full Lean name"),
        module: text("its module, as mathlib_search shows it"),
      },
      required: ["name"],
    },
  },
  {
    name: "draft_edit",
    description:
      "Changes one part of a draft: \"find\" must occur exactly once in it (give a few lines of context), and is replaced by \"replace\". Then check the draft with lesson_check.",
    inputSchema: {
      type: "object",
      properties: {
        id: text("the draft's id"),
        find: text("the text to change, occurring exactly once"),
        replace: text("its replacement"),
      },
      required: ["id", "find", "replace"],
    },
  },
  {
    name: "reference_list",
    description: "A draft's bibliography: each key, the source, and where the app found it, or \"typed by hand, not checked\".",
    inputSchema: { type: "object", properties: { draft: text("the draft's id") }, required: ["draft"] },
  },
  {
    name: "reference_check",
    description:
      "Checks a draft's references against the catalogues (all of them, or one by its key): each is confirmed, differs (with what the catalogue has), or not found.",
    inputSchema: {
      type: "object",
      properties: { draft: text("the draft's id"), key: text("one reference's key; none checks them all") },
      required: ["draft"],
    },
  },
  {
    name: "reference_search",
    description:
      "Finds a source in the open catalogues (Crossref, arXiv, dblp, OpenAlex, Wikidata for books, Mathlib's bibliography) by authors, title words and year. Never cite a source from memory: find it here, then add it with reference_cite.",
    inputSchema: { type: "object", properties: { query: text("authors, title words, a year") }, required: ["query"] },
  },
  {
    name: "reference_cite",
    description:
      "Adds a source to a draft's bibliography by its id from reference_search (a DOI, \"arXiv:…\", \"W…\", \"Q…\", \"mathlib:…\"). The app fetches the record itself and returns the key to cite it with, as [@key] or [@key, p. 12].",
    inputSchema: {
      type: "object",
      properties: { draft: text("the draft's id"), id: text("the record's id from reference_search") },
      required: ["draft", "id"],
    },
  },
];

type Handler = (args: Readonly<Record<string, unknown>>, context: ToolContext) => Promise<ToolAnswer>;

const HANDLERS: Readonly<Record<string, Handler>> = {
  lesson_reference: async () => answer(LESSON_GUIDE),
  lesson_check: lessonCheck,
  draft_write: draftWrite,
  draft_read: draftRead,
  lean_check: leanCheck,
  mathlib_search: mathlibSearch,
  mathlib_decl: mathlibDecl,
  draft_edit: draftEdit,
  reference_list: referenceList,
  reference_check: referenceCheck,
  reference_search: referenceSearch,
  reference_cite: referenceCite,
};

/** Answers one call of a lesson, Lean or reference tool; never throws. */
export async function runLessonTool(name: string, args: unknown, context: ToolContext): Promise<ToolAnswer> {
  const handler = Object.hasOwn(HANDLERS, name) ? HANDLERS[name] : undefined;
  if (!handler) return refusal(`Unknown tool ${name}`);
  try {
    const answered = await handler(argumentsOf(args), context);
    return { text: String(answered.text), isError: answered.isError === true };
  } catch (error) {
    // A command's refusal arrives as a string, the page's own failures as errors.
    return refusal(errorText(error) || "The tool failed.");
  }
}
