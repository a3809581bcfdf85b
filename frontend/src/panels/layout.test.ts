import { describe, expect, test } from "vitest";
import type { PanelId } from "../shell/frame/routes";
import { dockLayout } from "./layout";
import { defaultPlacements, type Placement, type Placements } from "./placements";

function open(ids: readonly PanelId[], widths: Partial<Record<PanelId, number>> = {}): Placements {
  const all = { ...defaultPlacements() } as Record<PanelId, Placement>;
  for (const id of ids) all[id] = { ...all[id], open: true, width: widths[id] ?? all[id].width };
  return all;
}

describe("dockLayout", () => {
  test.each([
    {
      what: "Python and Assistant at 1,000 × 800 stack in one column scaled to the room",
      ids: ["python", "assistant"],
      size: [1000, 800],
      columns: "240px minmax(240px, 1fr) 400px",
      rows: 2,
      cells: { python: { column: 3, row: "1" }, assistant: { column: 3, row: "2" } },
    },
    {
      what: "TeX, Python and Data at 1,200 × 600 go two and one, the single one spanning both rows",
      ids: ["tex", "python", "data"],
      size: [1200, 600],
      columns: "240px minmax(240px, 1fr) 347px 260px",
      rows: 2,
      cells: { tex: { column: 3, row: "1" }, python: { column: 3, row: "2" }, data: { column: 4, row: "1 / 3" } },
    },
    {
      what: "a window of 720 px is one column with no cells",
      ids: ["tex", "python"],
      size: [720, 800],
      columns: "1fr",
      rows: 1,
      cells: {},
    },
    {
      what: "one wide panel takes a column of its own, scaled to the room",
      ids: ["python"],
      size: [1000, 800],
      columns: "240px minmax(240px, 1fr) 400px",
      rows: 1,
      cells: { python: { column: 3, row: "1" } },
    },
    {
      what: "one panel that fits keeps its width",
      ids: ["tex"],
      size: [1600, 900],
      columns: "240px minmax(240px, 1fr) 380px",
      rows: 1,
      cells: { tex: { column: 3, row: "1" } },
    },
    {
      what: "five at 800 px: three columns of at most two, each at the shrunk minimum",
      ids: ["tex", "python", "plugins", "data", "assistant"],
      size: [800, 600],
      columns: "240px minmax(240px, 1fr) 200px 200px 200px",
      rows: 2,
      cells: {
        tex: { column: 3, row: "1" },
        python: { column: 3, row: "2" },
        plugins: { column: 4, row: "1" },
        data: { column: 4, row: "2" },
        assistant: { column: 5, row: "1 / 3" },
      },
    },
    {
      what: "five at 800 × 800: a column of three and one of two",
      ids: ["tex", "python", "plugins", "data", "assistant"],
      size: [800, 800],
      columns: "240px minmax(240px, 1fr) 200px 200px",
      rows: 3,
      cells: {
        tex: { column: 3, row: "1" },
        python: { column: 3, row: "2" },
        plugins: { column: 3, row: "3" },
        data: { column: 4, row: "1" },
        assistant: { column: 4, row: "2 / 4" },
      },
    },
    {
      what: "two that fit side by side stay in columns of their own",
      ids: ["tex", "data"],
      size: [1400, 800],
      columns: "240px minmax(240px, 1fr) 380px 380px",
      rows: 1,
      cells: { tex: { column: 3, row: "1" }, data: { column: 4, row: "1" } },
    },
    { what: "nothing docked", ids: [], size: [1200, 800], columns: "240px minmax(240px, 1fr)", rows: 1, cells: {} },
  ] as const)("$what", ({ ids, size, columns, rows, cells }) => {
    const layout = dockLayout(open(ids), size[0], size[1]);
    expect(layout).toEqual({ columns, rows, cells });
  });

  test("floating and closed panels take no cell", () => {
    const placements = open(["tex", "python"]) as Record<PanelId, Placement>;
    placements.python = { ...placements.python, docked: false };
    expect(dockLayout(placements, 1400).cells).toEqual({ tex: { column: 3, row: "1" } });
  });

  test("the window's height defaults to 800", () => {
    expect(dockLayout(open(["python", "assistant", "tex"]), 1000)).toEqual(dockLayout(open(["python", "assistant", "tex"]), 1000, 800));
  });
});
