import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { PIECES_FROM } from "../lesson/chunks";
import { textOf } from "./text-in-steps";

const lines = (count: number, line: (i: number) => string) => Array.from({ length: count }, (_, i) => line(i));
const long = (count: number) => lines(count, (i) => `line ${i} `.padEnd(80, "x"));

describe("the editor's text made one string", () => {
  // Long texts are joined in batches of lines: the batch edges must add or
  // lose no line break, whatever the last line is.
  it.each([
    ["empty", [""]],
    ["short", ["# A", "", "text"]],
    ["long, a whole number of batches", long(1024)],
    ["long, one line over", long(1025)],
    ["long, ending in a line break", [...long(1023), ""]],
    ["long, of empty lines between", lines(3000, (i) => (i % 3 === 0 ? "" : `${i}`.padEnd(40, "y")))],
  ])("%s reads as the editor's own", async (_name, text) => {
    const doc = Text.of(text);
    if (text.length > 1000) expect(doc.length).toBeGreaterThanOrEqual(PIECES_FROM);
    expect(await textOf(doc)).toBe(doc.toString());
  });

  it("is made once for the preview and the marks of the same text", async () => {
    const doc = Text.of(long(2000));
    expect(textOf(doc)).toBe(textOf(doc));
    const edited = doc.replace(0, 0, Text.of(["typed"]));
    expect(await textOf(edited)).toBe(`typed${await textOf(doc)}`);
  });
});
