import { describe, expect, it } from "vitest";
import { FigureError, formatExpression, parseExpression, parseFigure, tokenize, type Node } from "./index";

/** The tree in prefix form, so that the grouping shows. */
function sexp(n: Node): string {
  switch (n.t) {
    case "num": return String(n.v);
    case "id": return n.name;
    case "member": return `(.${n.prop} ${sexp(n.obj)})`;
    case "list": return `[${n.items.map(sexp).join(" ")}]`;
    case "comp": return `[${sexp(n.body)} for ${n.v} in ${sexp(n.of)}]`;
    case "index": return `(at ${sexp(n.obj)} ${sexp(n.index)})`;
    case "neg": return `(neg ${sexp(n.e)})`;
    case "bin": return `(${n.op} ${sexp(n.a)} ${sexp(n.b)})`;
    case "call": return `(${n.name}${"'".repeat(n.primes)} ${n.args.map(sexp).join(" ")})`;
  }
}

describe("tokens", () => {
  it("carry their kind, text and position", () => {
    expect(tokenize("f''(x)<=2.5e-3 || .5E2e")).toEqual([
      { kind: "id", text: "f''", at: 0 },
      { kind: "op", text: "(", at: 3 },
      { kind: "id", text: "x", at: 4 },
      { kind: "op", text: ")", at: 5 },
      { kind: "op", text: "<=", at: 6 },
      { kind: "num", text: "2.5e-3", at: 8 },
      { kind: "op", text: "||", at: 15 },
      { kind: "num", text: ".5E2", at: 18 },
      { kind: "id", text: "e", at: 22 },
      { kind: "end", text: "", at: 23 },
    ]);
  });

  it("leave an exponent without digits to the name e", () => {
    expect(tokenize("2e+x").map((t) => t.text)).toEqual(["2", "e", "+", "x", ""]);
  });
});

describe("grouping follows the precedence table", () => {
  it.each([
    ["2x^2", "(* 2 (^ x 2))"],
    ["2 x y", "(* (* 2 x) y)"],
    ["(a)(b)", "(* a b)"],
    ["a * b c", "(* (* a b) c)"],
    ["a / b c", "(* (/ a b) c)"],
    ["-x^2", "(neg (^ x 2))"],
    ["-2x", "(* (neg 2) x)"],
    ["+x", "x"],
    ["2^3^2", "(^ 2 (^ 3 2))"],
    ["2^-x^2", "(^ 2 (neg (^ x 2)))"],
    ["a < b < c", "(< (< a b) c)"],
    ["a || b && c == d + e", "(|| a (&& b (== c (+ d e))))"],
    ["a - b - c", "(- (- a b) c)"],
    ["k(x + 1)^2", "(^ (k (+ x 1)) 2)"],
    ["f''(x, y)", "(f'' x y)"],
    ["g()", "(g )"],
    ["P.x + A[1][2].z", "(+ (.x P) (.z (at (at A 1) 2)))"],
    ["[k^2 for k in range(n)]", "[(^ k 2) for k in (range n)]"],
    ["[1, [2], []]", "[1 [2] []]"],
    ["2e", "(* 2 e)"],
  ])("%s", (text, tree) => {
    expect(sexp(parseExpression(text))).toBe(tree);
  });
});

describe("parse errors name the place and the text", () => {
  it.each([
    ["2 $ 3", "Unexpected \"$\" at 3"],
    ["x + π", "Unexpected \"π\" at 5"],
    ["(1 + 2", "Expected \")\" at 7 in (1 + 2"],
    ["f(1, 2", "Expected \")\" at 7 in f(1, 2"],
    ["xs[1", "Expected \"]\" at 5 in xs[1"],
    ["1 +", "Unexpected end in 1 +"],
    ["1 + )", "Unexpected \")\" in 1 + )"],
    ["", "Unexpected end in "],
    ["1 2", "Unexpected \"2\" at 3 in 1 2"],
    ["a b)", "Unexpected \")\" at 4 in a b)"],
    ["P.w", "Only .x, .y and .z can be read from a point, not .w"],
    ["P.(x)", "Unexpected \"(\" in P.(x)"],
    ["f' + 1", "f' needs an argument, as in f'(x)"],
    ["[k for 2 in xs]", "Expected a name after \"for\" in [k for 2 in xs]"],
    ["[k for in in xs]", "Expected a name after \"for\" in [k for in in xs]"],
    ["[k for k of xs]", "Expected \"in\" at 10 in [k for k of xs]"],
    ["[k for k in xs", "Expected \"]\" at 15 in [k for k in xs"],
    ["a = 1", "Unexpected \"=\" at 3"],
  ])("%s", (text, message) => {
    expect(() => parseExpression(text)).toThrow(new FigureError(message));
  });
});

describe("printing", () => {
  it.each([
    "2x^2", "-x^2", "(-x)^2", "2^3^2", "(2^3)^2", "a - (b - c)", "a - b - c", "(a < b) < c", "a < (b < c)",
    "-(a * b)", "(-a) * b", "a * -b", "2^-3", "(a || b) && c", "f''(x, -1)", "(2).x", "P.x", "[1, 2][0]",
    "[k^2 for k in range(3)]", "-(-x)", "k(x + 1)^2", "1e-7 + 1e21", "[]", "g()",
  ])("%s reads back as the same tree", (text) => {
    const tree = parseExpression(text);
    expect(sexp(parseExpression(formatExpression(tree)))).toBe(sexp(tree));
  });

  it("writes numbers that folding left negative or infinite so that they read back", () => {
    const tree: Node = {
      t: "bin", op: "^",
      a: { t: "num", v: -2 },
      b: { t: "bin", op: "+", a: { t: "num", v: Infinity }, b: { t: "num", v: -0.5 } },
    };
    expect(formatExpression(tree)).toBe("(-2) ^ ((1 / 0) + -0.5)");
  });
});

describe("a figure read again", () => {
  const deep = `${"(".repeat(300)}1${")".repeat(300)}`;
  it.each([
    ["a mark's argument that does not parse", "point(1 +, 2)"],
    ["a loop over an expression that does not parse", "for k in range(3 +):\n  point(k, 0)"],
    ["a name defined nowhere", "point(q, 0)"],
    ["brackets nested too deep", `x0 = ${deep}`],
    ["a line that reads well", "a = 2\npoint(a, a^2)"],
  ])("%s reports the same every time", (_, text) => {
    const first = parseFigure(text);
    for (let i = 0; i < 3; i++) expect(parseFigure(text)).toEqual(first);
  });

  it("reports a mistake on every line that makes it, not only the first", () => {
    expect(parseFigure("point(1 +, 2)\npoint(1 +, 2)").errors.map((e) => e.line)).toEqual([1, 2]);
  });
});
