// The demo pack as shipped: every lesson checks clean against its
// bibliography and its files, every formula typesets, the lessons hold the
// blocks, labels, fences and citations they are written to hold, every
// link into the pack's Lean names a declaration of its Lean files, and no
// proof is left as `sorry`.

import type { Code } from "mdast";
import { describe, expect, test } from "vitest";
import { type ContainerDirective, type CslRecord, type LessonNode, lessonData, type Math, parseLesson } from "../lesson";
import { loadPacks } from "../lesson/packs";
import { renderTex } from "../tex";
import { checkFormulas, checkLesson, leanEntries } from ".";

const pack = loadPacks().find((p) => p.id === "college-demos")!;
const lesson = (file: string) => pack.lessons.find((l) => l.id === `college-demos/${file}`)!;

interface Counts {
  blocks: Record<string, number>;
  equations: number;
  fences: Record<string, number>;
  keys: number;
  leanFiles: string[];
  mathlibLinks: string[];
  packLinks: number;
  multiItemCitations: number;
}

function countsOf(source: string): Counts {
  const doc = parseLesson(source);
  const counts: Counts = { blocks: {}, equations: 0, fences: {}, keys: doc.citations.length, leanFiles: [], mathlibLinks: [], packLinks: 0, multiItemCitations: 0 };
  const stack: LessonNode[] = [doc.root];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.type === "containerDirective") {
      const facts = lessonData(node as ContainerDirective);
      if (facts) {
        counts.blocks[facts.kind] = (counts.blocks[facts.kind] ?? 0) + 1;
        if (facts.lean?.startsWith("CollegeDemos.")) counts.packLinks++;
        else if (facts.lean !== undefined) counts.mathlibLinks.push(facts.lean);
      }
    } else if (node.type === "math" && lessonData(node as Math)) counts.equations++;
    else if (node.type === "code") {
      const lang = (node as Code).lang ?? "";
      counts.fences[lang] = (counts.fences[lang] ?? 0) + 1;
      const file = lessonData(node as Code)?.attrs.file;
      if (file !== undefined) counts.leanFiles.push(file);
    } else if (node.type === "kvdCite" && node.items.length > 1) counts.multiItemCitations++;
    if ("children" in node) stack.push(...(node.children as LessonNode[]));
  }
  return counts;
}

describe("the demo pack", () => {
  test("is titled Demos and holds its five lessons, sorted", () => {
    expect(pack.title).toBe("Demos");
    expect(pack.lessons.map((l) => [l.id, l.title])).toEqual([
      ["college-demos/abstract-algebra.md", "Groups: subgroups, cosets, homomorphisms"],
      ["college-demos/mean-value-theorem.md", "The Mean Value Theorem"],
      ["college-demos/merge-sort.md", "Merge sort"],
      ["college-demos/neural-network.md", "A neural network"],
      ["college-demos/topology.md", "Topology: open sets, continuity, compactness"],
    ]);
  });

  test.each(["abstract-algebra.md", "mean-value-theorem.md", "merge-sort.md", "neural-network.md", "topology.md"])(
    "%s checks clean: no problems, figures drawn at the start and the end, every file there, every formula typeset",
    async (file) => {
      const { source } = lesson(file);
      const report = checkLesson(source, pack.bibliography);
      expect(report.problems).toEqual([]);
      for (const figure of report.figures) {
        expect(figure.errors, figure.id).toEqual([]);
        expect(figure.shapes, figure.id).toBeGreaterThan(0);
      }
      for (const path of countsOf(source).leanFiles) expect(Object.keys(pack.files)).toContain(path);
      const results = new Map<string, { ok: boolean; error?: string }>();
      for (const [tex, display] of [...report.math.inline.map((t) => [t, false] as const), ...report.math.display.map((t) => [t, true] as const)]) {
        const result = await renderTex(tex, display);
        results.set(`${display}${tex}`, result.ok ? { ok: true } : { ok: false, error: result.error });
      }
      expect(checkFormulas(report, (tex, display) => results.get(`${display}${tex}`)!)).toEqual([]);
    },
    60_000,
  );

  test.each([
    ["abstract-algebra.md", {
      blocks: { definition: 6, proposition: 5, theorem: 2, corollary: 2, example: 1, proof: 8 },
      fences: { figure: 2, lean: 1 }, keys: 2, packLinks: 11,
      mathlibLinks: ["Group", "Subgroup", "orderOf", "MonoidHom.ker", "Subgroup.Normal"],
    }],
    ["mean-value-theorem.md", {
      blocks: { definition: 1, lemma: 1, theorem: 1, corollary: 1, remark: 1, proof: 3 }, equations: 4,
      fences: { figure: 1, python: 1, lean: 1 }, keys: 3, packLinks: 1,
    }],
    ["merge-sort.md", {
      blocks: { algorithm: 1, lemma: 1, theorem: 2, proposition: 2, proof: 3 }, equations: 2,
      fences: { pseudocode: 1, figure: 6, lean: 1 }, keys: 2, packLinks: 3,
    }],
    ["neural-network.md", {
      blocks: { definition: 1, lemma: 2, theorem: 1 }, equations: 8, fences: { figure: 3 }, keys: 8, packLinks: 2, multiItemCitations: 2,
    }],
    ["topology.md", {
      blocks: { definition: 5, proposition: 4, theorem: 4, example: 1, remark: 1, proof: 7 },
      fences: { figure: 1, lean: 1 }, keys: 2, packLinks: 8,
      mathlibLinks: ["TopologicalSpace", "IsClosed", "Continuous", "T2Space", "IsCompact", "isCompact_iff_finite_subcover"],
    }],
  ])("%s holds its blocks, equations, fences, citations and links", (file, expected) => {
    const counts = countsOf(lesson(file).source);
    const { mathlibLinks, ...rest } = expected as Partial<Counts>;
    expect(counts).toMatchObject(rest);
    if (mathlibLinks) expect([...counts.mathlibLinks].sort()).toEqual([...mathlibLinks].sort());
  });

  test("the neural network's two figures share one group", () => {
    const groups = [...lesson("neural-network.md").source.matchAll(/group="mlp"/g)];
    expect(groups).toHaveLength(2);
  });

  test("every link into CollegeDemos names a declaration of the pack's Lean files, with its lesson", () => {
    const entries = leanEntries([pack]);
    const names = new Map(entries.flatMap((e) => (e.lean ? [[e.lean, e] as const] : [])));
    for (const l of pack.lessons) {
      for (const [, lean] of l.source.matchAll(/lean="(CollegeDemos\.[^"]+)"/g)) {
        expect(names.has(lean!), `${l.id}: ${lean}`).toBe(true);
        expect(names.get(lean!)!.lessonId, lean).toBe(l.id);
      }
    }
    const declared = (file: string) => entries.filter((e) => e.file === file).map((e) => e.title);
    expect(declared("CollegeDemos/Algebra.lean")).toEqual([
      "identity_unique", "inverse_unique", "inv_of_product", "SquaresToOne", "comm_of_squares_to_one", "evens", "lagrange",
      "order_dvd", "mem_kernel", "kernel_normal", "fermat",
    ]);
    expect(declared("CollegeDemos/MeanValue.lean")).toEqual(["eq_of_deriv_eq_zero", "secant_point", "secant_point_eq", "const_of_deriv_eq_zero"]);
    expect(declared("CollegeDemos/MergeSort.lean")).toEqual(expect.arrayContaining([
      "mergeSort_sorted", "mergeSort_permutation", "mergeSort_correct", "sort_eight", "cost", "cost_eq", "comparisons", "comparisons_eq",
      "comparisons_three",
    ]));
    expect(declared("CollegeDemos/Network.lean")).toEqual(["sigmoid", "hasDerivAt_sigmoid", "output_delta"]);
    expect(declared("CollegeDemos/Topology.lean")).toEqual([
      "open_inter", "continuous_comp", "closed_preimage", "compact_of_closed_subset", "compact_image", "limit_unique",
      "continuous_iff_eps_delta", "root_exists",
    ]);
  });

  test("no Lean file leaves a proof as sorry; the Lake project pins Lean 4.35.0", () => {
    const lean = Object.entries(pack.files).filter(([path]) => path.endsWith(".lean"));
    expect(lean.length).toBeGreaterThanOrEqual(5);
    for (const [path, text] of lean) expect(/\bsorry\b/.test(text), path).toBe(false);
    expect(pack.files["lean-toolchain"]?.trim()).toBe("leanprover/lean4:v4.35.0");
    expect(pack.files["lakefile.toml"]).toMatch(/rev = "v4\.35\.0"/);
    expect(JSON.parse(pack.files["quorvane-notation.json"]!)).toEqual({});
  });

  test("the bibliography: sixteen records keyed by first author and year, ten found in a catalogue", () => {
    const records = Object.values(pack.bibliography) as CslRecord[];
    expect(records).toHaveLength(16);
    expect(records.filter((r) => r.custom?.found !== undefined)).toHaveLength(10);
    for (const record of records) {
      const family = record.author?.[0]?.family ?? "";
      const base = family.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase().replace(/[^a-z]/g, "");
      expect(record.id).toBe(`${base}${String(record.issued?.["date-parts"]?.[0]?.[0] ?? "")}`);
    }
    const cited = new Set(pack.lessons.flatMap((l) => parseLesson(l.source).citations));
    expect([...cited].sort()).toEqual(Object.keys(pack.bibliography).sort());
  });
});
