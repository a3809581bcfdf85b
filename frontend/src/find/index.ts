// Find in the page and the page's tooltips: mounted once by the shell.
export { FindBar, findSession } from "./FindBar";
export { findPattern, normaliseText, normaliseUnit } from "./normalise";
export { FindSession, QUIET_MS, scopeOf, type FindScope, type FindState } from "./session";
export { buildIndex, findMatches, MATCH_LIMIT, type Matches, rangeOf, type TextIndex } from "./text-index";
export { tipCentre, tipPlace, TooltipLayer, TIP_DELAY_MS, type Tip } from "./TooltipLayer";
