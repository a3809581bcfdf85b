// The shell over the fake core with the TeX scratchpad in its panel, or the
// shell's placeholder in the same slot, for the opening benchmark: each
// button opens the panel the same way, with one or the other inside.
import "../shell/storage-copy";
import "../index.css";
import { programParts } from "../pages";
import { panelPlaceholders } from "../pages/placeholders";
import type { Pack } from "../pages/packs";
import { placementStore } from "../panels";
import { type PanelProps, Shell, type ShellParts, startPage } from "../shell/app-shell";
import { installFakeCore } from "../shell/fake-core";
import { TexScratchpad } from "./TexScratchpad";

installFakeCore({ answers: { drafts_list: [], dev_python: null, dev_auto_ask: null } });

let slot: "scratchpad" | "placeholder" = "scratchpad";
function TexSlot(props: PanelProps) {
  return slot === "scratchpad" ? <TexScratchpad /> : <panelPlaceholders.tex {...props} />;
}

const packs: Pack[] = [
  { id: "demo", title: "Demos", project: "packs/demo", lessons: [{ id: "demo/one.md", title: "One", source: "# One\n" }], bibliography: {}, files: {} },
];
const parts: ShellParts = { ...programParts, Search: () => <div data-page="search" />, panels: { ...programParts.panels, tex: TexSlot } };

for (const [id, which] of [["open-scratchpad", "scratchpad"], ["open-placeholder", "placeholder"]] as const) {
  const button = document.createElement("button");
  button.id = id;
  button.style.cssText = "position:fixed;left:-100px";
  button.onclick = () => {
    slot = which;
    placementStore.show("tex");
  };
  document.body.append(button);
}

startPage(<Shell packs={packs} parts={parts} />);
