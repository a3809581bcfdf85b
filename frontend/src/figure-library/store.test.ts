import fc from "fast-check";
import { compileFigure, parseFigure, startValues } from "../figure-language";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

// The core, played by a list held here: figures_read answers it, figures_write replaces it.
const core = vi.hoisted(() => ({
  list: null as unknown,
  reads: 0,
  writes: [] as unknown[][],
  failRead: false,
  failWrite: false,
  hangWrite: false,
  desktop: true,
}));

vi.mock("../shell/bridge", () => ({ inDesktopShell: () => core.desktop }));
vi.mock("../shell/commands", () => ({
  command: async (name: string, args?: { figures: unknown[] }) => {
    if (name === "figures_read") {
      core.reads++;
      if (core.failRead) throw "no";
      return core.list;
    }
    if (name === "figures_write") {
      if (core.failWrite) throw "Permission denied";
      if (core.hangWrite) return new Promise(() => {});
      core.writes.push(args!.figures);
      core.list = args!.figures;
      return null;
    }
    throw new Error(`unexpected ${name}`);
  },
}));

import {
  FIGURE_CAP,
  FIGURES_FILE_WAIT_MS,
  figureFence,
  figuresFileProblem,
  figureProvenance,
  figureTemplates,
  isUnkept,
  keepFigure,
  mergeFigures,
  readFigures,
  readWork,
  resetFigureStore,
  searchFigures,
  subscribeFigures,
  syncFigures,
  workFromTemplate,
  type FigureRecord,
} from "./store";

class MemoryStorage {
  readonly items = new Map<string, string>();
  refuse = false;
  get length() {
    return this.items.size;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  getItem(k: string) {
    if (this.refuse) throw new Error("refused");
    return this.items.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (this.refuse) throw new Error("quota");
    this.items.set(k, v);
  }
  removeItem(k: string) {
    this.items.delete(k);
  }
  clear() {
    this.items.clear();
  }
}

let storage: MemoryStorage;
const KEY = "kvd.figure.varieties";
const rec = (id: string, created: string, extra: Partial<FigureRecord> = {}): FigureRecord => ({ id, dsl: `point(${id}, 0)`, created, ...extra });

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal("localStorage", storage);
  Object.assign(core, { list: null, reads: 0, writes: [], failRead: false, failWrite: false, hangWrite: false, desktop: true });
  resetFigureStore();
});
afterEach(() => vi.unstubAllGlobals());

describe("merging the page's list with the core's", () => {
  test("a later edit wins, equal times keep the core's copy, newest first", () => {
    const local = [rec("1", "2026-01-01T00:00:00.000Z", { edited: "2026-03-01T00:00:00.000Z", title: "local" }), rec("2", "2026-02-01T00:00:00.000Z", { title: "local" })];
    const coreList = [rec("1", "2026-01-01T00:00:00.000Z", { title: "core" }), rec("2", "2026-02-01T00:00:00.000Z", { title: "core" }), rec("3", "2025-12-01T00:00:00.000Z")];
    const merged = mergeFigures(local, coreList);
    expect(merged.map((r) => [r.id, r.title])).toEqual([
      ["1", "local"],
      ["2", "core"],
      ["3", undefined],
    ]);
  });

  test("items that are not records are skipped; the valid ones are kept", () => {
    const merged = mergeFigures([], [null, 5, "x", { id: 7, dsl: "" }, { dsl: "a" }, rec("9", "2026-01-01T00:00:00.000Z")] as unknown as FigureRecord[]);
    expect(merged.map((r) => r.id)).toEqual(["9"]);
  });

  test("a record once in either list survives the merge", () => {
    const record = fc.record({
      id: fc.constantFrom("1", "2", "3", "4", "5"),
      dsl: fc.string({ maxLength: 3 }),
      created: fc.constantFrom("2026-01-01", "2026-02-01", "2026-03-01"),
    });
    fc.assert(
      fc.property(fc.array(record, { maxLength: 6 }), fc.array(record, { maxLength: 6 }), (local, theirs) => {
        const ids = new Set(mergeFigures(local, theirs).map((r) => r.id));
        for (const r of [...local, ...theirs]) expect(ids.has(r.id)).toBe(true);
      }),
    );
  });
});

describe("the start-up merge", () => {
  test.each([
    ["figures only in the page are sent to the core", [rec("1", "2026-01-01T00:00:00.000Z")], null, 1],
    ["figures only in the core fill the page and nothing is sent", [], [rec("1", "2026-01-01T00:00:00.000Z")], 0],
    [
      "a newer local edit is sent though the lengths agree",
      [rec("1", "2026-01-01T00:00:00.000Z", { edited: "2026-05-01T00:00:00.000Z" })],
      [rec("1", "2026-01-01T00:00:00.000Z")],
      1,
    ],
    ["the same lists send nothing", [rec("1", "2026-01-01T00:00:00.000Z")], [rec("1", "2026-01-01T00:00:00.000Z")], 0],
    [
      "the core's list in another order sends nothing",
      [rec("1", "2026-02-01T00:00:00.000Z"), rec("2", "2026-01-01T00:00:00.000Z")],
      [rec("2", "2026-01-01T00:00:00.000Z"), rec("1", "2026-02-01T00:00:00.000Z")],
      0,
    ],
  ])("%s", async (_, local, theirs, sent) => {
    if (local.length > 0) storage.items.set(KEY, JSON.stringify(local));
    core.list = theirs;
    await syncFigures();
    expect(core.writes).toHaveLength(sent);
    expect(readFigures()[0]!.id).toBe("1");
  });

  test("runs once, and outside the program calls nothing", async () => {
    await syncFigures();
    await syncFigures();
    expect(core.reads).toBe(1);
    resetFigureStore();
    core.desktop = false;
    await syncFigures();
    expect(core.reads).toBe(1);
  });

  test("a failing core or storage stops nothing and loses nothing", async () => {
    storage.items.set(KEY, JSON.stringify([rec("1", "2026-01-01T00:00:00.000Z")]));
    core.failRead = true;
    await syncFigures();
    expect(readFigures().map((r) => r.id)).toEqual(["1"]);
    storage.refuse = true;
    expect(readFigures()).toEqual([]);
    await expect(keepFigure(workFromTemplate("function"), false)).resolves.toBeDefined();
  });

  test("a keep made during the start-up merge waits for it and keeps the core's figures", async () => {
    core.list = [rec("5", "2026-01-01T00:00:00.000Z")];
    const sync = syncFigures();
    const kept = keepFigure({ title: "mine", code: "point(1, 1)", attrs: {} }, false, new Date("2026-06-01T00:00:00.000Z"));
    await sync;
    const { all } = await kept;
    expect(all.map((r) => r.id).sort()).toEqual(["1780272000000", "5"].sort());
    expect((core.list as FigureRecord[]).map((r) => r.id).sort()).toEqual(["1780272000000", "5"].sort());
  });
});

describe("keeping", () => {
  const now = new Date("2026-06-01T10:00:00.000Z");

  test("a new figure goes first; keeping it again edits it in place; a copy is new", async () => {
    const work = { title: "Tangent", code: "f(x) = x", attrs: { scenario: "riemann_sum", n: "4" }, topic: "calculus" };
    const first = await keepFigure(work, false, now);
    expect(first.all[0]).toEqual({
      id: String(now.getTime()),
      request: "Tangent",
      title: "Tangent",
      base: "riemann_sum",
      dsl: "f(x) = x",
      attrs: { scenario: "riemann_sum", n: "4" },
      model: "you",
      created: now.toISOString(),
      topic: "calculus",
    });
    const again = await keepFigure({ ...work, kept: first.id, code: "f(x) = 2x" }, false, new Date(now.getTime() + 5000));
    expect(again.id).toBe(first.id);
    expect(again.all).toHaveLength(1);
    expect(again.all[0]!.edited).toBe(new Date(now.getTime() + 5000).toISOString());
    const copy = await keepFigure({ ...work, kept: first.id }, true, now);
    // Made in the same millisecond as the first: its id moves forward.
    expect(copy.id).toBe(String(now.getTime() + 1));
    expect(copy.all).toHaveLength(2);
  });

  test("keeping an edited figure whose record was deleted makes a new one", async () => {
    const { all, id } = await keepFigure({ title: "x", code: "point(0, 0)", attrs: {}, kept: "404" }, false, now);
    expect(all.map((r) => r.id)).toEqual([id]);
  });

  test("the 201st keep drops the oldest and says which", async () => {
    storage.items.set(KEY, JSON.stringify(Array.from({ length: FIGURE_CAP }, (_, i) => rec(String(i + 1), "2026-01-01T00:00:00.000Z", { title: `n${i}` }))));
    const kept = await keepFigure({ title: "new", code: "point(0, 0)", attrs: {} }, false, now);
    expect(kept.all).toHaveLength(FIGURE_CAP);
    expect(kept.dropped?.title).toBe(`n${FIGURE_CAP - 1}`);
    expect(kept.all.some((r) => r.title === `n${FIGURE_CAP - 1}`)).toBe(false);
  });
});

describe("writing figures.json", () => {
  afterEach(() => vi.useRealTimers());

  test.each([
    ["refuses", "failWrite", 'writing them to "figures.json" failed: Permission denied'],
    ["does not answer", "hangWrite", 'writing them to "figures.json" failed: the program\'s core did not answer'],
  ] as const)("a write the core %s is told to the pages until a later write succeeds", async (_, how, text) => {
    vi.useFakeTimers();
    const told = vi.fn();
    const unsubscribe = subscribeFigures(told);
    core[how] = true;
    const { id } = await keepFigure({ title: "mine", code: "point(1, 1)", attrs: {} }, false);
    await vi.advanceTimersByTimeAsync(FIGURES_FILE_WAIT_MS);
    expect(figuresFileProblem()).toContain(text);
    expect(told).toHaveBeenCalled();
    // The figure stays kept in the page.
    expect(readFigures().map((r) => r.id)).toEqual([id]);
    core[how] = false;
    await keepFigure({ title: "mine", code: "point(2, 2)", attrs: {}, kept: id }, false);
    await vi.advanceTimersByTimeAsync(0);
    expect(figuresFileProblem()).toBeNull();
    expect((core.list as FigureRecord[])[0]!.dsl).toBe("point(2, 2)");
    unsubscribe();
  });

  test("a write that answers in time is no problem, and outside the program nothing is sent", async () => {
    vi.useFakeTimers();
    await keepFigure({ title: "mine", code: "point(1, 1)", attrs: {} }, false);
    await vi.advanceTimersByTimeAsync(FIGURES_FILE_WAIT_MS * 2);
    expect(figuresFileProblem()).toBeNull();
    expect(core.writes).toHaveLength(1);
    core.desktop = false;
    await keepFigure({ title: "mine", code: "point(1, 1)", attrs: {} }, false);
    expect(core.writes).toHaveLength(1);
  });
});

describe("finding and naming figures", () => {
  const list = [
    rec("1", "2026-01-01", { title: "Taylor polynomials", topic: "analysis", about: "degree on a slider" }),
    rec("2", "2026-01-01", { request: "knots on a torus", topic: "topology" }),
  ];
  test.each([
    ["", ["1", "2"]],
    ["an", []],
    ["analysis", ["1"]],
    ["taylor slider", ["1"]],
    ["TORUS knots", ["2"]],
    ["taylor torus", []],
  ])("%j finds %j", (query, ids) => {
    expect(searchFigures(query, list).map((r) => r.id)).toEqual(ids);
  });

  test.each([
    [{ model: "you", created: "2026-02-03T04:05:06.000Z" }, "Made by you, 2026-02-03."],
    [{ model: "gpt-x", base: "riemann_sum", created: "2026-02-03T04:05:06.000Z", edited: "2026-04-05T00:00:00.000Z" }, "Written by gpt-x, from riemann_sum, 2026-02-03; edited 2026-04-05."],
  ])("provenance of %j", (fields, line) => {
    expect(figureProvenance({ id: "1", dsl: "", ...fields })).toBe(line);
  });
});

describe("the work figure", () => {
  test("an unchanged template is not unkept; one changed character is", () => {
    const work = workFromTemplate("function");
    expect(isUnkept(work, [])).toBe(false);
    expect(isUnkept({ ...work, code: `${work.code} ` }, [])).toBe(true);
    expect(isUnkept({ title: "", code: "  ", attrs: {} }, [])).toBe(false);
  });

  test("a kept figure is unkept once its code, attributes, title or filing differ", () => {
    const held = rec("1", "2026-01-01", { title: "T", dsl: "x", attrs: { scenario: "svd", grid: "" } });
    const work = { title: "T", code: "x", attrs: { scenario: "svd" }, kept: "1" };
    expect(isUnkept(work, [held])).toBe(false);
    for (const change of [{ code: "y" }, { attrs: { scenario: "svd", grid: "no" } }, { title: "U" }, { topic: "algebra" }]) {
      expect(isUnkept({ ...work, ...change }, [held]), JSON.stringify(change)).toBe(true);
    }
  });

  test("a damaged work figure reads as none and leaves the list alone", () => {
    storage.items.set(KEY, JSON.stringify([rec("1", "2026-01-01")]));
    for (const text of ["{", "[]", '{"code": 5, "attrs": {}}', '{"code": "x", "attrs": []}']) {
      storage.items.set("kvd.figure.work", text);
      expect(readWork()).toBeUndefined();
    }
    expect(readFigures()).toHaveLength(1);
    storage.items.set("kvd.figure.work", '{"code": "x", "attrs": {"a": "1", "b": 2}, "level": "expert", "topic": ""}');
    expect(readWork()).toEqual({ title: "", code: "x", attrs: { a: "1" } });
  });

  test.each(figureTemplates.map((t) => [t.id, t.code] as const))("the %s template parses, runs and draws", (_, code) => {
    const parsed = parseFigure(code);
    expect(parsed.errors).toEqual([]);
    const frame = compileFigure(parsed.ir).run(startValues(parsed.ir));
    expect(frame.errors).toEqual([]);
    expect(frame.shapes.length).toBeGreaterThan(0);
  });

  test("nine templates, the first for an unknown id", () => {
    expect(figureTemplates.map((t) => t.id)).toEqual(["blank", "function", "drag", "animation", "stages", "pattern", "chart", "algorithm", "space"]);
    expect(workFromTemplate("nope").code).toBe(figureTemplates[0]!.code);
  });
});

describe("a figure's lesson fence", () => {
  test("scenario first, the others sorted, caption last; empty values left out", () => {
    expect(figureFence("point(1, f(1)) red  \n\n", { caption: "A sum", n: "4", scenario: "riemann_sum", a: "", b: "2" })).toBe(
      '```figure {scenario=riemann_sum b=2 n=4 caption="A sum"}\npoint(1, f(1)) red\n```',
    );
    expect(figureFence("", {})).toBe("```figure\n```");
  });

  test("a fence is longer than any run of backticks in the code", () => {
    const fence = figureFence("# ```\n````", {});
    expect(fence.startsWith("`````figure\n")).toBe(true);
    expect(fence.endsWith("\n`````")).toBe(true);
  });
});
