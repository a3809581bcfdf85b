// The shell's grid for the docked panels: which column and row each open
// docked panel takes, and how wide each column is. Pure.

import { PANEL_IDS, type PanelId } from "../shell/frame/routes";
import type { Placements } from "./placements";

export const SIDEBAR = 240;
/** The page keeps at least this much when docked panels are fitted beside it. */
export const PAGE_MIN = 360;
/** Windows this wide or narrower stack sidebar, page and panels in one column. */
export const NARROW = 720;
const COLUMN_MIN = 260;
const STACK_HEIGHT = 260;

export interface DockCell {
  /** Grid column, from 1. */
  readonly column: number;
  /** Grid row: "2", or "2 / 4" for a panel spanning to the last row. */
  readonly row: string;
}

export interface DockLayout {
  readonly columns: string;
  readonly rows: number;
  readonly cells: Partial<Record<PanelId, DockCell>>;
}

export function dockLayout(placements: Placements, windowWidth: number, windowHeight = 800): DockLayout {
  if (windowWidth <= NARROW) return { columns: "1fr", rows: 1, cells: {} };
  const docked = PANEL_IDS.filter((id) => placements[id].open && placements[id].docked);
  const room = windowWidth - SIDEBAR - PAGE_MIN;
  const n = docked.length;

  let groups: PanelId[][] = docked.map((id) => [id]);
  const sum = docked.reduce((total, id) => total + placements[id].width, 0);
  if (n > 1 && sum > room) {
    const aim = Math.max(2, Math.floor(windowHeight / STACK_HEIGHT));
    const perColumn = Math.ceil(n / Math.ceil(n / aim));
    groups = [];
    for (let i = 0; i < n; i += perColumn) groups.push(docked.slice(i, i + perColumn));
  }

  let widths = groups.map((group) => Math.max(...group.map((id) => placements[id].width)));
  const total = widths.reduce((a, b) => a + b, 0);
  let minimum = COLUMN_MIN;
  if (total > room) {
    const scale = Math.max(room, 0) / total;
    widths = widths.map((width) => width * scale);
    if (widths.some((width) => width < COLUMN_MIN)) {
      minimum = Math.min(COLUMN_MIN, Math.max(200, (windowWidth - SIDEBAR - 240) / groups.length));
    }
  }
  widths = widths.map((width) => Math.max(width, minimum));

  const rows = Math.max(1, ...groups.map((group) => group.length));
  const cells: Partial<Record<PanelId, DockCell>> = {};
  groups.forEach((group, t) => {
    group.forEach((id, r) => {
      const last = r === group.length - 1 && group.length < rows;
      cells[id] = { column: 3 + t, row: last ? `${r + 1} / ${rows + 1}` : `${r + 1}` };
    });
  });
  const columns = [`${SIDEBAR}px`, "minmax(240px, 1fr)", ...widths.map((width) => `${Math.round(width)}px`)].join(" ");
  return { columns, rows, cells };
}

/** The grid's row template for a layout: nothing for one row. */
export function dockRows(layout: DockLayout): string | undefined {
  return layout.rows > 1 ? `repeat(${layout.rows}, minmax(0, 1fr))` : undefined;
}
