/**
 * Typesetting a small corpus of formulas: our renderer (a fresh conversion,
 * the definitions table reset for each formula) beside MathJax's packaged
 * tex2svg with the same packages and output, and a cached renderTex, in the
 * same run. Run with: npx vitest bench --run src/tex
 */
import { bench, describe } from "vitest";
import { createRenderer } from "./mathjax-renderer";
import { renderTex } from "./render";

const CORPUS = [
  "x^2 + y^2 = r^2",
  "\\frac{a + b}{c - d}",
  "\\int_0^1 f(x)\\,dx = F(1) - F(0)",
  "\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}",
  "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}",
  "\\mathbb{R}^n \\to \\mathcal{C}",
  "\\forall \\varepsilon > 0\\ \\exists \\delta > 0",
  "\\decl{Nat/succ}{n + 1}",
];

interface PackagedMathJax {
  init(config: object): Promise<unknown>;
  tex2svgPromise(source: string, options: { display: boolean }): Promise<unknown>;
}

// @ts-expect-error: the packaged bundle comes without types
const packaged = (await import("@mathjax/src")).default as PackagedMathJax;
await packaged.init({
  loader: { load: ["input/tex", "output/svg"] },
  tex: { packages: ["base", "ams", "newcommand"] },
  output: { font: "mathjax-newcm", fontCache: "local", linebreaks: { inline: false } },
});
const ours = createRenderer();
for (const s of CORPUS) {
  await ours.convert(s, true);
  await renderTex(s, true);
}
const reference = CORPUS.slice(0, -1);

describe("typesetting seven formulas", () => {
  bench("our renderer, fresh", async () => {
    for (const s of reference) await ours.convert(s, true);
  });
  bench("packaged tex2svg", async () => {
    for (const s of reference) await packaged.tex2svgPromise(s, { display: true });
  });
  bench("renderTex, cached", async () => {
    for (const s of reference) await renderTex(s, true);
  });
});
