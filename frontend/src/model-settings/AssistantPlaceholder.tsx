// The assistant panel's header with the model badge, above the stand-in for
// the conversation until the assistant itself is built.
import type { PanelProps } from "../shell/frame";
import { ModelBadge } from "./ModelBadge";

export function AssistantPlaceholder(_: PanelProps) {
  return (
    <div className="placeholder" data-panel="assistant">
      <div className="assistant-head">
        <h2>Ask</h2>
        <ModelBadge />
      </div>
      <p>The assistant will be here: ask about this lesson.</p>
    </div>
  );
}
