// The assistant: its conversation store, its panel, and what the shell tells
// it and shows of it.
import { parseLesson } from "../lesson";
import type { OpenLesson } from "../shell/frame";
import { getSnapshot, setOpenLesson, subscribe } from "./store";
import type { LessonContext } from "./tool-types";

export { AssistantPanel, usageLine } from "./AssistantPanel";
export {
  CONTINUE_TEXT,
  getSnapshot,
  handleWindowMessage,
  newConversation,
  send,
  setOpenLesson,
  stop,
  subscribe,
  type AssistantState,
  type AssistantTurn,
  type Turn,
} from "./store";
export { maskSecrets } from "./secrets";
export type { LastQuestion, LessonContext, ToolAnswer, ToolContext, ToolDeclaration } from "./tool-types";

let parsed: { readonly lesson: OpenLesson["lesson"]; readonly context: LessonContext } | null = null;

/** The assistant's view of the lesson open on the main page; parsed once per lesson. */
export function lessonContextOf(open: OpenLesson | null): LessonContext | null {
  if (!open) return null;
  if (parsed?.lesson === open.lesson) return parsed.context;
  const { pack, lesson } = open;
  const context: LessonContext = {
    id: lesson.id,
    title: lesson.title,
    source: lesson.source,
    doc: parseLesson(lesson.source),
    files: pack.files,
    bibliography: pack.bibliography,
    project: pack.project,
  };
  parsed = { lesson, context };
  return context;
}

/** What the shell keeps the assistant told of, and shows of it in the sidebar. */
export const assistantHooks = {
  openLesson: (open: OpenLesson | null) => setOpenLesson(lessonContextOf(open)),
  subscribe,
  answering: () => getSnapshot().busy,
};
