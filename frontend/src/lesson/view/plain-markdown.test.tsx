// @vitest-environment jsdom
// Markdown that uses none of the lesson dialect's marks is drawn as the
// common Markdown-to-HTML pipeline draws it (remark-rehype, then
// rehype-stringify): the same elements, text and addresses. The page's own
// classes, data attributes, ids and chrome (section numbers, the heads of
// code blocks) are set aside before comparing.

import fc from "fast-check";
import { act } from "react";
import { createRoot } from "react-dom/client";
import rehypeStringify from "rehype-stringify";
import remarkDirective from "remark-directive";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";
import { describe, expect, test } from "vitest";
import { LessonView } from ".";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const reference = unified().use(remarkParse).use(remarkGfm).use(remarkMath).use(remarkDirective).use(remarkRehype).use(rehypeStringify);

const BLOCK = new Set([
  "p", "li", "ul", "ol", "blockquote", "h1", "h2", "h3", "h4", "h5", "h6", "table", "thead", "tbody", "tr", "td", "th",
  "pre", "hr", "section", "div", "article",
]);
const COMPARED = ["href", "src", "alt", "title", "start", "type", "disabled"];

/** Elements, compared attributes and text, with whitespace as HTML reads it. */
function canonical(root: Element): string {
  const out: string[] = [];
  const visit = (node: Node) => {
    if (node.nodeType === node.TEXT_NODE) {
      out.push((node.textContent ?? "").replace(/[<>&]/g, (c) => `&#${c.charCodeAt(0)};`));
      return;
    }
    if (node.nodeType !== node.ELEMENT_NODE) return;
    const element = node as Element;
    const tag = element.tagName.toLowerCase();
    const attrs = COMPARED.filter((name) => element.hasAttribute(name)).map((name) => ` ${name}="${element.getAttribute(name)}"`);
    if (tag === "input") attrs.push(` checked=${(element as HTMLInputElement).checked}`);
    out.push(`<${tag}${attrs.join("")}>`);
    element.childNodes.forEach(visit);
    out.push(`</${tag}>`);
  };
  root.childNodes.forEach(visit);
  const blockTag = `</?(?:${[...BLOCK].join("|")})(?: [^>]*)?>`;
  return out
    .join("")
    .replace(/\s+/g, " ")
    .replace(new RegExp(`\\s*(${blockTag})\\s*`, "g"), "$1");
}

/** The page's own chrome set aside: section numbers, code heads; code blocks are their `pre`. */
function withoutChrome(article: Element): Element {
  const copy = article.cloneNode(true) as Element;
  copy.querySelectorAll(".secnum, .code-head").forEach((e) => e.remove());
  copy.querySelectorAll(".code-block").forEach((block) => block.replaceWith(...block.childNodes));
  return copy;
}

async function drawn(source: string): Promise<Element> {
  const container = document.createElement("div");
  const root = createRoot(container);
  await act(async () => root.render(<LessonView source={source} />));
  const article = container.querySelector("article.kvd-doc")!;
  const copy = withoutChrome(article);
  await act(async () => root.unmount());
  return copy;
}

function referenceDrawn(source: string): Element {
  const template = document.createElement("template");
  template.innerHTML = String(reference.processSync(source));
  const holder = document.createElement("div");
  holder.append(template.content);
  return holder;
}

async function expectSameAsReference(source: string): Promise<void> {
  expect(canonical(await drawn(source)), source).toBe(canonical(referenceDrawn(source)));
}

describe("plain Markdown is drawn as remark-rehype draws it", () => {
  test.each([
    ["paragraphs and inline marks", "One *two* **three** ~~four~~ `five`.\n\nA second paragraph\nover two lines."],
    ["headings of every depth, setext too", "# One\n\n## Two\n\n### Three\n\n#### Four\n\n##### Five\n\n###### Six\n\nSeven\n-----"],
    ["a hard break", "first line  \nsecond line\\\nthird"],
    ["links, titles, autolinks and references", '[home](https://example.com/a?b=c&d "Home") <https://example.org> www.example.net\n\n[ref][r] and [r]\n\n[r]: https://example.com/r "Ref"'],
    ["addresses that need encoding", "[space](https://example.com/a%20b/ü) [anchor](#part-2)"],
    ["images", '![a cat](cat.png "Tom") and ![](data:image/png;base64,AAAA)\n\n![ref][img]\n\n[img]: pic.svg'],
    ["tight, loose, ordered and nested lists", "- a\n- b\n  - c\n  - d\n\n3. x\n4. y\n\n* loose\n\n* list\n\n  with two paragraphs"],
    ["task items", "- [ ] to do\n- [x] done\n-  [ ]\n\n1. [x] numbered"],
    ["block quotes", "> quoted *text*\n>\n> > nested"],
    ["tables with alignment and missing cells", "| a | b | c |\n| :- | :-: | -: |\n| 1 | 2 |\n| 4 | 5 | 6 | 7 |"],
    ["a table of one row", "| only | head |\n| --- | --- |"],
    ["thematic breaks", "a\n\n---\n\n***\n\nb"],
    ["code, fenced and indented", "```js\nlet x = 1;\n```\n\n    indented\n    code\n\n```\n```\n\n~~~\ntilde\n~~~"],
    ["footnotes, one cited twice", "Text[^1] and more[^note] and again[^1].\n\n[^1]: The first.\n[^note]: A *second*\n\n    with a paragraph.\n\n[^unused]: Never cited."],
    ["escapes and entities", "\\*not emphasis\\* &amp; &copy; &#35; 5 \\< 6"],
  ])("%s", async (_, source) => {
    await expectSameAsReference(source);
  });

  const word = fc.constantFrom("alpha", "beta", "gamma", "Delta", "x", "y2", "and", "the", "over", "Ω");
  const words = fc.array(word, { minLength: 1, maxLength: 4 }).map((w) => w.join(" "));
  const inline = fc.oneof(
    { weight: 4, arbitrary: words },
    words.map((w) => `*${w}*`),
    words.map((w) => `**${w}**`),
    words.map((w) => `~~${w}~~`),
    word.map((w) => `\`${w}\``),
    fc.tuple(words, word).map(([w, u]) => `[${w}](https://example.com/${u})`),
    fc.tuple(words, word).map(([w, u]) => `[${w}](#${u})`),
    fc.tuple(word, word).map(([w, u]) => `![${w}](pic-${u}.png "${w}")`),
    fc.constant("line  \nbreak"),
  );
  const text = fc.array(inline, { minLength: 1, maxLength: 5 }).map((parts) => parts.join(" "));
  const item = fc.tuple(fc.constantFrom("", "[ ] ", "[x] "), text).map(([box, t]) => box + t);
  const block = fc.oneof(
    { weight: 3, arbitrary: text },
    fc.tuple(fc.integer({ min: 1, max: 6 }), text).map(([depth, t]) => `${"#".repeat(depth)} ${t}`),
    fc.tuple(fc.array(item, { minLength: 1, maxLength: 4 }), fc.boolean()).map(([items, loose]) => items.map((i) => `- ${i}`).join(loose ? "\n\n" : "\n")),
    fc.tuple(fc.integer({ min: 0, max: 12 }), fc.array(text, { minLength: 1, maxLength: 3 })).map(([start, items]) =>
      items.map((t, i) => `${start + i}. ${t}`).join("\n"),
    ),
    text.map((t) => `> ${t}`),
    fc.tuple(text, text, text, text).map(([a, b, c, d]) => `| ${a} | ${b} |\n| --- | :-: |\n| ${c} | ${d} |`),
    fc.constant("---"),
    fc.tuple(fc.constantFrom("", "js", "sh"), words).map(([lang, code]) => `\`\`\`${lang}\n${code}\n\`\`\``),
    fc.tuple(words, words).map(([t, note]) => `${t}[^n]\n\n[^n]: ${note}`),
  );
  const documents = fc.array(block, { minLength: 1, maxLength: 8 }).map((blocks) => blocks.join("\n\n"));

  test("generated documents", { timeout: 120_000 }, async () => {
    await fc.assert(fc.asyncProperty(documents, expectSameAsReference), { numRuns: 150 });
  });
});
