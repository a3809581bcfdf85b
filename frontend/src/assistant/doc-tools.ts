/**
 * The tools that read the conversation's lesson: its outline of labels, the
 * source of one labelled part, and the paragraphs holding some text.
 */
import type { LabelRecord } from "../lesson";
import type { LessonContext, ToolAnswer } from "./tool-types";

const answered = (text: string): ToolAnswer => ({ text, isError: false });
const failed = (text: string): ToolAnswer => ({ text, isError: true });

/** Results `doc_search` gives at most. */
export const SEARCH_RESULTS = 6;

/** "Theorem 3 (Mean value) [theorem]": what the reader sees, its title, and a theorem's directive. */
export function labelLine(label: LabelRecord): string {
  let line = label.text;
  if (label.title) line += ` (${label.title})`;
  if (label.kind === "theorem" && label.env) line += ` [${label.env}]`;
  return line;
}

export function docOutline(lesson: LessonContext): ToolAnswer {
  const lines = [`Lesson: ${lesson.title}`];
  for (const [id, label] of lesson.doc.labels) lines.push(`- @${id}: ${labelLine(label)}`);
  return answered(lines.join("\n"));
}

/** A pack file the lesson names, only when the pack has it as text. */
function packFile(lesson: LessonContext, name: string): string | undefined {
  if (!Object.hasOwn(lesson.files, name)) return undefined;
  const text = lesson.files[name];
  return typeof text === "string" ? text : undefined;
}

export function docGet(lesson: LessonContext, label: unknown): ToolAnswer {
  const id = (typeof label === "string" ? label.trim() : "").replace(/^@/, "");
  const record = lesson.doc.labels.get(id);
  if (record === undefined) {
    return failed(`No part is labelled ${id}. Labels: ${[...lesson.doc.labels.keys()].join(", ")}`);
  }
  const start = record.node.position?.start.offset ?? 0;
  const end = record.node.position?.end.offset ?? start;
  const source = lesson.source.slice(start, end);
  let text = `${labelLine(record)}\n\n${source}`;
  const named = /\bfile="([^"]*)"/.exec(source);
  if (named) {
    const file = packFile(lesson, named[1]);
    if (file !== undefined) text += `\n\n${named[1]}:\n${file}`;
  }
  return answered(text);
}

const HEADING = /^ {0,3}#{1,6}[ \t]+(.+)$/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/**
 * The section a heading line opens: its text without the trailing `{#id}`.
 * Lines inside a fenced block are code, so a Python comment is no heading.
 */
function sectionOf(paragraph: string, fence: { open: string | null }): string | undefined {
  let section: string | undefined;
  for (const line of paragraph.split("\n")) {
    const marker = FENCE.exec(line)?.[1];
    if (marker !== undefined) {
      if (fence.open === null) fence.open = marker;
      else if (marker[0] === fence.open[0] && marker.length >= fence.open.length) fence.open = null;
      continue;
    }
    if (fence.open !== null) continue;
    const heading = HEADING.exec(line)?.[1];
    if (heading !== undefined) section = heading.replace(/\s*\{#[^}]*\}\s*$/, "").replace(/[ \t]+#+[ \t]*$/, "").trim();
  }
  return section;
}

export function docSearch(lesson: LessonContext, text: unknown): ToolAnswer {
  const asked = typeof text === "string" ? text : "";
  const query = asked.toLowerCase();
  if (query.trim() === "") return failed("Give some text to search for.");
  const results: string[] = [];
  let section = lesson.title;
  const fence = { open: null as string | null };
  for (const paragraph of lesson.source.replace(/\r\n?/g, "\n").split(/\n[ \t]*\n/)) {
    const heading = sectionOf(paragraph, fence);
    if (heading !== undefined) section = heading;
    if (paragraph.toLowerCase().includes(query)) {
      results.push(`[in "${section}"]\n${paragraph.trim()}`);
      if (results.length === SEARCH_RESULTS) break;
    }
  }
  if (results.length === 0) return answered(`"${asked}" does not occur in the lesson.`);
  return answered(results.join("\n\n---\n\n"));
}
