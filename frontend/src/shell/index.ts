// The page's bridge to the core. `app` and `process` are separate modules,
// imported on demand.
export {
  CORE_ABSENT,
  Channel,
  Resource,
  inDesktopShell,
  invoke,
  listen,
  unlisten,
  type InvokeArgs,
  type ShellEvent,
} from "./bridge";
export { command, type CommandName, type Commands, type UpstreamCfg } from "./commands";
export { errorText } from "./errors";
