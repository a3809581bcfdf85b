import type { Code, Heading } from "mdast";
import { describe, expect, test } from "vitest";
import { checkFigure, figureFromFence, figureReference } from "../figure-library";
import { parseLesson, readFenceAttributes } from "../lesson";
import { figureGuideText } from "./guide-text";

const doc = parseLesson(figureGuideText());

function nodes<T>(type: string): T[] {
  const found: T[] = [];
  const walk = (node: { type: string; children?: unknown[] }) => {
    if (node.type === type) found.push(node as T);
    for (const child of node.children ?? []) walk(child as typeof node);
  };
  walk(doc.root);
  return found;
}

const figures = nodes<Code>("code").filter((c) => c.lang === "figure");

describe("the figure guide", () => {
  test("one first-level heading; the appendix and its sections sit below the guide's own", () => {
    const headings = nodes<Heading>("heading");
    expect(headings.filter((h) => h.depth === 1)).toHaveLength(1);
    const text = figureGuideText();
    expect(text).toContain("\n\n## Appendix: the whole language\n\nEvery statement, mark, function and dataset, read from the language itself.\n");
    expect(text).toContain("\n### Statements\n");
    expect(text).not.toContain("# The figure language");
    expect(text.startsWith("# Making figures\n")).toBe(true);
    // The reference's examples keep their fences: only headings move.
    const referenceFences = figureReference().match(/^```figure$/gm)!.length;
    expect(text.match(/^```figure$/gm)!.length).toBeGreaterThan(referenceFences);
    expect(doc.problems).toEqual([]);
  });

  test.each(figures.map((c, i) => [i, c] as const))("figure %i draws without a finding", (_, code) => {
    const made = figureFromFence(code.value, readFenceAttributes(`\`\`\`figure ${code.meta ?? ""}`).attrs);
    expect(made).not.toHaveProperty("error");
    expect(checkFigure((made as { source: string }).source)).toEqual([]);
  });

  test("the library example draws the scenario with the added point", () => {
    const scenario = figures.filter((c) => (c.meta ?? "").includes("riemann_sum"));
    expect(scenario).toHaveLength(1);
    const made = figureFromFence(scenario[0]!.value, readFenceAttributes(`\`\`\`figure ${scenario[0]!.meta}`).attrs) as { source: string };
    expect(made.source).toMatch(/^riemann\(f, .*"mid"\)/m);
    expect(made.source.trimEnd().split("\n").at(-1)).toMatch(/^P = point\(pi \/ 2, f\(pi \/ 2\)\) red/);
  });
});
