// The program's pages, panels and dialogs as the shell mounts them. Parts not
// built yet stand in as placeholders that name what will be there.

import type { PanelProps, ShellParts } from "../shell/frame";
import { lazyPart, whenIdle } from "../shell/frame";
import { panelPlaceholders, SearchPlaceholder, SetupPlaceholder } from "./placeholders";
import { switchable, switchableAction } from "./placeholder-switch";
import { LeanStatus, readSetupAhead, SetupSheet } from "../setup";
import { LessonPage } from "./lesson";
import { checkForUpdatesFromMenu, UpdateNotice } from "../updates";
import { AssistantPlaceholder } from "../model-settings";
import { lazyAssistantHooks } from "./assistant-hooks";

// Only the shell and the lesson page come with the page's first script; the
// other pages and the panels are fetched when first shown, and the likely
// next ones once the first page is idle.
const SearchPage = lazyPart("The search page", () => import("../search").then((m) => m.SearchPage));
const DeclarationPage = lazyPart("The declaration page", () => import("./declaration").then((m) => m.DeclarationPage));
const DraftPage = lazyPart("The draft", () => import("../drafts").then((m) => m.DraftPage));
const HelpPage = lazyPart("The help", () => import("../help").then((m) => m.HelpPage));
const FigureGuidePage = lazyPart("The figure guide", () => import("../figure-pages").then((m) => m.FigureGuidePage));
const FigureMakePage = lazyPart("The figure editor", () => import("../figure-pages").then((m) => m.FigureMakePage));
const FigureLibraryPage = lazyPart("The figure library", () => import("../figure-pages").then((m) => m.FigureLibraryPage));
const TexScratchpad = lazyPart<PanelProps>("The TeX scratchpad", () => import("../scratchpad").then((m) => m.TexScratchpad));
const PluginsPanel = lazyPart<PanelProps>("The Plugins panel", () => import("../plugins-panel").then((m) => m.PluginsPanel));
const PythonPanelSlot = lazyPart("The Python panel", () => import("../python").then((m) => m.PythonPanelSlot));
const DataPanelSlot = lazyPart("The Data panel", () => import("../data-panel").then((m) => m.DataPanelSlot));
const assistant = lazyAssistantHooks();
const loadAssistant = () =>
  import("../assistant").then((m) => {
    assistant.arrive(m.assistantHooks);
    return m;
  });
const AssistantPanel = lazyPart("The assistant", () => loadAssistant().then((m) => m.AssistantPanel));
const FeedbackDialog = lazyPart("The feedback dialog", () => import("../feedback").then((m) => m.FeedbackDialog));

/** Fetches, once the first page is idle, the parts a reader most often opens next. */
export function preloadLikelyParts(): void {
  whenIdle([SearchPage.preload, FigureLibraryPage.preload, DraftPage.preload, AssistantPanel.preload, HelpPage.preload]);
}

export { loadPacks, type Pack, type PackLesson } from "../lesson/packs";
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
  assistant: assistant.hooks,
};
