// The editor's Markdown parsed in sections reads as one parse of the whole
// text, fresh and after edits, and an edit parses again only its section.

import { markdown } from "@codemirror/lang-markdown";
import { type Tree, TreeFragment } from "@lezer/common";
import { classHighlighter, highlightTree } from "@lezer/highlight";
import type { MarkdownParser } from "@lezer/markdown";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { highlightSections } from "./markdown-highlight";
import { parseInSections, SECTION } from "./markdown-sections";

const plain = markdown().language.parser as MarkdownParser;
const sectioned = parseInSections(plain);

const PACK = join(import.meta.dirname, "..", "..", "..", "resources", "packs", "college-demos");
/** Blocks that look like cuts but are not: a heading in fenced code, in an HTML comment, right after an HTML block's line. */
const TRAPS = ["```md\n# In a fence\n\n# Still in it\n```", "<!-- a comment\n\n# In the comment\n-->", "<div>\n# In the div\n</div>", "~~~~\n\n# Tildes\n~~~\n~~~~"].join("\n\n");
const lessons = readdirSync(PACK)
  .filter((file) => /^[a-z].*\.md$/.test(file))
  .map((file) => readFileSync(join(PACK, file), "utf8"));
/** The pack's lessons, with the traps between them, to about six sections. */
const TEXT = Array.from({ length: Math.ceil((6 * SECTION) / lessons.join("").length) + 1 }, () => lessons.join(`\n\n${TRAPS}\n\n`)).join(`\n\n${TRAPS}\n\n`);

/** Every named node with its range, as a walk over the tree meets them. */
function nodes(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (node) => void out.push(`${node.name} ${node.from}-${node.to}`) });
  return out;
}

describe("the editor's Markdown parsed in sections", () => {
  test("a text reads as one parse of the whole", () => {
    const tree = sectioned.parse(TEXT);
    expect(tree.children.length).toBeGreaterThanOrEqual(6);
    expect(nodes(tree)).toEqual(nodes(plain.parse(TEXT)));
  });

  const middle = TEXT.indexOf("\n\n", TEXT.length / 2) + 2;
  test.each([
    { edit: "a word typed in the middle", at: middle, remove: 0, insert: "word ", kept: "all but one" },
    { edit: "a fence opened that runs to the end", at: middle, remove: 0, insert: "```\n", kept: "those before" },
    { edit: "a heading removed", at: TEXT.indexOf("\n## ", middle) + 1, remove: 3, insert: "", kept: "those before" },
    { edit: "a word typed at the end", at: TEXT.length, remove: 0, insert: " end", kept: "all but one" },
  ])("$edit: the same as a fresh parse, and $kept of the sections kept", ({ at, remove, insert, kept }) => {
    const before = sectioned.parse(TEXT);
    const text = TEXT.slice(0, at) + insert + TEXT.slice(at + remove);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(before), [{ fromA: at, toA: at + remove, fromB: at, toB: at + insert.length }]);
    const after = sectioned.parse(text, fragments);
    expect(nodes(after)).toEqual(nodes(plain.parse(text)));
    const same = after.children.filter((section) => before.children.includes(section)).length;
    const ahead = before.positions.filter((start, i) => start + before.children[i]!.length <= at).length;
    if (kept === "all but one") expect(same).toBe(before.children.length - 1);
    else expect(same).toBeGreaterThanOrEqual(ahead - 1);
  });

  test.each([
    { part: "the whole text", from: 0, to: TEXT.length },
    { part: "a stretch across sections", from: Math.floor(TEXT.length / 3), to: Math.floor(TEXT.length / 3) + 2 * SECTION },
    { part: "the end", from: TEXT.length - 3000, to: TEXT.length },
    { part: "a heading's first words", from: TEXT.indexOf("\n## ", middle) + 2, to: TEXT.indexOf("\n## ", middle) + 12 },
  ])("$part coloured a section at a time is coloured as from a fresh parse", ({ from, to }) => {
    const styles = (colour: (put: (start: number, end: number, style: string) => void) => void) => {
      const out: string[] = [];
      colour((start, end, style) => void out.push(`${style} ${start}-${end}`));
      return out;
    };
    const tree = sectioned.parse(TEXT);
    const expected = styles((put) => highlightTree(plain.parse(TEXT), classHighlighter, put, from, to));
    expect(expected.length).toBeGreaterThan(0);
    expect(styles((put) => highlightSections(tree, classHighlighter, from, to, put))).toEqual(expected);
  });
});
