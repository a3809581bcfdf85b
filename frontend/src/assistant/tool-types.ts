// What the assistant's tools, its store and its panel share: the lesson a
// conversation is about, the reader's last question, and the form of a
// tool's declaration and answer.

import type { LessonDoc } from "../lesson";

/** The lesson the shell reports as open, or a conversation's lesson. */
export interface LessonContext {
  readonly id: string;
  readonly title: string;
  readonly source: string;
  /** The parsed lesson. */
  readonly doc: LessonDoc;
  /** The pack's other files, by their path inside the pack. */
  readonly files: Readonly<Record<string, string>>;
  /** The pack's bibliography (key to CSL record), when it has one. */
  readonly bibliography?: Readonly<Record<string, unknown>>;
  /** The Lean project of the lesson's pack ("packs/{id}"), when it has one. */
  readonly project?: string;
}

/** The reader's last question, kept for the authorship of drafts the tools write. */
export interface LastQuestion {
  readonly question: string;
  /** The model of the chosen upstream, or "". */
  readonly model: string;
}

/** A tool as the engine sees it. */
export interface ToolDeclaration {
  readonly name: string;
  readonly description: string;
  readonly inputSchema: {
    readonly type: "object";
    readonly properties: Readonly<Record<string, unknown>>;
    readonly required?: readonly string[];
  };
}

/** A tool's plain-text answer; an error answer is a failed call to the engine. */
export interface ToolAnswer {
  readonly text: string;
  readonly isError: boolean;
}

/** What a call is answered about. */
export interface ToolContext {
  /** The conversation's lesson, for the doc tools. */
  readonly lesson: LessonContext | null;
  /** The last question, for the lesson tools' drafts. */
  readonly question: LastQuestion | null;
}
