// The program's pages, panels and dialogs as the shell mounts them. Parts not
// built yet stand in as placeholders that name what will be there.

import type { ShellParts } from "../shell/app-shell";
import { panelPlaceholders, SearchPlaceholder, SetupPlaceholder } from "./placeholders";
import { switchable, switchableAction } from "./placeholder-switch";
import { SearchPage } from "../search";
import { PluginsPanel } from "../plugins-panel";
import { LeanStatus, readSetupAhead, SetupSheet } from "../setup";
import { LessonPage } from "./lesson";
import { FigureGuidePage, FigureLibraryPage, FigureMakePage } from "../figure-pages";
import { DeclarationPage } from "./declaration";
import { FeedbackDialog } from "../feedback";
import { HelpPage } from "../help";
import { checkForUpdatesFromMenu, UpdateNotice } from "../updates";
import { PythonPanelSlot } from "../python/PythonPanel";
import { DataPanelSlot } from "../data-panel/DataPanel";
import { TexScratchpad } from "../scratchpad";
import { AssistantPanel, assistantHooks } from "../assistant";
import { AssistantPlaceholder } from "../model-settings";
import { DraftPage } from "../drafts";

export { loadPacks, type Pack, type PackLesson } from "./packs";
export {
  deleteDraft, draftVersions, exportDraft, importDraft, listDrafts, readDraft, saveDraft, saveDraftReferences, useDrafts,
  type DraftAuthor, type DraftContent, type DraftMeta, type DraftSummary, type DraftVersion,
} from "./drafts";

export const programParts: ShellParts = {
  Lesson: LessonPage,
  Search: switchable("search", SearchPage, SearchPlaceholder),
  Declaration: DeclarationPage,
  Draft: DraftPage,
  Help: HelpPage,
  FigureGuide: FigureGuidePage,
  FigureEditor: FigureMakePage,
  FigureLibrary: FigureLibraryPage,
  panels: {
    ...panelPlaceholders,
    tex: switchable("tex", TexScratchpad, panelPlaceholders.tex),
    plugins: switchable("plugins", PluginsPanel, panelPlaceholders.plugins),
    python: PythonPanelSlot,
    data: DataPanelSlot,
    assistant: switchable("assistant", AssistantPanel, AssistantPlaceholder),
  },
  FeedbackDialog,
  SetupSheet: switchable("setup", SetupSheet, SetupPlaceholder),
  readSetupAhead: switchableAction("setup", readSetupAhead),
  LeanStatus,
  UpdateNotice,
  checkForUpdatesFromMenu,
  assistant: assistantHooks,
};
