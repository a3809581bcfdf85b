import { describe, expect, it } from "vitest";
import { complexDerivative, complexToFigure, evaluateComplex, parseComplex } from "./blocks-complex";
import { compileExpression } from "./compile";
import { testEnvironment } from "./test-support";

const at = (text: string, re: number, im = 0) => evaluateComplex(parseComplex(text), re, im);

describe("complex expressions are read", () => {
  it.each<[string, string]>([
    ["z +", "Unexpected end"],
    ["", "Unexpected end"],
    ["(z + 1", "A bracket is not closed"],
    ["sin(z", "A bracket is not closed"],
    ["1..2 + z", '"1..2" is not a number'],
    ["sin z", "sin needs brackets, as in sin(z)"],
    ["ln", "ln needs brackets, as in ln(z)"],
    ["w^2", '"w" is not z, i, a number or one of exp, log, ln, sin, cos, tan, sinh, cosh, tanh, sqrt, conj, re, im, abs'],
    ["z)", 'Unexpected ")"'],
    ["*z", 'Unexpected "*"'],
    ["z $ 2", 'Unexpected "$"'],
  ])("%j: %s", (text, message) => {
    expect(() => parseComplex(text)).toThrow(`${message} in the complex expression "${text}"`);
  });

  it("refuses brackets nested past the limit quickly, without running out of stack", () => {
    const deep = "(".repeat(100000) + "z" + ")".repeat(100000);
    expect(() => parseComplex(deep)).toThrow(/nest more than 200 deep in the complex expression/);
    expect(() => parseComplex("-".repeat(100000) + "z")).toThrow(/nest more than 200 deep/);
    expect(() => parseComplex("z" + "^z".repeat(100000))).toThrow(/nest more than 200 deep/);
  });

  it.each<[string, number, number, number, number]>([
    ["2z", 1, 2, 2, 4],
    ["3 i", 0, 0, 0, 3],
    ["(z + 1)(z - 1)", 0, 1, -2, 0],
    ["-z^2", 0, 1, 1, 0], // ^ before unary minus
    ["2^3^2", 0, 0, 512, 0], // ^ to the right
    ["z^-1", 0, 2, 0, -0.5],
    ["i^2", 0, 0, -1, 0],
    ["(1 + i)^64", 0, 0, 2 ** 32, 0],
    ["(1 + i)^-64", 0, 0, 2 ** -32, 0],
    ["z^0.5", -4, 0, 0, 2], // principal root through exp(b log a)
    ["0^0.5", 0, 0, 0, 0],
    ["0^0", 0, 0, 1, 0],
    ["log(-1)", 0, 0, 0, Math.PI],
    ["ln(z)", 0, -1, 0, -Math.PI / 2],
    ["sqrt(z)", -4, 0, 0, 2],
    ["sqrt(z)", -4, -1e-300, 0, -2],
    ["sqrt(z)", 3, 4, 2, 1],
    ["exp(i pi)", 0, 0, -1, 0],
    ["sin(z)", 1, 2, Math.sin(1) * Math.cosh(2), Math.cos(1) * Math.sinh(2)],
    ["tan(z)", 0, 1, 0, Math.tanh(1)],
    ["tanh(z)", 0, 1, 0, Math.tan(1)],
    ["cosh(z) - cos(i z)", 0.3, 0.7, 0, 0],
    ["conj(z) + re(z) + im(z) + abs(z)", 3, 4, 3 + 3 + 4 + 5, -4],
    ["2e", 0, 0, 2 * Math.E, 0],
    ["1.5e2 + .5", 0, 0, 150.5, 0],
  ])("%s at %s%+si is %s%+si", (text, re, im, wantRe, wantIm) => {
    const [r, i] = at(text, re, im);
    expect(r).toBeCloseTo(wantRe, 9);
    expect(i).toBeCloseTo(wantIm, 9);
  });
});

describe("exact complex derivatives", () => {
  const points: [number, number][] = [[0.3, 0.4], [-1.2, 0.7], [0.9, -1.1]];
  it.each([
    "z^3 - 1", "(z - 1) / (z^2 + 1)", "exp(z^2) sin(z)", "log(z + 2)", "sqrt(z + 3)", "tan(z) + tanh(z)",
    "cosh(z) sinh(z)", "z^z", "2^z", "z^(1/3)", "cos(1/z)", "z^-3 + z^2.5", "i z + re(2) conj(3)",
  ])("d/dz %s agrees with the difference quotient in every direction", (text) => {
    const tree = parseComplex(text);
    const derivative = complexDerivative(tree);
    for (const [x, y] of points) {
      const [dr, di] = evaluateComplex(derivative, x, y);
      const h = 1e-6;
      for (const [ur, ui] of [[1, 0], [0, 1], [Math.SQRT1_2, Math.SQRT1_2]]) {
        const [pr, pi] = evaluateComplex(tree, x + h * ur, y + h * ui);
        const [mr, mi] = evaluateComplex(tree, x - h * ur, y - h * ui);
        // (f(z + hu) - f(z - hu)) / (2hu)
        const qr = (pr - mr) / (2 * h);
        const qi = (pi - mi) / (2 * h);
        expect(qr * ur + qi * ui).toBeCloseTo(dr, 5);
        expect(qi * ur - qr * ui).toBeCloseTo(di, 5);
      }
    }
  });

  it.each(["conj", "re", "im", "abs"])("%s of something in z has none", (name) => {
    expect(() => complexDerivative(parseComplex(`z^2 + ${name}(z + 1)`))).toThrow(
      `${name}(…) is not complex-differentiable, so it has no derivative here`,
    );
  });
});

describe("complex expressions as figure text", () => {
  it.each([
    "z", "3 - 2i", "z^3 - 1", "(z - 1) / (z^2 + 1)", "exp(z) + log(z)", "sqrt(z) tan(z) tanh(z)", "z^z", "z^(2 + i)",
    "z^-2.5", "conj(z) abs(z) + re(z) im(z)", "sinh(z)/cosh(z) - cos(z) sin(z)", "-(z - 0.1234567890123456)",
  ])("%s: the real and imaginary parts evaluate as the complex expression does", (text) => {
    const tree = parseComplex(text);
    const lines = complexToFigure(tree, "w");
    for (const line of lines) expect(line).toMatch(/^w\d*[ri]\(x, y\) = /);
    expect(lines.filter((l) => /^w[ri]\(/.test(l))).toHaveLength(2);
    const env = testEnvironment({ functions: lines });
    for (const [x, y] of [[0.3, 0.4], [-1.2, 0.7], [0.9, -1.1]]) {
      const [re, im] = evaluateComplex(tree, x, y);
      const point = new Map([["x", x], ["y", y]]);
      expect(compileExpression("wr(x, y)")(env, point)).toBeCloseTo(re, 9);
      expect(compileExpression("wi(x, y)")(env, point)).toBeCloseTo(im, 9);
    }
  });

  it("writes numbers as integers or with 15 significant digits", () => {
    expect(complexToFigure(parseComplex("z + 0.12345678901234567"), "p")).toEqual([
      "pr(x, y) = x + 0.123456789012346",
      "pi(x, y) = y + 0",
    ]);
  });
});
