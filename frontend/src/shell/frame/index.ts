// What every page and panel may use of the page's frame: routes and
// navigation, the leave guard, message boxes, the panel list, the parts the
// shell is given, page events, loading a part on first use and the error
// boundary. It imports only what lies below it (shell/ and the lesson packs'
// types), never the shell component or the pages, so that the pages and
// panels the shell draws can use it without reaching back up.
export { askBox, sayBox, tellBox } from "./boxes";
export { pageDescription } from "./describe";
export {
  confirmLeave,
  dropLeaveGuard,
  getNavigation,
  hasLeaveGuard,
  navigate,
  setLeaveGuard,
  showAnchor,
  subscribeNavigation,
  type LeaveGuard,
  type Navigation,
} from "./navigation";
export { PANELS, type PanelInfo } from "./panels";
export type { AssistantHooks, OpenLesson, PanelProps, ShellParts } from "./parts";
export { RenderGuard } from "./RenderGuard";
export { lazyPart, whenIdle, type LazyPart } from "./lazy-part";
export {
  defaultRoute,
  fragmentText,
  inPageAnchor,
  isRoute,
  mainPageOf,
  PANEL_ALIASES,
  PANEL_IDS,
  routeFromHash,
  startRoute,
  type MainPage,
  type PanelId,
} from "./routes";
export { inDesktopShell } from "..";
export { draftsChanged, openFeedback, openSetup, type FeedbackAbout } from "../page-events";
