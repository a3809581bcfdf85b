/**
 * MathJax 4 as the judge of the numbers put on labelled formulas: each one
 * typesets to SVG without a TeX error, and the tag stands beside the row
 * that held the label.
 */
import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { mathjax } from "@mathjax/src/js/mathjax.js";
import { TeX } from "@mathjax/src/js/input/tex.js";
import { SVG } from "@mathjax/src/js/output/svg.js";
import { liteAdaptor } from "@mathjax/src/js/adaptors/liteAdaptor.js";
import { RegisterHTMLHandler } from "@mathjax/src/js/handlers/html.js";
import { STATE } from "@mathjax/src/js/core/MathItem.js";
import { SerializedMmlVisitor } from "@mathjax/src/js/core/MmlTree/SerializedMmlVisitor.js";
import type { MmlNode } from "@mathjax/src/js/core/MmlTree/MmlNode.js";
import type TexError from "@mathjax/src/js/input/tex/TexError.js";
import "@mathjax/src/js/input/tex/base/BaseConfiguration.js";
import "@mathjax/src/js/input/tex/ams/AmsConfiguration.js";
import { MathJaxNewcmFont } from "@mathjax/mathjax-newcm-font/js/svg.js";
import type { Math } from "./index";
import { parseLesson } from "./index";

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const errors: string[] = [];
const tex = new TeX({
  packages: ["base", "ams"],
  formatError(jax: TeX<unknown, unknown, unknown>, err: TexError) {
    errors.push(err.message);
    return jax.formatError(err);
  },
});
const svg = new SVG({ fontData: MathJaxNewcmFont, fontCache: "local" });
const page = mathjax.document("", { InputJax: tex, OutputJax: svg });
const mathml = new SerializedMmlVisitor();

/** The SVG and the MathML of a display formula, or the TeX errors. */
function typeset(source: string): { errors: string[]; svg: string; mml: string } {
  errors.length = 0;
  tex.reset();
  const svgNode = page.convert(source, { display: true });
  const found = [...errors];
  tex.reset();
  const mml = mathml.visitTree(page.convert(source, { display: true, end: STATE.COMPILED }) as MmlNode);
  return { errors: found, svg: adaptor.innerHTML(svgNode), mml };
}

/** The rows that carry a tag: the tag's text and the row's MathML. */
function taggedRows(mml: string): Array<{ tag: string; row: string }> {
  const plain = mml.replace(/<(\/?\w+)[^>]*>/g, "<$1>");
  return [...plain.matchAll(/<mlabeledtr>([\s\S]*?)<\/mlabeledtr>/g)].map((m) => {
    const [, first = "", rest = ""] = /^\s*<mtd>([\s\S]*?)<\/mtd>([\s\S]*)$/.exec(m[1]!) ?? [];
    return { tag: first.replace(/<[^>]+>|\s/g, ""), row: rest };
  });
}

/** The formulas a lesson of these display formulas typesets. */
const formulas = (...bodies: string[]) =>
  parseLesson(bodies.map((b) => `$$\n${b}\n$$`).join("\n\n")).root.children.map((n) => (n as Math).value);

describe("numbers on labelled formulas, typeset by MathJax", () => {
  it.each([
    ["align", "\\begin{align} a &= b \\\\ p &= q \\label{eq:x} \\\\ c &= d \\end{align}", true],
    ["align*", "\\begin{align*} a &= b \\\\ p &= q \\label{eq:x} \\end{align*}", true],
    ["gather", "\\begin{gather} a \\\\ p + q \\label{eq:x} \\\\ c \\end{gather}", true],
    ["gather*, label on the first row", "\\begin{gather*} p = q \\label{eq:x} \\\\ a \\end{gather*}", true],
    ["gather with a trailing row break", "\\begin{gather} a \\\\ p = q \\label{eq:x} \\\\ \\end{gather}", true],
    ["alignat", "\\begin{alignat}{2} a &= b &\\quad c &= d \\\\ p &= q & r &= s \\label{eq:x} \\end{alignat}", true],
    ["flalign", "\\begin{flalign} a &= b \\\\ p &= q \\label{eq:x} \\end{flalign}", true],
    ["multline", "\\begin{multline} a + b \\\\ + p = q \\label{eq:x} \\end{multline}", true],
    ["equation", "\\begin{equation} p = q \\label{eq:x} \\end{equation}", false],
    ["equation with the label before it", "\\label{eq:x} \\begin{equation} p = q \\end{equation}", false],
    ["split inside equation", "\\begin{equation}\\begin{split} a &= b \\\\ p &= q \\end{split}\\label{eq:x}\\end{equation}", false],
    ["aligned", "\\begin{aligned} a &= b \\\\ p &= q \\end{aligned} \\label{eq:x}", false],
    ["a matrix in the labelled row", "\\begin{align} a &= b \\\\ p &= \\begin{pmatrix} 1 \\\\ 2 \\end{pmatrix} q \\label{eq:x} \\end{align}", true],
    ["a notag in the labelled row", "\\begin{gather} a \\\\ p = q \\notag \\label{eq:x} \\end{gather}", true],
    ["a plain formula", "p = q \\label{eq:x}", false],
  ])("%s", (_name, body, otherRows) => {
    const [formula] = formulas(body);
    const result = typeset(formula!);
    expect(result.errors).toEqual([]);
    expect(result.svg).toContain("<svg");
    // One labelled row, holding the number and the row that had the label.
    const rows = taggedRows(result.mml);
    expect(rows.map((r) => r.tag)).toEqual(["(1)"]);
    expect(rows[0]!.row).toContain("<mi>q</mi>");
    // Beside that row alone, not beside the whole environment.
    if (otherRows) expect(rows[0]!.row).not.toContain("<mi>a</mi>");
  });

  it.each([
    ["a plain formula", "p = q \\tag{A} \\label{eq:x}", "(A)"],
    ["a row of an align", "\\begin{align} a &= b \\\\ p &= q \\tag{B} \\label{eq:x} \\end{align}", "(B)"],
    ["a starred tag", "p = q \\tag*{C} \\label{eq:x}", "C"],
    ["another line of a multline", "\\begin{multline} a + b \\tag{D} \\\\ + p = q \\label{eq:x} \\end{multline}", "(D)"],
  ])("a formula with its own tag in %s keeps it alone", (_name, body, shown) => {
    const [formula] = formulas(body);
    const result = typeset(formula!);
    expect(result.errors).toEqual([]);
    expect(taggedRows(result.mml).map((r) => r.tag)).toEqual([shown]);
  });

  it("numbers several tagged environments of one lesson in turn, each typeset", () => {
    const all = formulas(
      "\\begin{align} a &= b \\label{eq:a} \\\\ c &= d \\end{align}",
      "\\begin{gather} e \\\\ f \\label{eq:b} \\end{gather}",
      "g = \\eqref{eq:a} + \\eqref{eq:b} \\label{eq:c}",
    );
    const shown = all.map((f) => {
      const result = typeset(f);
      expect(result.errors).toEqual([]);
      return taggedRows(result.mml).map((r) => r.tag);
    });
    expect(shown).toEqual([["(1)"], ["(2)"], ["(3)"]]);
    expect(all[2]).toBe("g = \\text{(1)} + \\text{(2)} \\tag{3}");
  });

  it("tags the labelled row of generated environments, and MathJax typesets each", () => {
    const row = fc.constantFrom("a &= b", "{a \\\\ b} &= c", "\\frac{a}{b} &= \\begin{matrix} 1 \\\\ 2 \\end{matrix}", "a", "&= b + c");
    fc.assert(
      fc.property(
        fc.constantFrom("align", "align*", "gather", "gather*", "flalign", "multline"),
        fc.array(row, { minLength: 1, maxLength: 4 }),
        fc.nat(),
        fc.option(fc.nat(), { nil: undefined }),
        (env, rows, labelAt, ownTagAt) => {
          const at = labelAt % rows.length;
          const written = rows.map((r, i) => {
            const own = ownTagAt !== undefined && ownTagAt % rows.length === i ? " \\tag{T}" : "";
            return i === at ? `${r} q${own} \\label{eq:x}` : `${r}${own}`;
          });
          const body = env.startsWith("gather") || env.startsWith("multline") ? written.map((r) => r.replace(/&/g, "")) : written;
          const [formula] = formulas(`\\begin{${env}} ${body.join(" \\\\ ")} \\end{${env}}`);
          const result = typeset(formula!);
          expect(result.errors).toEqual([]);
          // A multline has one number for all its lines, printed on the last.
          const tagged = taggedRows(result.mml);
          const labelled = env === "multline" ? tagged : tagged.filter((r) => r.row.includes("<mi>q</mi>"));
          expect(labelled).toHaveLength(1);
          const ownTagWins = ownTagAt !== undefined && (env === "multline" || ownTagAt % rows.length === at);
          expect(labelled[0]!.tag).toBe(ownTagWins ? "(T)" : "(1)");
        },
      ),
      { numRuns: 150 },
    );
  });
});
