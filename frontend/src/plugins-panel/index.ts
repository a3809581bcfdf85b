// The plug-ins panel.
export { PluginsPanel } from "./PluginsPanel";
