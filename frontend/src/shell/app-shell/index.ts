// The page's shell: start-up, routes, the leave guard, message boxes, page
// events and the error boundary that every part of the page uses.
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
export { Shell, type ShellProps } from "./Shell";
export { startPage } from "./start";
export { inDesktopShell } from "..";
export { draftsChanged, openFeedback, openSetup, type FeedbackAbout } from "../page-events";
