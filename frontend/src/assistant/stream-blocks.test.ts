import { describe, expect, test } from "vitest";
import { PIECE_CHARS, type StreamBlocks, streamBlocks } from "./stream-blocks";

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

describe("a long paragraph streamed in pieces", () => {
  const line = (i: number) => `Line ${i} says $x_{${i}} + ${i}$ and then some more words to fill the line.\n`;
  const lines = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => line(from + k)).join("");
  const long = lines(0, 60);
  // The lines that make a piece long enough to be cut after them.
  const full = Array.from({ length: 60 }, (_, k) => k).find((k) => lines(0, k).length >= PIECE_CHARS)!;

  test.each([
    ["cut at a line's end once a piece is long enough, each piece a whole line", long, (pieces: string[]) => pieces.every((p) => p.endsWith("\n") && p.length >= PIECE_CHARS && p.length < PIECE_CHARS + 80)],
    ["not inside a formula that goes on over the next line", lines(0, 18) + "An open $\\frac{a}{\n b}$ formula.\n" + lines(18, 60), (pieces: string[]) => pieces.every((p) => (p.match(/\$/g)?.length ?? 0) % 2 === 0)],
    ["not inside a link's text or a code span", lines(0, 18) + "A [link that\ngoes on](https://example.org) and `code\nspan`.\n" + lines(18, 60), (pieces: string[]) => pieces.every((p) => !/\[link that\n$|`code\n$/.test(p))],
    ["not before a list item", lines(0, full) + "- an item\n" + lines(full, full + 5), (pieces: string[]) => pieces.length === 0],
    ["not before an underline that makes the paragraph a heading", lines(0, full) + "===\n" + lines(full, full + 5), (pieces: string[]) => pieces.length === 0],
    ["one long line, at a sentence's end", Array.from({ length: 60 }, (_, i) => `Sentence ${i} holds $y_{${i}}$ and words.`).join(" ") + " And", (pieces: string[]) => pieces.length > 0 && pieces.every((p) => /\.\s$/.test(p))],
  ])("%s", (_, text, check) => {
    const split = streamBlocks(text);
    const pieces = split.blocks.filter((_, i) => split.joined[i]);
    expect(check(pieces)).toBe(true);
    // Nothing is lost or repeated.
    expect(split.blocks.join("") + split.rest).toBe(text);
  });

  test("a paragraph's pieces are joined to the next, and its end is not; a code fence is never cut", () => {
    const fence = "```\n" + lines(0, 40) + "```\n";
    const text = long + "\n" + fence + "\nAfter.\n";
    const { blocks, joined } = streamBlocks(text);
    expect(joined.at(-2)).toBe(false); // the paragraph's last piece
    expect(blocks.at(-1)).toBe(fence);
    expect(joined.at(-1)).toBe(false);
    expect(joined.filter(Boolean).length).toBeGreaterThan(0);
  });

  test("read on chunk by chunk, the pieces are those of one reading, and each chunk is read once", () => {
    const text = long + "\n" + Array.from({ length: 60 }, (_, i) => `Sentence ${i} holds $y_{${i}}$ and words.`).join(" ") + "\n\n$$\nx\n$$\n\nEnd.";
    const whole = streamBlocks(text);
    for (const size of [1, 5, 37]) {
      let split: StreamBlocks | undefined;
      let drawnAgain = 0;
      for (let at = 0; at < text.length; at += size) {
        split = streamBlocks(text.slice(0, at + size), split);
        drawnAgain = Math.max(drawnAgain, split.rest.length);
      }
      expect(split!.blocks).toEqual(whole.blocks);
      expect(split!.rest).toBe(whole.rest);
      // The growing rest stays about a piece long, however long the paragraph.
      expect(drawnAgain).toBeLessThan(PIECE_CHARS + 120);
    }
  });
});
