/**
 * Our renderer beside MathJax's own packaged tex2svg with the same packages
 * and output settings: the SVG must be the same, glyph ids aside, except that
 * ours is hidden from screen readers instead of being an unnamed image (the
 * element around it carries the formula's name).
 */
import { beforeAll, describe, expect, it } from "vitest";
import { renderTex } from "./render";

interface PackagedMathJax {
  init(config: object): Promise<unknown>;
  tex2svgPromise(source: string, options: { display: boolean }): Promise<unknown>;
  startup: { adaptor: { innerHTML(node: unknown): string } };
}

let mathjax: PackagedMathJax;

beforeAll(async () => {
  // @ts-expect-error: the packaged bundle comes without types
  mathjax = (await import("@mathjax/src")).default as PackagedMathJax;
  await mathjax.init({
    loader: { load: ["input/tex", "output/svg"] },
    tex: { packages: ["base", "ams", "newcommand"] },
    output: { font: "mathjax-newcm", fontCache: "local", linebreaks: { inline: false } },
  });
});

// Glyph ids carry a counter of the document that made them.
const normalised = (svg: string) => svg.replace(/MJX-\d+-/g, "MJX-");
const hidden = (svg: string) => svg.replace(' role="img"', "").replace(/^(<svg[^>]*)>/, '$1 aria-hidden="true">');

const CORPUS: readonly [string, boolean][] = [
  ["x^2 + y^2 = r^2", false],
  ["\\frac{a + b}{c - d}", false],
  ["\\int_0^1 f(x)\\,dx = F(1) - F(0)", true],
  ["\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}", true],
  ["\\lim_{h \\to 0} \\frac{f(x + h) - f(x)}{h}", true],
  ["\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", true],
  ["\\begin{align*} x &= 1 \\\\ y &= 2 \\end{align*}", true],
  ["\\mathbb{R}^n \\to \\mathcal{C}", false],
  ["\\operatorname{lcm}(a, b) \\cdot \\gcd(a, b) = ab", false],
  ["\\left( \\sqrt[3]{\\frac{x}{y}} \\right)", true],
  ["\\forall \\varepsilon > 0\\ \\exists \\delta > 0", false],
  ["\\overbrace{1 + \\cdots + 1}^{n} \\implies \\binom{n}{k}", true],
  ["a \\equiv b \\pmod{m}", false],
  ["E = mc^2 \\tag{1}", true],
  ["\\text{Жук} + \\aleph_0 + \\mathfrak{g}", false],
  ["\\newcommand{\\R}{\\mathbb{R}} f \\colon \\R \\to \\R", false],
  ["\\frac{a}{b", false],
  ["\\begin{matrix} a \\end{pmatrix}", true],
];

describe("renderTex beside MathJax's own tex2svg", () => {
  it.each(CORPUS)("%s (display %s)", async (source, display) => {
    const raw = normalised(mathjax.startup.adaptor.innerHTML(await mathjax.tex2svgPromise(source, { display })));
    const ours = await renderTex(source, display);
    const error = /data-mjx-error="([^"]*)"/.exec(raw);
    if (error) expect(ours).toEqual({ ok: false, error: error[1] });
    else expect(ours.ok && normalised(ours.svg)).toBe(hidden(raw));
  });
});
