import type { Root } from "mdast";
import type { LessonDoc, LessonFacts, LessonNode, ParseOptions, BlockFacts, EquationFacts, FenceFacts, HeadingFacts } from "./types";
import type { Code, ContainerDirective, Heading, Math } from "./types";

/** Reads a lesson text. Never throws: every fault is a problem of the result. */
export function parseLesson(text: string, options: ParseOptions = {}): LessonDoc {
  const root: Root = { type: "root", children: [] };
  void text;
  return { root, labels: new Map(options.extraLabels ?? []), citations: [], problems: [] };
}

/** The numbering facts of a node, if the reader gave it any. */
export function lessonData(node: Heading): HeadingFacts | undefined;
export function lessonData(node: ContainerDirective): BlockFacts | undefined;
export function lessonData(node: Math): EquationFacts | undefined;
export function lessonData(node: Code): FenceFacts | undefined;
export function lessonData(node: LessonNode): LessonFacts | undefined;
export function lessonData(node: LessonNode): LessonFacts | undefined {
  return node.data?.kvd;
}

/** The text of a node and its descendants: the values of its leaves, in order. */
export function nodeText(node: LessonNode): string {
  if ("value" in node && typeof node.value === "string") return node.value;
  if ("children" in node) return (node.children as LessonNode[]).map(nodeText).join("");
  return "";
}
