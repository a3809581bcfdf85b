// Pack records from pack files, and the demo pack that ships in the page.

import { describe, expect, test } from "vitest";
import { lessonData, nodeText, parseLesson } from "./parse";
import { buildPacks, loadPacks, type PackFiles } from "./packs";

const files = (groups: Partial<PackFiles>): PackFiles => ({ lessons: {}, bibliographies: {}, titles: {}, others: {}, ...groups });

describe("pack records from pack files", () => {
  test("titles, lessons, bibliographies and files by the pack's layout", () => {
    const packs = buildPacks(
      files({
        lessons: {
          "/packs/college-demos/zeta.md": "# Zeta {#sec:z}\n",
          "/packs/college-demos/README.md": "# Read me\n",
          "/packs/college-demos/PROVENANCE.md": "# Who made what\n",
          "/packs/college-demos/readme.md": "No heading here.\n",
          "/packs/college-demos/alpha.md": "```python\n# not a title\n```\n\n# Alpha\n",
          "/packs/second/one.md": "# One\n",
        },
        bibliographies: {
          "/packs/college-demos/references.json": JSON.stringify([{ id: "smith2001", title: "A" }]),
          "/packs/second/references.json": "[{ not json",
        },
        titles: { "/packs/second/pack.json": '{"title": "  Second pack  "}', "/packs/third/pack.json": "{" },
        others: { "/packs/college-demos/CollegeDemos/A.lean": "theorem a : True := trivial" },
      }),
    );
    expect(packs.map((p) => [p.id, p.title, p.project])).toEqual([
      ["college-demos", "college demos", "packs/college-demos"],
      ["second", "Second pack", "packs/second"],
      ["third", "third", "packs/third"],
    ]);
    expect(packs[0]!.lessons.map((l) => [l.id, l.title])).toEqual([
      ["college-demos/alpha.md", "Alpha"],
      ["college-demos/readme.md", "readme"],
      ["college-demos/zeta.md", "Zeta"],
    ]);
    expect(Object.keys(packs[0]!.bibliography)).toEqual(["smith2001"]);
    expect(packs[1]!.bibliography).toEqual({});
    expect(packs[0]!.files).toEqual({ "CollegeDemos/A.lean": "theorem a : True := trivial" });
  });

  test.each([
    ["not an object", "[1, 2]"],
    ["a title of another type", '{"title": 7}'],
    ["a blank title", '{"title": "   "}'],
    ["a document of nothing", "null"],
  ])("a pack.json holding %s leaves the default title", (_, text) => {
    const [pack] = buildPacks(files({ lessons: { "/packs/my-pack/a.md": "# A\n" }, titles: { "/packs/my-pack/pack.json": text } }));
    expect(pack!.title).toBe("my pack");
  });

  test("a references.json that is not a list of records is ignored", () => {
    for (const text of ['{"id": "x"}', "", '"text"']) {
      const [pack] = buildPacks(files({ lessons: { "/packs/p/a.md": "# A\n" }, bibliographies: { "/packs/p/references.json": text } }));
      expect(pack!.bibliography).toEqual({});
    }
  });
});

describe("the demo pack", () => {
  const demos = loadPacks().find((pack) => pack.id === "college-demos")!;
  const lesson = demos.lessons.find((l) => l.id === "college-demos/mean-value-theorem.md")!;
  const doc = parseLesson(lesson.source);

  test("is built into the page with its title, lesson, references and Lean file", () => {
    expect(demos.title).toBe("Demos");
    expect(demos.project).toBe("packs/college-demos");
    expect(lesson.title).toBe("The Mean Value Theorem");
    expect(Object.keys(demos.files)).toContain("CollegeDemos/MeanValue.lean");
    expect(demos.files["CollegeDemos/MeanValue.lean"]).not.toMatch(/\bsorry\b/);
  });

  test("its lesson reads without a problem, and cites only what its bibliography holds", () => {
    expect(doc.problems).toEqual([]);
    expect(doc.citations.filter((key) => !Object.hasOwn(demos.bibliography, key))).toEqual([]);
    expect(doc.citations).toHaveLength(3);
  });

  test("its lesson has the blocks, equations and fences the pack promises", () => {
    const blocks: string[] = [];
    const links: string[] = [];
    const fences: string[] = [];
    let equations = 0;
    const visit = (node: Parameters<typeof lessonData>[0]) => {
      const facts = lessonData(node) as Record<string, unknown> | undefined;
      if (node.type === "containerDirective" && facts) {
        blocks.push(String(facts.kind));
        if (facts.lean) links.push(String(facts.lean));
      }
      if (node.type === "math" && facts) equations += 1;
      if (node.type === "code") fences.push(`${node.lang}${facts?.id ? ` #${String(facts.id)}` : ""}${(facts?.attrs as Record<string, string>)?.file ? ` ${(facts!.attrs as Record<string, string>).file}` : ""}`);
      if ("children" in node) for (const child of node.children) visit(child as typeof node);
    };
    visit(doc.root);
    expect(blocks.sort()).toEqual(["corollary", "definition", "lemma", "proof", "proof", "proof", "remark", "theorem"]);
    expect(links).toEqual(["exists_deriv_eq_zero", "exists_deriv_eq_slope", "CollegeDemos.MeanValue.const_of_deriv_eq_zero"]);
    expect(equations).toBe(4);
    expect(fences).toEqual(["figure #fig:secant", "python #py:solve", "lean #lean:meanvalue CollegeDemos/MeanValue.lean"]);
    const first = doc.root.children[0]!;
    expect([first.type, nodeText(first).trim(), lessonData(first)?.id]).toEqual(["heading", "The Mean Value Theorem", "sec:mvt"]);
    // One citation of two works.
    const twoItems: number[] = [];
    const cites = (node: Parameters<typeof lessonData>[0]) => {
      if (node.type === "kvdCite") twoItems.push(node.items.length);
      if ("children" in node) for (const child of node.children) cites(child as typeof node);
    };
    cites(doc.root);
    expect(twoItems.filter((n) => n === 2)).toHaveLength(1);
  });
});
