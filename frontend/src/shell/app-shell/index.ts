// The page's shell: the frame every page and panel draws in (Shell) and the
// page's start-up (startPage). It draws the pages it is given and the sidebar,
// and may import any panel; nothing below the pages imports it: they use
// shell/frame, which this index passes on so that its names stay reachable here.
export * from "../frame";
export { Shell, type ShellProps } from "./Shell";
export { startPage } from "./start";
