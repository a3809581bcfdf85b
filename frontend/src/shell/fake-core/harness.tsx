// The page as the program starts it, over the fake core instead of the real
// one, for browser tests. A test sets `window.__FAKE_CORE_SETUP__` before the
// page's scripts run and drives the fake through `window.__FAKE_CORE__`.
import "../storage-copy";
import type { ComponentType } from "react";
import "../../index.css";
import { programParts } from "../../pages";
import type { Pack } from "../../lesson/packs";
import * as appShell from "../app-shell";
import { type PanelProps, Shell, type ShellParts, startPage } from "../app-shell";
import * as theme from "../theme";
import { type FakeCore, installFakeCore } from "./core";

interface HarnessSetup {
  /** False opens the page as a plain browser would, with no core. */
  readonly desktop?: boolean;
  readonly answers?: Record<string, unknown>;
  /** A panel that throws while drawing. */
  readonly throwIn?: string;
}

declare global {
  interface Window {
    __FAKE_CORE_SETUP__?: HarnessSetup;
    __FAKE_CORE__?: FakeCore | null;
    __SHELL__?: { appShell: typeof appShell; theme: typeof theme };
  }
}

const setup = window.__FAKE_CORE_SETUP__ ?? {};
window.__FAKE_CORE__ = setup.desktop === false ? null : installFakeCore({ answers: setup.answers });
window.__SHELL__ = { appShell, theme };

const lesson = (pack: string, file: string, title: string) => ({ id: `${pack}/${file}`, title, source: `# ${title}\n` });

/** Two small packs, so that lesson routes and the default route have something to reach. */
const packs: Pack[] = [
  {
    id: "college-demos",
    title: "Demos",
    project: "packs/college-demos",
    lessons: [lesson("college-demos", "mean-value-theorem.md", "The Mean Value Theorem"), lesson("college-demos", "merge-sort.md", "Merge sort")],
    bibliography: {},
    files: {},
  },
  {
    id: "extra",
    title: "Extra",
    project: "packs/extra",
    lessons: [lesson("extra", "topology.md", "Topology")],
    bibliography: {},
    files: {},
  },
];

function throwing(id: string, Panel: ComponentType<PanelProps>): ComponentType<PanelProps> {
  return function MaybeThrowing(props: PanelProps) {
    if (setup.throwIn === id) throw new Error("The test panel broke.");
    return <Panel {...props} />;
  };
}

const parts: ShellParts = {
  ...programParts,
  panels: Object.fromEntries(
    Object.entries(programParts.panels).map(([id, Panel]) => [id, throwing(id, Panel)]),
  ) as ShellParts["panels"],
};

startPage(<Shell packs={packs} parts={parts} />);
