// The shell over the fake core and a scripted engine, with the assistant in
// its panel, or the placeholder that stood in its slot, for the browser test
// and the benchmarks. A test sets `window.__ASSISTANT_SETUP__` (the engine's
// script) before the page's scripts run and reaches the engine and the store
// through `window.__ASSISTANT__`.
import "../shell/storage-copy";
import "../index.css";
import { createRoot } from "react-dom/client";
import { LessonView } from "../lesson/view";
import { AssistantPlaceholder } from "../model-settings";
import { programParts } from "../pages";
import type { Pack } from "../lesson/packs";
import { placementStore } from "../panels";
import { type PanelProps, Shell, type ShellParts, startPage } from "../shell/app-shell";
import { type FakeEngine, type FakeEngineOptions, installFakeCore, installFakeEngine } from "../shell/fake-core";
import { AssistantPanel } from "./AssistantPanel";
import { assistantHooks } from "./index";
import { getSnapshot } from "./store";

declare global {
  interface Window {
    __ASSISTANT_SETUP__?: FakeEngineOptions;
    __ASSISTANT__?: {
      readonly engine: FakeEngine;
      readonly snapshot: typeof getSnapshot;
      /** Draws a text as an answer is drawn, once, into an element of its own; answers a function that removes it. */
      draw(text: string, into: HTMLElement): () => void;
    };
  }
}

const core = installFakeCore({ answers: { drafts_list: [], dev_python: null, dev_auto_ask: null, draft_save: "d1", draft_read: null } });
const engine = installFakeEngine(core, window.__ASSISTANT_SETUP__ ?? {});

window.__ASSISTANT__ = {
  engine,
  snapshot: getSnapshot,
  draw(text, into) {
    const root = createRoot(into);
    root.render(<LessonView source={text} compact untrusted />);
    return () => root.unmount();
  },
};

let slot: "assistant" | "placeholder" = "assistant";
function AssistantSlot(props: PanelProps) {
  return slot === "assistant" ? <AssistantPanel {...props} /> : <AssistantPlaceholder {...props} />;
}

const MEAN_VALUE = `# The mean value theorem

:::theorem[Mean value theorem]{#thm:mvt}
If $f$ is continuous on $[a, b]$ and differentiable inside, some $c$ has $f'(c) = \\frac{f(b) - f(a)}{b - a}$.
:::

## Why it holds {#sec:why}

Rolle's theorem applied to $f$ minus the secant.
`;

const packs: Pack[] = [
  {
    id: "demo",
    title: "Demos",
    project: "packs/demo",
    lessons: [
      { id: "demo/mean-value.md", title: "The mean value theorem", source: MEAN_VALUE },
      { id: "demo/other.md", title: "Another lesson", source: "# Another lesson\n\nNothing here.\n" },
    ],
    bibliography: {},
    files: {},
  },
];
// The panel is drawn here, not fetched on first use as in the program, so the
// shell talks to the assistant's own hooks from the start.
const parts: ShellParts = {
  ...programParts,
  Search: () => <div data-page="search" />,
  panels: { ...programParts.panels, assistant: AssistantSlot },
  assistant: assistantHooks,
};

for (const [id, which] of [["open-assistant", "assistant"], ["open-placeholder", "placeholder"]] as const) {
  const button = document.createElement("button");
  button.id = id;
  button.textContent = id;
  button.style.cssText = "position:fixed;left:-200px";
  button.onclick = () => {
    slot = which;
    placementStore.show("assistant");
  };
  document.body.append(button);
}

startPage(<Shell packs={packs} parts={parts} />);
