import { describe, expect, test } from "vitest";
import { streamBlocks } from "./stream-blocks";

describe("a streaming answer's finished blocks", () => {
  test.each([
    ["paragraphs parted by blank lines; the last line may still grow", "One.\n\nTwo.\n\nThr", ["One.\n", "Two.\n"], "Thr"],
    ["a paragraph is not finished before its blank line", "One.\nstill one", [], "One.\nstill one"],
    ["a blank line inside a code fence does not end it", "```lean\ntheorem t\n\n  := by\n```\n\nAfter.\n", ["```lean\ntheorem t\n\n  := by\n```\n"], "After.\n"],
    ["an unclosed fence stays in the rest", "Before.\n\n```python\nx = 1\n\ny = 2\n", ["Before.\n"], "```python\nx = 1\n\ny = 2\n"],
    ["a longer fence is closed only by one as long", "````md\n```\n\n```\n````\n\nz\n", ["````md\n```\n\n```\n````\n"], "z\n"],
    ["a display formula with a blank line inside", "$$\na\n\nb\n$$\n\nc", ["$$\na\n\nb\n$$\n"], "c"],
    ["a one-line display formula is whole", "$$ x^2 $$\n\nc", ["$$ x^2 $$\n"], "c"],
    ["a directive keeps its blank lines", ":::theorem[T]{#thm:t}\nA.\n\nB.\n:::\n\nNext", [":::theorem[T]{#thm:t}\nA.\n\nB.\n:::\n"], "Next"],
    ["nested directives", "::::note\n:::proof\nx\n\ny\n:::\n\n::::\n\nz", ["::::note\n:::proof\nx\n\ny\n:::\n\n::::\n"], "z"],
  ])("%s", (_, text, blocks, rest) => {
    expect(streamBlocks(text)).toMatchObject({ blocks, rest });
  });

  test.each([
    ["no display formula: the whole rest", "Some $x$ text", "Some $x$ text"],
    ["an open display formula is left out", "Before it:\n$$\n\\int_0^{", "Before it:\n"],
    ["a display formula being opened on the last line", "Before it:\n$$ \\frac{1", "Before it:\n"],
    ["a closed one is drawn", "Before it:\n$$\nx\n$$\nafter", "Before it:\n$$\nx\n$$\nafter"],
    ["a one-line formula is drawn", "$$ x $$", "$$ x $$"],
    ["dollars inside a code fence are code", "```\n$$\n", "```\n$$\n"],
  ])("the drawable rest: %s", (_, text, drawable) => {
    expect(streamBlocks(text).drawable).toBe(drawable);
  });

  test("the blocks and the rest hold every line of the text", () => {
    const text = "# Title\n\nA $x$.\n\n```lean\nexample : True := trivial\n```\n\n$$\n\\int f\n$$\n\nLast";
    const { blocks, ends, rest } = streamBlocks(text);
    expect([...blocks, rest].join("\n")).toBe(text);
    expect(blocks.map((block, i) => text.slice(ends[i]! - block.length, ends[i]))).toEqual(blocks);
  });
});
