// The shell over the fake core, with a main page and panels whose content a
// browser test writes itself (`#fixture`, `#panel-fixture-{id}`), for find,
// tooltips and the dock.
import "../shell/storage-copy";
import "../index.css";
import { programParts } from "../pages";
import type { Pack } from "../lesson/packs";
import { placementStore } from "../panels";
import { PANEL_IDS, Shell, type ShellParts, startPage } from "../shell/app-shell";
import { installFakeCore } from "../shell/fake-core";
import { findSession } from "./FindBar";

declare global {
  interface Window {
    __FIND__?: typeof findSession;
    __PLACEMENTS__?: typeof placementStore;
  }
}

installFakeCore({ answers: { drafts_list: [], dev_python: null, dev_auto_ask: null } });
window.__FIND__ = findSession;
window.__PLACEMENTS__ = placementStore;

const packs: Pack[] = [
  {
    id: "demo",
    title: "Demos",
    project: "packs/demo",
    lessons: [{ id: "demo/one.md", title: "One", source: "# One\n" }],
    bibliography: {},
    files: {},
  },
];

const Fixture = () => <div id="fixture" data-page="fixture" style={{ minHeight: 40 }} />;
const panel = (id: string) =>
  function PanelFixture() {
    return <div id={`panel-fixture-${id}`} style={{ minHeight: 40 }} />;
  };

const parts: ShellParts = {
  ...programParts,
  Lesson: Fixture,
  Search: Fixture,
  panels: Object.fromEntries(PANEL_IDS.map((id) => [id, panel(id)])) as unknown as ShellParts["panels"],
};

startPage(<Shell packs={packs} parts={parts} />);
