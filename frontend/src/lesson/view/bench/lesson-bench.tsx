// The benchmark's page: the lesson page over the fake core, and beside it the
// reference drawing of the same kind of text (remark-parse, remark-gfm and
// remark-math, then remark-rehype and rehype-stringify) with the same
// typesetting call for every formula.
import "../../../pages/lesson-harness";
import rehypeStringify from "rehype-stringify";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";
import { typeset } from "..";

declare global {
  interface Window {
    /** Draws the text into the element and typesets its formulas; resolves when every formula is in. */
    __REFERENCE__?: (text: string, into: HTMLElement) => Promise<number>;
  }
}

const pipeline = unified().use(remarkParse).use(remarkGfm).use(remarkMath).use(remarkRehype).use(rehypeStringify);

window.__REFERENCE__ = async (text, into) => {
  into.innerHTML = String(pipeline.processSync(text));
  const formulas = [...into.querySelectorAll("code.math-inline, code.math-display")];
  await Promise.all(
    formulas.map(async (code) => {
      const display = code.classList.contains("math-display");
      const result = await typeset(code.textContent ?? "", display);
      const span = document.createElement("span");
      span.className = display ? "tex display" : "tex";
      if (result.ok) span.innerHTML = result.svg;
      else span.textContent = result.error;
      (display && code.parentElement?.tagName === "PRE" ? code.parentElement : code).replaceWith(span);
    }),
  );
  return formulas.length;
};
