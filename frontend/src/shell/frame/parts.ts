// The pages, panels and dialogs the shell mounts. The shell knows them only
// by these props, so each part of the page plugs in here.

import type { ComponentType } from "react";
import type { Pack, PackLesson } from "../../lesson/packs";
import type { FeedbackAbout } from "../page-events";
import type { PanelId } from "./routes";

/** The lesson open on the main page, with its pack. */
export interface OpenLesson {
  readonly pack: Pack;
  readonly lesson: PackLesson;
}

export interface PanelProps {
  readonly openLesson: OpenLesson | null;
  readonly showPanel: (id: PanelId) => void;
  /** The core's request for a scripted assistant run, when it made one. */
  readonly autoAsk: unknown;
}

/** What the shell tells the assistant and shows of it: the open lesson, and the sidebar's "answering" badge. */
export interface AssistantHooks {
  /** Told whenever the lesson open on the main page changes. */
  readonly openLesson: (lesson: OpenLesson | null) => void;
  readonly subscribe: (listener: () => void) => () => void;
  /** Whether the assistant is answering now. */
  readonly answering: () => boolean;
}

export interface ShellParts {
  readonly Lesson: ComponentType<OpenLesson>;
  readonly Search: ComponentType<{ packs: readonly Pack[] }>;
  readonly Declaration: ComponentType<{ module: string; name: string }>;
  readonly Draft: ComponentType<{ id: string; editing: boolean; onDeleted: () => void }>;
  readonly Help: ComponentType<{ page: string }>;
  readonly FigureGuide: ComponentType;
  readonly FigureEditor: ComponentType<{ id: string | null }>;
  readonly FigureLibrary: ComponentType<{ focus: string | null }>;
  readonly panels: Readonly<Record<PanelId, ComponentType<PanelProps>>>;
  readonly FeedbackDialog: ComponentType<{ about: FeedbackAbout | null; page: string | null; onClose: () => void }>;
  readonly SetupSheet: ComponentType<{ focus: "storage" | null; onClose: () => void }>;
  /** Starts the set-up sheet's first reads as the sheet is asked for, before it is mounted. */
  readonly readSetupAhead?: () => void;
  /** The Lean status line at the foot of the sidebar; it opens and closes the set-up sheet. */
  readonly LeanStatus: ComponentType<{ onToggleSetup: () => void }>;
  /** The update card, with the automatic checks behind it. */
  readonly UpdateNotice: ComponentType;
  /** The menu's "Check for Updates…": checks at once and says the outcome. */
  readonly checkForUpdatesFromMenu: () => Promise<void>;
  /** The assistant, when the page has one. */
  readonly assistant?: AssistantHooks;
}
