import { useState, useSyncExternalStore } from "react";
import { ModelSettingsDialog } from "./ModelSettingsDialog";
import { isLocalEndpoint, type ModelSettings, modelSettingsSnapshot, onModelSettings, serviceName } from "./settings";
import "./model-settings.css";

/** The badge's words and its tip for some settings. */
export function badgeText(settings: ModelSettings): { text: string; tip: string } {
  const model = settings.model || "choose a model";
  if (isLocalEndpoint(settings.endpoint)) {
    return {
      text: `${model} · on this computer`,
      tip: `${settings.model} at ${settings.endpoint}: nothing leaves this computer. Click to change the model.`,
    };
  }
  const service = serviceName(settings.endpoint);
  return {
    text: `${model} · ${service}`,
    tip: `Your questions and the lesson text the assistant reads are sent to ${service}. Click to change the model.`,
  };
}

/** The model the assistant runs on; pressing it opens the model settings. */
export function ModelBadge() {
  const settings = useSyncExternalStore(onModelSettings, modelSettingsSnapshot);
  const [open, setOpen] = useState(false);
  const { text, tip } = badgeText(settings);
  return (
    <>
      <button type="button" className="model-badge" data-tip={tip} onClick={() => setOpen(true)}>
        {text}
      </button>
      {open && <ModelSettingsDialog onClose={() => setOpen(false)} />}
    </>
  );
}
