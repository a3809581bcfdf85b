// The page's start, in this order: the copy of stored settings from the
// former key names (before any module reads storage), the theme and the
// figure store's merge (begun before the rest of the script is evaluated),
// then the shell's first render. The bridge puts its receiver in place on
// import, before anything calls the core. The stand-in for an idle callback
// is in place before any part that uses one is loaded (those parts come in
// chunks fetched later).
import "./shell/storage-copy";
import "./shell";
import "./shell/page-start";
import "./index.css";
import { App } from "./App";
import { standInForIdleCallback } from "./lesson/steps";
import { startPage } from "./shell/app-shell";

standInForIdleCallback();
startPage(<App />);
