/** Generated figure texts for property tests: lines of good and bad pieces, any indent, either line ending. */
import fc from "fast-check";

/** Pieces of figure text, good and bad, that lines are made of. */
const PIECES = [
  "view x -2..2, y -2..2", "view z 0..1 camera(1, 2) zoom 2", "f(x) = x^2", "g(x, k) = k*f(x)", "a = slider(1, 0, 2)",
  "t = param(0, 1) animate 2s bounce", "T = walk(3, 1, 2)", "T = broken()", "s = step(T) animate 1s", "P = point(a, f(a)) drag",
  "graph f red", "circle(P, 1) fill=palette(a) when a > 1", "def c(p, r):", "c(P, 1)", "for k in range(3):", "if a > 0:",
  "group translate(1, 2) rotate(a):", "segment(P, point(k, 0)) width=(k)", "# comment", "label(P, \"#{a:1} $x$\")",
  "surface(r, 0, 1, 0, 1) heat=(z)", "array(T, s)", "x = (((((", ")))", "\"", "=", ":", "pi = 3", "for e in [1]:",
  "n = ", "q = 1 red when", "c = circle(P, 1)", "def step(x):", "view", "  ", "\t", "θ = 1", "é(x) = 1",
  "for i in range(300):", "point(i, k) size=(i)", "c(p, r / 2)", "polygon(P, point(1, 1), [point(0, 1)])",
  "w = slider(0.5, 0, 1)", "segment(P, point(0, 0)) draw=(w)", "rect(0, 0, a, -1) fill=#abc", "F(t) = integral(f(x), 0, t)",
];

const line = fc.oneof(
  fc.tuple(fc.nat(6), fc.constantFrom(...PIECES)).map(([indent, text]) => " ".repeat(indent) + text),
  fc.string({ unit: "grapheme", maxLength: 40 }),
  fc.string({ unit: fc.constantFrom("(", ")", "[", "]", "\"", "#", "{", "}", ":", ",", "=", " ", "\t", "a", "1"), maxLength: 60 }),
);

export const figureText = fc
  .tuple(fc.array(line, { maxLength: 25 }), fc.constantFrom("\n", "\r\n"))
  .map(([lines, eol]) => lines.join(eol));


/** Statements that parse, which a frame runs: marks, values, loops and components over a few sliders. */
const TOP = [
  "a = slider(1, -2, 3)", "w = slider(0.5, 0, 1, 0.1)", "t = param(0, 1) animate 2s", "f(x) = sin(a*x) + t",
  "P = point(a, f(a)) drag", "Q = point(1, -1) + point(t, 0)", "T = walk(3, 1, 2)", "s = step(T)", "L = [point(k, f(k)) for k in range(20)]",
  "polyline(L) color=palette(a)", "circle(point(0, 0), a) fill=green opacity=(w)", "segment(point(0, 0), point(a, 1)) draw=(w)",
  "polygon(point(0, 0), point(1, 0), point(t, 1)) dashed", "rect(a, 0, -1, w)", "label(point(0, 1), \"a = #{a:1}\")",
  "vector(point(0, 0), point(1, a))", "wedge(point(0, 0), 1, 0, a)", "arc(point(0, 0), 2, 0, t*6)", "ellipse(point(0, 0), 2, w)",
  "M = point(1, 2) when a > 0", "graph f", "B = undefined_name + 1", "point(1 / 0, 0)", "circle(point(0, 0), point(1, 1))",
];
const HEADERS = [
  "for k in range(4):", "for k in range(300):", "if a > 0:", "group translate(1, 0) rotate(t):", "group scale(2, 1):",
  "for k in L:", "for k in a:",
];
const BODY = [
  "point(k, a)", "circle(point(0, 0), 1)", "R = point(1, 1) * k", "segment(point(0, 0), R)", "rect(0, 0, 1, 1)",
  "for j in range(300):", "  point(j, k)", "spin(k)", "text(0, 0, \"x\")",
];
const COMPONENT = fc.constantFrom(
  ["def spin(n):", "  circle(point(n, 0), 0.5)", "  spin(n + 1) when n < 30"],
  ["def spin(n):", "  spin(n + 1)"],
  ["def spin(n):", "  for i in range(400):", "    point(i, n)"],
);

export const runnableFigure = fc
  .tuple(
    COMPONENT,
    fc.array(
      fc.oneof(
        fc.constantFrom(...TOP).map((s) => [s]),
        fc.tuple(fc.constantFrom(...HEADERS), fc.array(fc.constantFrom(...BODY), { minLength: 1, maxLength: 3 })).map(
          ([head, body]) => [head, ...body.map((b) => `  ${b}`)],
        ),
      ),
      { maxLength: 14 },
    ),
  )
  .map(([component, parts]) => [...component, ...parts.flat()].join("\n"));
