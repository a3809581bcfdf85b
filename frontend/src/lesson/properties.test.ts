import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { unified } from "unified";
import remarkParse from "remark-parse";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import { type LessonDoc, type LessonNode, parseLesson } from "./index";

function* walk(root: LessonNode): Generator<[LessonNode, LessonNode | undefined]> {
  const stack: Array<[LessonNode, LessonNode | undefined]> = [[root, undefined]];
  while (stack.length > 0) {
    const [node, parent] = stack.pop()!;
    yield [node, parent];
    if ("children" in node) {
      const children = node.children as LessonNode[];
      for (let i = children.length - 1; i >= 0; i--) stack.push([children[i]!, node]);
    }
  }
}

/** Where each line of a text starts, for turning offsets into lines and columns as remark counts them. */
function lineStarts(text: string): number[] {
  const starts = [0];
  for (const m of text.matchAll(/\r\n|\r|\n/g)) starts.push(m.index + m[0].length);
  return starts;
}

function pointAt(starts: number[], offset: number): { line: number; column: number } {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid]! <= offset) lo = mid;
    else hi = mid - 1;
  }
  return { line: lo + 1, column: offset - starts[lo]! + 1 };
}

/** Every position that does not lie within the text, or whose line and column do not match its offset. */
function positionFaults(doc: LessonDoc, text: string): string[] {
  const starts = lineStarts(text);
  const faults: string[] = [];
  const agrees = (point: { line: number; column: number; offset?: number }) => {
    if (point.offset === undefined || point.offset < 0 || point.offset > text.length) return false;
    const expected = pointAt(starts, point.offset);
    return expected.line === point.line && expected.column === point.column;
  };
  for (const [node] of walk(doc.root)) {
    const p = node.position;
    if (!p) continue;
    if (!agrees(p.start) || !agrees(p.end) || p.start.offset! > p.end.offset!) faults.push(`${node.type} ${JSON.stringify(p)}`);
  }
  for (const problem of doc.problems) {
    if (problem.line !== undefined && (problem.line < 1 || problem.line > starts.length)) faults.push(JSON.stringify(problem));
  }
  return faults;
}

function expectPositionsWithin(doc: LessonDoc, text: string): void {
  expect(positionFaults(doc, text)).toEqual([]);
}

// Pieces that exercise the dialect and the Markdown around it.
const piece = fc.constantFrom(
  "\n", "\n\n", " ", "  ", "\t", "word", "Ünï", "3:4", "a:b", "#", "## ", "{#sec:a}", "{#", "}", ">", "- ", "1. ",
  "*", "_", "`", "```", "```figure {#fig:a caption=\"x\"}\n", "~~~", ":::", ":::theorem", ":::proof{#p}", "[", "]",
  "(", ")", "{", "[@", "@", "-@", "@thm:a", "@eq:a.", "@sec:a:", "[@k, p. 1; -@j]", "[@thm:x]", ";", ",", "$", "$$",
  "\\label{eq:a}", "\\eqref{eq:a}", "\\tag{A}", "\\begin{align}", "\\\\", "\\end{align}", "|", "| --- |", "<div>",
  "&amp;", "\\*", "\r\n", "\r", "\u00a0", "😀", "::leaf",
);
const lessonText = fc.array(piece, { maxLength: 60 }).map((pieces) => pieces.join(""));

describe("reading any text", () => {
  it("never throws, and every position and problem line lies within the text", () => {
    fc.assert(
      fc.property(fc.oneof(lessonText, fc.string({ maxLength: 200 }), fc.string({ unit: "binary", maxLength: 100 })), (text) => {
        expectPositionsWithin(parseLesson(text), text);
      }),
      { numRuns: 500 },
    );
  });
});

// Whole blocks, for documents whose every block can be edited on its own.
const block = fc.constantFrom(
  "## A heading {#sec:a}",
  "A paragraph with @thm:a and [@k, p. 2] and \\eqref{eq:a}.",
  "*Emphasis* and `code` and $x^2$ inline.",
  "A [link @thm:a](http://x.test \"t\") and <http://auto.test> and ![i](p.png).",
  "$$\nx \\label{eq:a}\n$$",
  "$$\n\\begin{align} a &= b \\label{eq:b} \\\\ c \\end{align}\n$$",
  ":::theorem[Title]{#thm:a}\nStatement with $f$.\n:::",
  ":::proof\nBy @eq:a.\n:::",
  "::::lemma\n:::note\nInner\n:::\n::::",
  "```figure {#fig:a caption=\"A curve\"}\nplot\n```",
  "```python\nprint(1)\n```",
  "- one @sec:a\n- two",
  "1. first\n2. second",
  "> quoted [@q]",
  "| a | b |\n| --- | --- |\n| 1 | @thm:a |",
  "- [x] done",
  "***",
  "Words[^1].\n\n[^1]: A note.",
  "    indented code",
);

describe("long texts", () => {
  // The Markdown reader takes several seconds for a megabyte of lesson blocks on our machines, so those are fewer;
  // the limit leaves room for a machine busy with other suites.
  it.each([
    ["a megabyte of generated pieces", () => fc.sample(piece.filter((p) => !p.startsWith(":::")), { numRuns: 250_000, seed: 7 }).join("")],
    // Without quotes and footnotes: many of either take the Markdown reader time that grows with their square.
    ["200 KB of lesson blocks", () => fc.sample(block.filter((b) => !/^>|\[\^/.test(b)), { numRuns: 6_000, seed: 7 }).join("\n\n")],
    ["one unclosed block", () => ":::theorem{#thm:a}\n" + "Text @thm:a [@k] $x$.\n\n".repeat(3_000)],
    ["one unclosed formula", () => "Before.\n\n$$\n" + "x \\label{eq:a} \\\\\n".repeat(3_000)],
  ])("%s is read", (_name, make) => {
    const text = make().slice(0, 1 << 20);
    const doc = parseLesson(text);
    expectPositionsWithin(doc, text);
    expect(doc.root.children.length).toBeGreaterThan(0);
    expect(doc.problems.map((p) => p.message)).not.toContain("This text nests too deeply to be read; it is shown as plain text");
  }, 180_000);
});

describe("every block's source", () => {
  it("re-reads as a block of the same type, and every reference or citation as itself", () => {
    fc.assert(
      fc.property(fc.array(block, { minLength: 1, maxLength: 8 }), (blocks) => {
        const text = blocks.join("\n\n");
        const doc = parseLesson(text);
        for (const [node, parent] of walk(doc.root)) {
          if (!node.position || node.type === "root") continue;
          const slice = text.slice(node.position.start.offset, node.position.end.offset);
          const isBlock = parent?.type === "root" || parent?.type === "containerDirective";
          if (isBlock && node.type !== "footnoteDefinition") {
            expect(parseLesson(slice).root.children[0]?.type).toBe(node.type);
          } else if (["kvdRef", "kvdCite", "inlineMath", "link", "image", "emphasis", "inlineCode"].includes(node.type)) {
            const [paragraph] = parseLesson(slice).root.children;
            expect(paragraph?.type).toBe("paragraph");
            expect((paragraph as { children: LessonNode[] }).children.map((c) => c.type)).toEqual([node.type]);
          }
        }
      }),
      { numRuns: 200 },
    );
  });
});

const plainRemark = unified().use(remarkParse).use(remarkGfm).use(remarkMath).freeze();

/** A tree without the numbering facts a lesson reader adds. */
function withoutFacts(node: unknown): unknown {
  return JSON.parse(JSON.stringify(node, (key, value) => {
    if (key === "kvd") return undefined;
    if (key === "data" && value && typeof value === "object" && Object.keys(value).every((k) => k === "kvd")) return undefined;
    return value;
  }));
}

// Markdown with none of the dialect's marks: no "@", no \eqref, no \label, no
// `::` lines, no `{#` after a heading, fences of other languages.
const plainPiece = fc.constantFrom(
  "\n", "\n\n", " ", "word", "Ünï", "3:4", "note:this", "a:b[*c*]", ":x[y]{z}", "# ", "## ", "### ", ">", "- ", "* ",
  "1. ", "*", "**", "_", "`", "```js\n", "```\n", "~~~", "[", "]", "(", ")", "[link](http://x.test \"t\")",
  "![img](a.png)", "{", "}", "$", "$$", "$x$", "\\alpha", "|", "| --- |", "<span>", "<div>\n", "&amp;", "\\*",
  "- [ ] ", "~~s~~", "http://auto.test", "[^n]", "[^n]: note", "***", "---", "===", "    ", "\t", "\\",
);

describe("Markdown without the dialect's marks", () => {
  it.each([
    ["ratios, word pairs and brackets", "Ratio 3:4, note:this, and a:b[*c*]{d=1}.\n"],
    ["headings, lists, tables and fences", "# T\n\n## S\n\n- a\n  - b\n\n| x | y |\n|---|---|\n| 1 | 2 |\n\n```js\nx\n```\n"],
    ["formulas", "Inline $a:b$ and\n\n$$\n\\frac{1}{2}\n$$\n"],
    ["footnotes, images, task items and raw HTML", "Text[^1] ![i](p.png)\n\n- [x] done\n\n<b>bold</b>\n\n[^1]: Note.\n"],
  ])("reads %s as plain remark does", (_name, text) => {
    expect(withoutFacts(parseLesson(text).root)).toEqual(withoutFacts(plainRemark.parse(text)));
  });

  it("gives plain remark's tree on generated Markdown", () => {
    fc.assert(
      fc.property(fc.array(plainPiece, { maxLength: 50 }), (pieces) => {
        const text = pieces.join("");
        expect(withoutFacts(parseLesson(text).root)).toEqual(withoutFacts(plainRemark.parse(text)));
      }),
      { numRuns: 400 },
    );
  });
});
