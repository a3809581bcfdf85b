import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { parseFigure } from "../figure-language";
import {
  keepSliderPositions,
  readFigureLine,
  readLineStyles,
  rewriteLine,
  setColour,
  setLabel,
  setSliderLine,
  toggleStyle,
  writeFigureLine,
} from "./rewrites";

describe("reading a line", () => {
  test.each([
    ['P = point(a, f(a)) accent label="$P$ # no" # the point', "P = point(a, f(a))", ["accent", 'label="$P$ # no"'], "", "# the point"],
    ["  circle(C, 1) dashed opacity=(1 - t) when t > 0.5", "circle(C, 1)", ["dashed", "opacity=(1 - t)"], "when t > 0.5", ""],
    ["graph f thick", "graph f thick", [], "", ""],
    ["a = slider(1, 0, (3", "a = slider(1, 0, (3", [], "", ""],
    ["#only a comment", "", [], "", "#only a comment"],
  ])("%j", (line, head, styles, when, comment) => {
    const read = readFigureLine(line);
    expect([read.head, read.styles, read.when, read.comment]).toEqual([head, styles, when, comment]);
  });
});

describe("rewrites", () => {
  test.each([
    ["thick replaces thin and its width", toggleStyle("segment(A, B) thin width=3", "thick", true), "segment(A, B) thick"],
    ["dashed off", toggleStyle("segment(A, B) dashed red", "dashed", false), "segment(A, B) red"],
    ["dotted replaces dashed", toggleStyle("segment(A, B) dashed", "dotted", true), "segment(A, B) dotted"],
    ["a colour replaces colours", setColour("circle(C, 1) red color=#fff dashed", "accent"), "circle(C, 1) dashed accent"],
    ["the default colour", setColour("circle(C, 1) red", ""), "circle(C, 1)"],
    ["a label with double quotes", setLabel('P = point(0, 0) label="old"', 'say "hi"'), "P = point(0, 0) label=\"say 'hi'\""],
    ["an empty label removes it", setLabel('P = point(0, 0) label="old" accent', ""), "P = point(0, 0) accent"],
    ["a style before when and a comment", toggleStyle("circle(C, 1) when t > 0 # c", "hidden", true), "circle(C, 1) hidden when t > 0 # c"],
    ["slider numbers, six digits, step", setSliderLine("k = slider(1, 0, 3) hidden # k", { value: 1 / 3, min: 0, max: 3, step: 0.5 }), "k = slider(0.333333, 0, 3, 0.5) hidden # k"],
    ["not a slider line", setSliderLine("k = 2", { value: 1, min: 0, max: 3 }), "k = 2"],
  ])("%s", (_, got, expected) => {
    expect(got).toBe(expected);
  });

  test("a label ending in a backslash or holding TeX keeps its line whole and reads back as typed", () => {
    for (const text of ["C:\\", "$\\alpha$", 'a "b" \\'] as const) {
      const line = setLabel("P = point(0, 0) accent", text);
      const parsed = parseFigure(`view x -1..1, y -1..1\n${line}`);
      expect(parsed.errors, line).toEqual([]);
      expect(readLineStyles(line).label).toBe(text.replace(/"/g, "'"));
      expect(readLineStyles(line).colour).toBe("accent");
    }
  });

  test("reading styles: the first theme colour, else color=; the flags; the label", () => {
    const styles = readLineStyles('segment(A, B) color=#123456 dashed thick label="$s$"');
    expect([styles.colour, [...styles.flags].sort(), styles.label]).toEqual(["#123456", ["dashed", "thick"], "$s$"]);
  });

  test("Keep this position rewrites only sliders that moved, keeping a trailing comment; lines out of range change nothing", () => {
    const code = "view x -1..1, y -1..1\na = slider(1, 0, 3) # how far\nb = slider(2, 0, 3)";
    const sliders = [
      { name: "a", line: 2, value: 1, min: 0, max: 3 },
      { name: "b", line: 3, value: 2, min: 0, max: 3 },
      { name: "c", line: 9, value: 2, min: 0, max: 3 },
    ];
    expect(keepSliderPositions(code, sliders, { a: 2.5, b: 2, c: 1 })).toBe("view x -1..1, y -1..1\na = slider(2.5, 0, 3) # how far\nb = slider(2, 0, 3)");
    expect(rewriteLine(code, 0, () => "x")).toBe(code);
    expect(rewriteLine(code, 4, () => "x")).toBe(code);
  });

  test("reading and writing never throw, and a line with no styles is written back as it was, trimmed", () => {
    const unit = fc.constantFrom("(", ")", "[", "]", '"', "#", "\\", " ", "=", "when", "a", "1", ",", "label=");
    fc.assert(
      fc.property(fc.string({ unit }), fc.string({ unit }), (line, label) => {
        const read = readFigureLine(line);
        expect(typeof writeFigureLine(read)).toBe("string");
        expect(typeof setLabel(line, label)).toBe("string");
        expect(typeof toggleStyle(line, "thick", true)).toBe("string");
        expect(typeof setSliderLine(line, { value: 1, min: 0, max: 2 })).toBe("string");
        if (read.styles.length === 0 && read.when === "" && read.comment === "") expect(writeFigureLine(read).trimEnd()).toBe(line.trimEnd());
      }),
      { seed: 28, numRuns: 2000 },
    );
  });
});
