// The five panels that sit beside the page rather than replacing it.

import type { IconName } from "../icons";
import type { PanelId } from "./routes";

export interface PanelInfo {
  readonly id: PanelId;
  readonly title: string;
  readonly icon: IconName;
  /** Follows "Show " or "Hide " in the sidebar's tips. */
  readonly description: string;
  /** Docked width in px. */
  readonly width: number;
}

export const PANELS: Readonly<Record<PanelId, PanelInfo>> = {
  tex: { id: "tex", title: "TeX scratchpad", icon: "tex", description: "the TeX scratchpad: type maths, see it typeset", width: 380 },
  python: {
    id: "python",
    title: "Python",
    icon: "python",
    description: "Python: scripts with figures, written or fixed by the model",
    width: 520,
  },
  plugins: { id: "plugins", title: "Plugins", icon: "plugins", description: "plugins: install tools and libraries", width: 460 },
  data: { id: "data", title: "Data", icon: "data", description: "data: values computed exactly, or by Lean", width: 380 },
  assistant: {
    id: "assistant",
    title: "Assistant",
    icon: "assistant",
    description: "the assistant: ask about this lesson",
    width: 400,
  },
};
