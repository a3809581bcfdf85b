import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { useTestProducers } from "./dataset-test-producers";
import type { Item } from "./figure-ir";
import { parseFigure } from "./figure-parser";

useTestProducers();

/** Pieces of figure text, good and bad, that lines are made of. */
const PIECES = [
  "view x -2..2, y -2..2", "view z 0..1 camera(1, 2) zoom 2", "f(x) = x^2", "g(x, k) = k*f(x)", "a = slider(1, 0, 2)",
  "t = param(0, 1) animate 2s bounce", "T = walk(3, 1, 2)", "T = broken()", "s = step(T) animate 1s", "P = point(a, f(a)) drag",
  "graph f red", "circle(P, 1) fill=palette(a) when a > 1", "def c(p, r):", "c(P, 1)", "for k in range(3):", "if a > 0:",
  "group translate(1, 2) rotate(a):", "segment(P, point(k, 0)) width=(k)", "# comment", "label(P, \"#{a:1} $x$\")",
  "surface(r, 0, 1, 0, 1) heat=(z)", "array(T, s)", "x = (((((", ")))", "\"", "=", ":", "pi = 3", "for e in [1]:",
  "n = ", "q = 1 red when", "c = circle(P, 1)", "def step(x):", "view", "  ", "\t", "θ = 1", "é(x) = 1",
];

const line = fc.oneof(
  fc.tuple(fc.nat(6), fc.constantFrom(...PIECES)).map(([indent, text]) => " ".repeat(indent) + text),
  fc.string({ unit: "grapheme", maxLength: 40 }),
  fc.string({ unit: fc.constantFrom("(", ")", "[", "]", "\"", "#", "{", "}", ":", ",", "=", " ", "\t", "a", "1"), maxLength: 60 }),
);

const figureText = fc
  .tuple(fc.array(line, { maxLength: 25 }), fc.constantFrom("\n", "\r\n"))
  .map(([lines, eol]) => lines.join(eol));

function itemLines(items: readonly Item[]): number[] {
  return items.flatMap((i) => [i.line, ...("body" in i && Array.isArray(i.body) ? itemLines(i.body) : [])]);
}

describe("parseFigure on any text", () => {
  it("never throws, and every line it names is in the text", () => {
    fc.assert(
      fc.property(figureText, (text) => {
        const count = text.split("\n").length;
        const { ir, errors } = parseFigure(text);
        for (const { line } of errors) expect(line >= 1 && line <= count).toBe(true);
        for (const line of itemLines(ir.items)) expect(line >= 1 && line <= count).toBe(true);
      }),
      { numRuns: 400, seed: 17 },
    );
  });

  it.each([
    ["deep brackets", `a = ${"(".repeat(5000)}1${")".repeat(5000)}`],
    ["deep blocks", Array.from({ length: 400 }, (_, i) => `${" ".repeat(i)}if 1:`).join("\n") + `\n${" ".repeat(400)}point(0, 0)`],
    ["a 10,000-character line", `P = point(${"1 + ".repeat(2500)}1, 0)`],
    ["a 10,000-character style", `circle(point(0, 0), 1) ${"red ".repeat(2500)}`],
  ])("reads %s without throwing", (_, text) => {
    const { errors } = parseFigure(text);
    for (const { line } of errors) expect(line).toBeGreaterThanOrEqual(1);
  });
});
