// The help: twelve pages in the lesson dialect, with parts made from the program's own tables.
export { HelpPage } from "./HelpPage";
export { HELP_GROUPS, HELP_PAGES, helpPage, type HelpPageInfo } from "./pages";
export { preparePage, type PageSettings } from "./prepare";
export { GENERATED_PARTS, newVersionsPart, onlinePart, thirdPartyPart, type ThirdParty } from "./generated";
export { deepenHeadings } from "./fences";
export { mapOutsideFences } from "../lesson";
export { agentToolsPart, TOOL_GROUPS, type ToolDeclaration } from "./agent-tools";
