import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { datasetProducers } from "../figure-language";
import { FigureLibrary, scenarioById } from "./library";
import { MARK_USAGE, REFERENCE_EXAMPLES, figureReference } from "./reference";
import type { FigureRecord } from "./store";
import { answerFigureTool, applyFigureEdits, figureToolDeclarations, searchScenarios, summariseFigure } from "./tools";

// The page's storage, held in a map: the reader's own figures are read from it.
const stored = new Map<string, string>();
beforeEach(() => {
  stored.clear();
  vi.stubGlobal("localStorage", {
    getItem: (k: string) => stored.get(k) ?? null,
    setItem: (k: string, v: string) => void stored.set(k, v),
    removeItem: (k: string) => void stored.delete(k),
    key: (i: number) => [...stored.keys()][i] ?? null,
    get length() {
      return stored.size;
    },
  });
});
afterEach(() => vi.unstubAllGlobals());

const keep = (records: FigureRecord[]) => stored.set("kvd.figure.varieties", JSON.stringify(records));
const own = (n: number, extra: Partial<FigureRecord> = {}): FigureRecord => ({
  id: String(1_700_000_000_000 + n),
  dsl: `view x -2..2, y -2..2\nP = point(${n % 2}, 0)`,
  model: "you",
  created: "2026-01-01T00:00:00.000Z",
  ...extra,
});

describe("figureToolDeclarations", () => {
  test("five tools in order, each schema an object whose required keys it describes", () => {
    expect(figureToolDeclarations.map((d) => d.name)).toEqual([
      "figure_scenarios", "figure_from_scenario", "figure_reference", "figure_check", "figure_edit",
    ]);
    for (const d of figureToolDeclarations) {
      const schema = d.inputSchema as { type: string; properties: Record<string, unknown>; required?: string[] };
      expect(schema.type).toBe("object");
      for (const key of schema.required ?? []) expect(schema.properties).toHaveProperty(key);
    }
  });
});

describe("figure_edit", () => {
  const edit = (dsl: string, ...edits: unknown[]) => applyFigureEdits(dsl, edits);

  test.each([
    ["set replaces a function's line", "f(x) = x^2\ngraph f", [{ op: "set", name: "f", statement: "x^3" }], "f = x^3\ngraph f"],
    ["set with the whole definition keeps it", "f(x) = x^2\ngraph f", [{ op: "set", name: "f", statement: "f(x) = sin(x)" }], "f(x) = sin(x)\ngraph f"],
    ["set keeps the replaced line's indentation", "def c(r):\n  A = point(r, 0)\nc(1)", [{ op: "set", name: "A", statement: "point(0, r)" }], "def c(r):\n  A = point(0, r)\nc(1)"],
    ["a statement without spaces around = is not wrapped again", "A = point(0, 0)", [{ op: "set", name: "A", statement: "A=point(1, 2) drag" }], "A=point(1, 2) drag"],
    ["a name is matched as written, at a word's end", "AB = 1\nA = 2\nA2 = 3", [{ op: "set", name: "A", statement: "5" }], "AB = 1\nA = 5\nA2 = 3"],
    ["spaces before = are allowed", "A   = point(0, 0)", [{ op: "remove", name: "A" }], ""],
    ["a comparison does not define", "A == 1\nA = 2", [{ op: "remove", name: "A" }], "A == 1"],
    ["remove takes every line that defines the name", "a = 1\nb = a\n  a = 2\na(x) = x", [{ op: "remove", name: "a" }], "b = a"],
    ["add puts a line last, trimmed", "A = point(0, 0)", [{ op: "add", statement: "  segment(A, A)  " }], "A = point(0, 0)\nsegment(A, A)"],
    ["view replaces the view line", "P = point(0, 0)\nview x -1..1, y -1..1", [{ op: "view", statement: "view x -2..2, y -1..1 grid" }], "P = point(0, 0)\nview x -2..2, y -1..1 grid"],
    ["view with no view line goes first", "P = point(0, 0)", [{ op: "view", statement: "view x -2..2, y -1..1" }], "view x -2..2, y -1..1\nP = point(0, 0)"],
    ["edits apply in order", "", [{ op: "add", statement: "a = 1" }, { op: "set", name: "a", statement: "2" }], "\na = 2"],
  ])("%s", (_, dsl, edits, text) => {
    expect(edit(dsl, ...edits)).toEqual({ text });
  });

  test.each([
    ["a name nobody defines", { op: "set", name: "Q", statement: "1" }, 'Nothing is named Q; use "add" for a new statement'],
    ["a name with a pattern's characters is taken literally", { op: "set", name: "A.", statement: "1" }, 'Nothing is named A.; use "add" for a new statement'],
    ["an empty name", { op: "set", name: "  ", statement: "1" }, '"set" needs the name of the statement to replace'],
    ["remove of an empty name", { op: "remove" }, '"remove" needs the name of the statement to remove'],
    ["remove of nothing", { op: "remove", name: "Q" }, "Nothing is named Q"],
    ["add with nothing", { op: "add", statement: " " }, '"add" needs a statement'],
    ["view without view", { op: "view", statement: "grid" }, '"view" needs a statement starting with "view"'],
    ["an unknown op", { op: "move", name: "A" }, 'Unknown edit op "move"; use set, add, remove or view'],
    ["no op", { name: "A" }, "Unknown edit op null; use set, add, remove or view"],
    ["an edit that is not an object", "add a line", 'Edit 1 must be an object, as in {"op":"remove","name":"A"}'],
  ])("%s", (_, e, error) => {
    expect(edit("AB = 1\nA = point(0, 0)", e)).toEqual({ error });
  });

  test("the tool answers the edited figure's summary, and every wrong argument as an error", () => {
    const answer = answerFigureTool("figure_edit", { dsl: "view x -2..2, y -2..2", edits: [{ op: "add", statement: "P = point(1, 1)" }] });
    expect(answer.isError).toBe(false);
    expect(answer.text).toContain("Points: P = (1.000, 1.000).");
    expect(answerFigureTool("figure_edit", { dsl: "a = 1", edits: { op: "add" } })).toEqual({
      text: 'edits must be a list of edits, as in [{"op":"add","statement":"segment(A, B)"}]',
      isError: true,
    });
    expect(answerFigureTool("figure_edit", { dsl: 5, edits: [] })).toEqual({ text: "dsl must be the figure's text, a string", isError: true });
  });

  const NAME = fc.stringMatching(/^[A-Z][A-Za-z0-9_]{0,4}$/);
  // Lines that define lower-case names only, some indented, some not definitions at all.
  const LINES = fc.array(
    fc.oneof(fc.stringMatching(/^ {0,4}[a-z][a-z0-9]{0,3} = [0-9]{1,3}$/), fc.constantFrom("graph f", "  segment(a, b)", "", "# a comment")),
    { maxLength: 10 },
  );

  test("adding a definition and removing it gives the text back", () => {
    fc.assert(
      fc.property(LINES, NAME, (lines, name) => {
        const text = lines.join("\n");
        const added = edit(text, { op: "add", statement: `${name} = 1` });
        expect(edit((added as { text: string }).text, { op: "remove", name })).toEqual({ text });
      }),
    );
  });

  test("set changes one line only, keeping its indentation", () => {
    fc.assert(
      fc.property(LINES.filter((l) => l.some((x) => /=/.test(x))), fc.nat(), (lines, pick) => {
        const defining = lines.filter((x) => /=/.test(x));
        const target = defining[pick % defining.length]!;
        const name = target.trim().split(" ")[0]!;
        const result = edit(lines.join("\n"), { op: "set", name, statement: "7" }) as { text: string };
        const after = result.text.split("\n");
        const at = lines.findIndex((x) => x.trimStart().startsWith(`${name} =`));
        expect(after).toHaveLength(lines.length);
        expect(after[at]).toBe(`${/^ */.exec(lines[at]!)![0]}${name} = 7`);
        expect(after.filter((_, i) => i !== at)).toEqual(lines.filter((_, i) => i !== at));
      }),
    );
  });

  test("never raises, whatever it is handed", () => {
    fc.assert(
      fc.property(fc.string(), fc.anything(), (text, edits) => {
        const outcome = applyFigureEdits(text, edits);
        expect("text" in outcome || "error" in outcome).toBe(true);
      }),
    );
  });
});

describe("the summary of a figure", () => {
  test("its parts in order, ending with the points outside the view", () => {
    const text = [
      "view x -2..2, y -2..2 grid",
      "a = slider(1, 0, 3)",
      "t = param(0, 1) animate 4s loop",
      "T = mergesort(3, 1, 2)",
      "s = step(T)",
      "A = point(a, 0) drag",
      "B = point(3, -0)",
      "def mark(P):",
      "  circle(P, 0.1)",
      "mark(A)",
      "segment(A, B)",
      "segment(B, A)",
      "array(T, s)",
    ].join("\n");
    const { text: summary, isError } = summariseFigure(text);
    expect(isError).toBe(false);
    expect(summary.split("\n").slice(text.split("\n").length + 3)).toEqual([
      "No errors.",
      "View: x -2..2, y -2..2, 640×400, grid.",
      "Datasets: T = mergesort(…), " + summary.match(/mergesort\(…\), (\d+) steps/)![1] + " steps.",
      expect.stringMatching(/^Sliders: a = 1 in \[0, 3\]; t = 0 in \[0, 1\] \(animated, 4s loop\); s = 0 in \[0, \d+\]\.$/),
      "Points: A = (1.000, 0.000) draggable; B = (3.000, 0.000).",
      "Draws: 1 circle, 2 segment, 1 array.",
      "Components: mark(P).",
      expect.stringMatching(/^Shapes drawn at the start: /),
      "Warning: outside the view at the start: B.",
    ]);
    expect(summary.startsWith("```figure\nview x -2..2")).toBe(true);
  });

  test("a figure in space: its view, camera and the z of its points", () => {
    const { text } = summariseFigure("view x -1..1, y -1..1, z -1..1 camera(0.5, 0.3) perspective\nP = point(0, 0, 2)\nQ = point(0.5, 0.5)");
    expect(text).toContain("View in space: x -1..1, y -1..1, z -1..1, 640×400, camera(0.5, 0.3), perspective.");
    expect(text).toContain("Points: P = (0.000, 0.000, 2.000); Q = (0.500, 0.500, 0.000).");
    expect(text.endsWith("Warning: outside the view at the start: P.")).toBe(true);
  });

  test("a figure that does not parse is summarised still, as an error, its errors sorted by line", () => {
    const answer = summariseFigure("view x -2..2, y -2..2\ncircle(point(0, 0), [1])\npoint(0, 0\nnothing_here(1)");
    expect(answer.isError).toBe(true);
    expect(answer.text).toContain(
      'Errors (3):\n  line 2: argument 2 should be a number, not a list\n  line 3: Missing ")" in point(0, 0\n  line 4: nothing_here is not a mark, a component defined above, or a statement',
    );
    expect(answer.text).toContain("Nothing is drawn at the start.");
  });

  test("a figure text holding ``` stays inside its fence", () => {
    const { text } = summariseFigure('text(0, 0, "```")');
    expect(text.startsWith('````figure\ntext(0, 0, "```")\n````\n')).toBe(true);
  });
});

describe("searchScenarios", () => {
  test("an empty query is the whole library in order", () => {
    expect(searchScenarios("  ")).toEqual(FigureLibrary);
  });

  test.skipIf(!scenarioById("knot_diagrams") || !scenarioById("torus_knot"))("knot ranks the knot scenarios first", () => {
    expect(searchScenarios("knot").slice(0, 2).map((s) => s.id).sort()).toEqual(["knot_diagrams", "torus_knot"]);
  });

  test("a topic's name puts every scenario of that topic first", () => {
    const topology = FigureLibrary.filter((s) => s.topic === "topology");
    expect(topology.length).toBeGreaterThan(0);
    expect(searchScenarios("Topology ").slice(0, topology.length)).toEqual(topology);
  });

  test("a query word matches the start of a word, and a long word of the scenario the start of the query's", () => {
    const riemann = searchScenarios("riemannian sums").map((s) => s.id);
    if (scenarioById("riemann_sum")) expect(riemann).toContain("riemann_sum");
    expect(searchScenarios("zzqx")).toEqual([]);
  });
});

describe("figure_scenarios", () => {
  test("unfiltered: twenty of the reader's figures, then every scenario", () => {
    keep(Array.from({ length: 25 }, (_, n) => own(n, { title: `Mine ${n}..`, about: n === 0 ? "a dot" : undefined, topic: n === 1 ? "geometry" : undefined, level: n === 1 ? "school" : undefined })));
    const { text, isError } = answerFigureTool("figure_scenarios", {});
    expect(isError).toBe(false);
    const blocks = text.split("\n\n");
    const yours = blocks[0]!.split("\n");
    expect(yours).toHaveLength(20);
    expect(yours[0]).toBe("yours:1700000000000 (not filed): Mine 0. a dot. The reader's own figure; build it as it is.");
    expect(yours[1]).toBe("yours:1700000000001 (geometry, school): Mine 1. The reader's own figure; build it as it is.");
    expect(blocks.slice(1).map((b) => b.split(" ")[0])).toEqual(FigureLibrary.map((s) => s.id));
  });

  test("a scenario's line and its parameters' lines", () => {
    const s = FigureLibrary.find((x) => x.params.some((p) => p.type === "choice"))!;
    const block = answerFigureTool("figure_scenarios", { topic: 5 }).text.split("\n\n").find((b) => b.startsWith(`${s.id} `))!;
    const lines = block.split("\n");
    expect(lines[0]).toBe(`${s.id} (${s.topic}): ${s.description}`);
    const choice = s.params.findIndex((p) => p.type === "choice");
    const p = s.params[choice]!;
    expect(lines[choice + 1]).toBe(`  - ${p.name}: choice [${p.choices!.join(" | ")}], default ${JSON.stringify(p.default)}. ${p.doc}`);
  });

  test("nothing matching names every topic of the library once", () => {
    keep([own(1, { title: "circles" })]);
    const topics = [...new Set(FigureLibrary.map((s) => s.topic))].join(", ");
    expect(answerFigureTool("figure_scenarios", { topic: "zzqx" })).toEqual({
      text: `No scenario matches that topic. The topics: ${topics}.`,
      isError: false,
    });
  });
});

describe("figure_from_scenario", () => {
  test("a reader's figure that is not kept is named with its prefix", () => {
    keep([own(1)]);
    expect(answerFigureTool("figure_from_scenario", { scenario: "yours:42" })).toEqual({
      text: "The reader has no figure yours:42; figure_scenarios lists theirs.",
      isError: true,
    });
  });

  test("a reader's figure is joined to its scenario and summarised", () => {
    const base = FigureLibrary[0]!;
    keep([own(1, { dsl: "Z = point(0, 0)", attrs: { scenario: base.id } }), own(2, { dsl: "", attrs: { scenario: "no_such" } })]);
    const joined = answerFigureTool("figure_from_scenario", { scenario: "yours:1700000000001" });
    expect(joined.text).toContain("Z = point(0, 0)\n```");
    expect(answerFigureTool("figure_from_scenario", { scenario: "yours:1700000000002" })).toEqual({
      text: 'no scenario "no_such" in the figure library',
      isError: true,
    });
  });

  test("an unknown scenario lists every id", () => {
    const answer = answerFigureTool("figure_from_scenario", { scenario: "nope" });
    expect(answer).toEqual({ text: `No scenario "nope". Known: ${FigureLibrary.map((s) => s.id).join(", ")}.`, isError: true });
  });

  test("a scenario with facts: the summary, a blank line, the facts", () => {
    const s = FigureLibrary.find((x) => x.facts !== undefined);
    if (!s) return;
    const answer = answerFigureTool("figure_from_scenario", { scenario: s.id });
    expect(answer.isError).toBe(false);
    expect(answer.text.endsWith(`\n\n${s.facts!(Object.fromEntries(s.params.map((p) => [p.name, p.default])))}`)).toBe(true);
  });

  test.each([
    ["params that are a list", { params: [1] }, 'params must be an object of parameter values, as in {"n": 5}'],
    ["params that are text", { params: "n=5" }, 'params must be an object of parameter values, as in {"n": 5}'],
  ])("%s: an error answer", (_, extra, text) => {
    expect(answerFigureTool("figure_from_scenario", { scenario: FigureLibrary[0]!.id, ...extra })).toEqual({ text, isError: true });
  });

  test("a choice outside its list is the scenario's own message", () => {
    const s = FigureLibrary.find((x) => x.params.some((p) => p.type === "choice"))!;
    const p = s.params.find((x) => x.type === "choice")!;
    expect(answerFigureTool("figure_from_scenario", { scenario: s.id, params: { [p.name]: "zzz" } })).toEqual({
      text: `${p.name} must be one of ${p.choices!.join(", ")}`,
      isError: true,
    });
  });
});

describe("answerFigureTool", () => {
  test.each([
    ["an unknown tool", "figure_draw", {}, { text: "Unknown figure tool figure_draw", isError: true }],
    ["a dsl that is a number", "figure_check", { dsl: 3 }, { text: "dsl must be the figure's text, a string", isError: true }],
  ])("%s", (_, name, args, answer) => {
    expect(answerFigureTool(name, args)).toEqual(answer);
  });

  test("arguments that are not an object count as none", () => {
    expect(answerFigureTool("figure_check", null).text).toContain("Nothing is drawn at the start.");
    expect(answerFigureTool("figure_reference", "x")).toEqual({ text: figureReference(), isError: false });
  });
});

describe("the reference page", () => {
  const page = figureReference();

  test("nine sections in order", () => {
    expect(page.split("\n").filter((l) => l.startsWith("#"))).toEqual([
      "# The figure language", "## Statements", "## Values", "## Marks", "## Styles", "## Blocks", "## Timing", "## Limits per frame", "## Examples",
    ]);
  });

  test("every mark's usage line and every producer's doc line, and the limits", () => {
    for (const usage of Object.values(MARK_USAGE)) expect(page).toContain(usage);
    for (const producer of Object.values(datasetProducers)) expect(page).toContain(producer.doc);
    expect(page).toContain("20,000 shapes, 100,000 loop steps and calls, components nested 24 deep, and lists of 100,000 from `range`");
    expect(page).toContain("Passing one stops that statement with an error.");
  });

  const registered = REFERENCE_EXAMPLES.filter((id) => scenarioById(id) !== undefined);
  test.skipIf(registered.length === 0).each(registered)("the example %s draws without error", (id) => {
    const title = scenarioById(id)!.title;
    const at = page.indexOf(`\n${title}:\n`);
    expect(at).toBeGreaterThan(0);
    const block = /\n(`{3,})figure\n([\s\S]*?)\n\1(\n|$)/.exec(page.slice(at))!;
    expect(summariseFigure(block[2]!).text).toContain("No errors.");
  });
});
