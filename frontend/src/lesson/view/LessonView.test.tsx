// @vitest-environment jsdom
// The lesson page in a DOM: numbered parts, references and their cards,
// citations and the reference list, problems, fenced blocks, source ranges,
// clicks, and text that must stay text.

import fc from "fast-check";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { CslRecord } from "..";
import { getNavigation } from "../../shell/frame";
import { OPEN_FEEDBACK } from "../../shell/page-events";
import { findAnchor, getHanded, LessonView, type LessonViewProps } from ".";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

async function draw(props: LessonViewProps): Promise<HTMLElement> {
  await act(async () => root.render(<LessonView {...props} />));
  return container.querySelector("article")!;
}

const all = (article: Element, selector: string) => [...article.querySelectorAll(selector)];
const texts = (article: Element, selector: string) => all(article, selector).map((e) => e.textContent);

const book = (id: string, family: string, year: number, title: string, extra: Partial<CslRecord> = {}): CslRecord => ({
  id,
  type: "book",
  author: [{ family, given: "Ann" }],
  title,
  publisher: "Press",
  issued: { "date-parts": [[year]] },
  ...extra,
});

const BIBLIOGRAPHY = {
  smith2001: book("smith2001", "Smith", 2001, "First Things"),
  jones1999: book("jones1999", "Jones", 1999, "Second Thoughts", {
    DOI: "10.1000/xyz",
    custom: { found: { source: "crossref", id: "10.1000/xyz", url: "https://example.org/w/1", fetched: "2026-01-02" } },
  }),
};

describe("citations and the reference list", () => {
  test("a key cited twice has one entry, numbered by first citation, and both citations show its number", async () => {
    const article = await draw({
      source: "One [@jones1999]. Two [@smith2001, p. 5; -@jones1999].\n",
      bibliography: BIBLIOGRAPHY,
    });
    expect(texts(article, ".cite")).toEqual(["[1]", "[2, p. 5; 1]"]);
    expect(all(article, ".cite a").map((a) => a.getAttribute("href"))).toEqual(["#ref-jones1999", "#ref-smith2001", "#ref-jones1999"]);
    expect(all(article, ".cite a")[1]!.getAttribute("data-tip")).toBe("Smith 2001: First Things");
    const entries = all(article, "section.references[aria-label=References] ol > li");
    expect(entries.map((e) => e.id)).toEqual(["doc-ref-jones1999", "doc-ref-smith2001"]);
    expect(entries[0]!.textContent).toBe("A. Jones, Second Thoughts, Press, 1999. doi:10.1000/xyz ✓ Crossref");
    expect(entries[0]!.querySelector("i")!.textContent).toBe("Second Thoughts");
    expect(entries[0]!.querySelector("a.doi")!.getAttribute("href")).toBe("https://doi.org/10.1000/xyz");
    const found = entries[0]!.querySelector("a.badge.muted.ref-found")!;
    expect(found.getAttribute("href")).toBe("https://example.org/w/1");
    expect(found.getAttribute("data-tip")).toBe("Found in Crossref on 2026-01-02: this entry is its record");
    // Typed by hand: no badge in a pack's lesson.
    expect(entries[1]!.querySelector(".badge")).toBeNull();
  });

  test("a missing key shows the key in place of a number, and both lists report it", async () => {
    const article = await draw({ source: "See [@nobody2020].\n", bibliography: BIBLIOGRAPHY });
    const cite = article.querySelector(".cite a")!;
    expect(cite.textContent).toBe("nobody2020");
    expect(cite.className).toContain("broken");
    expect(cite.getAttribute("data-tip")).toBe("No reference has the key nobody2020");
    const entry = article.querySelector("section.references li")!;
    expect(entry.className).toBe("broken");
    expect(entry.textContent).toBe("nobody2020: no such entry in the bibliography");
    expect(texts(article, "aside.doc-problems[aria-label='Problems in this document'] li")).toEqual([
      "No reference has the key nobody2020",
    ]);
  });

  test("in an untrusted document a record typed by hand is marked not checked", async () => {
    const article = await draw({ source: "[@smith2001]\n", bibliography: BIBLIOGRAPHY, untrusted: true });
    const badge = article.querySelector("section.references .badge.warn.ref-found")!;
    expect(badge.textContent).toBe("not checked");
    expect(badge.getAttribute("data-tip")).toBe("Typed by hand, not found in a catalogue: check it before relying on it");
  });
});

describe("numbered parts and references", () => {
  const LESSON = [
    "# Calculus {#sec:top}",
    "",
    "## Limits {#sec:limits}",
    "",
    ":::theorem[Mean value]{#thm:mvt}",
    "Slopes meet $f'(c)$.",
    "",
    "More.",
    ":::",
    "",
    ":::proof",
    "Easy.",
    ":::",
    "",
    ":::definition{#def:d}",
    "A word.",
    ":::",
    "",
    "$$",
    "a = b \\label{eq:ab}",
    "$$",
    "",
    "By @thm:mvt and @eq:ab, not @thm:none; see @sec:limits.",
    "",
  ].join("\n");

  test("sections, blocks and equations carry their numbers, classes and anchors", async () => {
    const article = await draw({ source: LESSON });
    expect(article.querySelector("h1")!.id).toBe("doc-sec:top");
    expect(article.querySelector("h1 .secnum")).toBeNull();
    expect(article.querySelector("h2")!.id).toBe("doc-sec:limits");
    expect(article.querySelector("h2 .secnum")!.textContent).toBe("1");

    const theorem = article.querySelector("section.env.theorem.slanted")!;
    expect(theorem.id).toBe("doc-thm:mvt");
    expect(theorem.querySelector(".env-label")!.textContent).toBe("Theorem 1");
    expect(theorem.querySelector(".env-title")!.textContent).toBe("Mean value");
    const informal = theorem.querySelector(".lean-link.badge.muted")!;
    expect(informal.textContent).toBe("informal");
    expect(informal.getAttribute("data-tip")).toBe(
      "No formal proof is linked: this statement is checked by reading the proof, and by the references.",
    );

    const proof = article.querySelector("div.env.proof")!;
    expect(proof.id).toBe("doc-L11");
    expect(proof.querySelector("em")!.textContent).toBe("Proof.");
    const qed = proof.querySelector(".qed")!;
    expect([qed.textContent, qed.getAttribute("aria-label")]).toEqual(["∎", "End of proof"]);

    const definition = article.querySelector("section.env.definition.upright")!;
    expect(definition.querySelector(".env-label")!.textContent).toBe("Definition 2");
    expect(definition.querySelector(".lean-link")).toBeNull();

    expect(article.querySelector("div.equation")!.id).toBe("doc-eq:ab");
  });

  test("references link to their target and show a hover card; a missing label draws ??", async () => {
    const article = await draw({ source: LESSON });
    const refs = all(article, "p:last-of-type .xref-wrap");
    expect(refs.map((r) => r.querySelector("a.xref")!.getAttribute("href"))).toEqual(["#thm:mvt", "#eq:ab", "#sec:limits"]);
    expect(refs.map((r) => r.querySelector("a.xref")!.getAttribute("data-kind"))).toEqual(["theorem", "equation", "section"]);

    // A card's body is drawn once the reader points at its reference.
    expect(refs[1]!.querySelector(".hovercard .tex, .hovercard .tex-error")).toBeNull();
    for (const ref of refs) await act(async () => void ref.dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    const theoremCard = refs[0]!.querySelector(".hovercard[role=tooltip]")!;
    expect(theoremCard.querySelector(".hovercard-label")!.textContent).toBe("Theorem 1 (Mean value)");
    expect(theoremCard.querySelector(".hovercard-body")!.textContent).toContain("Slopes meet");
    expect(theoremCard.querySelector(".hovercard-body")!.textContent).not.toContain("More.");
    expect(refs[1]!.querySelector(".hovercard .tex, .hovercard .tex-error")).not.toBeNull();

    const broken = article.querySelector(".xref.broken")!;
    expect(broken.textContent).toBe("??");
    expect(broken.getAttribute("data-tip")).toBe("Nothing is labelled thm:none");
    expect(texts(article, ".doc-problems li")).toContain("line 23: Nothing is labelled thm:none");
  });

  test("compact: no problems list, and the article says so", async () => {
    const article = await draw({ source: LESSON, compact: true });
    expect(article.className).toBe("kvd-doc compact");
    expect(article.querySelector(".doc-problems")).toBeNull();
  });

  test("ids from the text are prefixed, so a lesson's {#root} never takes the page's own element", async () => {
    const page = document.createElement("div");
    page.id = "root";
    document.body.append(page);
    const article = await draw({ source: "# Top {#root}\n\n[up](#root)\n" });
    expect(article.querySelector("h1")!.id).toBe("doc-root");
    expect(findAnchor("root")).toBe(article.querySelector("h1"));
    page.remove();
  });
});

describe("fenced blocks", () => {
  const FILES = { "CollegeDemos/Here.lean": "theorem here : True := trivial\n" };

  test("a lean fence draws its file, or nothing and a problem when the pack lacks the file", async () => {
    const article = await draw({
      source: '```lean {file="CollegeDemos/Here.lean"}\n```\n\n```lean {file="CollegeDemos/Missing.lean" caption="Gone"}\n```\n',
      files: FILES,
    });
    const blocks = all(article, ".code-block");
    expect(blocks).toHaveLength(1);
    expect(blocks[0]!.querySelector(".code-lang")!.textContent).toBe("Lean 4 · CollegeDemos/Here.lean");
    expect(texts(blocks[0]!, ".lean-line")).toEqual(["theorem here : True := trivial"]);
    expect(texts(article, ".doc-problems li")).toEqual(["No file CollegeDemos/Missing.lean in this pack"]);
  });

  test("a fence whose file is missing is found inside a block, a list and a quote", async () => {
    const fence = (name: string, indent = "") => `${indent}\`\`\`lean {file="CollegeDemos/${name}.lean"}\n${indent}\`\`\`\n`;
    const article = await draw({
      source: `:::proof\n${fence("InProof")}:::\n\n- An item\n\n${fence("InList", "  ")}\n> ${fence("InQuote").trimEnd().replace(/\n/g, "\n> ")}\n\nSome \`file\` words.\n`,
      files: FILES,
    });
    expect(texts(article, ".doc-problems li")).toEqual(["InProof", "InList", "InQuote"].map((name) => `No file CollegeDemos/${name}.lean in this pack`));
  });

  test("in an untrusted document a lean fence is its own code, with the badge leanMark gives", async () => {
    const leanMark = (code: string) => (code.includes("sorry") ? { tone: "warn", title: "Lean found a sorry", label: "sorry" } : null);
    const article = await draw({
      source: '```lean {file="CollegeDemos/Here.lean"}\ntheorem t : True := sorry\n```\n',
      files: FILES,
      untrusted: true,
      leanMark,
    });
    const block = article.querySelector(".code-block.lean")!;
    expect(texts(block, ".lean-line")).toEqual(["theorem t : True := sorry"]);
    const badge = block.querySelector(".badge.warn")!;
    expect([badge.textContent, badge.getAttribute("data-tip")]).toEqual(["sorry", "Lean found a sorry"]);
  });

  test("python blocks copy their script and hand it to the Python panel; plain blocks name their language", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const article = await draw({ source: "```python {#py:run}\nprint(1)\n```\n\n```sh\nls\n```\n" });
    const python = article.querySelector(".code-block.python")!;
    expect(python.id).toBe("doc-py:run");
    const open = [...python.querySelectorAll("button")].find((b) => b.textContent === "Open in Python")!;
    expect(open.getAttribute("data-tip")).toBe("Open this script in the Python panel and run it");
    await act(async () => open.click());
    expect(getHanded()).toEqual({ script: "print(1)", origin: "the lesson" });

    const copy = python.querySelector("button.copy")!;
    expect(copy.getAttribute("data-tip")).toBe("Copy this code");
    await act(async () => (copy as HTMLButtonElement).click());
    expect(writeText).toHaveBeenCalledWith("print(1)");
    expect(copy.textContent).toBe("Copied");

    const plain = article.querySelector(".code-block.plain")!;
    expect(plain.querySelector(".code-lang")!.textContent).toBe("sh");
  });

  test("pseudocode: four blanks are depth 2, two blank lines one gap, keywords bold and procedures marked", async () => {
    const article = await draw({
      source: "```pseudocode\nprocedure Sort($A$)\n    return Merge(left, right) // both halves\n\n\nend\n```\n",
    });
    const lines = all(article, "ol.pseudocode > li");
    expect(lines.map((l) => l.className)).toEqual(["", "", "pc-gap", ""]);
    expect((lines[1] as HTMLElement).style.paddingLeft).toBe("3.2em");
    expect((lines[1]!.querySelector(".pc-guides") as HTMLElement).style.width).toBe("3.2em");
    expect(lines[0]!.querySelector(".pc-guides")).toBeNull();
    expect(texts(lines[1]!, "strong")).toEqual(["return"]);
    expect(texts(lines[1]!, ".pc-proc")).toEqual(["Merge"]);
    expect(lines[1]!.querySelector(".pc-comment")!.textContent).toBe(" ▷ both halves");
    expect(texts(lines[0]!, ".pc-proc")).toEqual(["Sort"]);
  });

  test("a figure stands as its number, caption and anchor, drawn from its code or its scenario", async () => {
    const article = await draw({
      source:
        '```figure {#fig:one caption="A curve" scenario=circle}\n```\n\n```figure\nplot sin(x)\n```\n\n' +
        '```figure {scenario=riemann_sum n="2.6"}\npoint(1, f(1)) red\n```\n',
    });
    // The scenario figures draw once the figure library's script has come.
    await vi.waitFor(
      async () => {
        await act(async () => {});
        expect(all(article, "figure")).toHaveLength(3);
      },
      { timeout: 30_000 },
    );
    const figures = all(article, "figure");
    expect(figures[0]!.id).toBe("doc-fig:one");
    expect(figures.map((f) => f.querySelector("figcaption")!.textContent)).toEqual([
      "Figure 1. A curve",
      "Figure 2.",
      "Figure 3.",
    ]);
    expect(figures[0]!.querySelector(".fig-errors li")!.textContent).toBe('no scenario "circle" in the figure library');
    expect(figures[1]!.querySelector("svg[role=img]")).not.toBeNull();
    expect(figures[2]!.querySelector("svg[role=img]")).not.toBeNull();
    expect(figures[2]!.querySelector(".fig-errors")).toBeNull();
  });
});

describe("source ranges for editing in place", () => {
  test("every drawn element with a range carries it and its editor's kind, and only when editable", async () => {
    const lead = `${"x".repeat(118)}\n\n`;
    const paragraph = `${"y".repeat(50)} [a](#b) `;
    const source = `${lead}${paragraph.padEnd(60, "z")}\n\n## Head\n\n$$\nz\n$$\n\n\`\`\`sh\nls\n\`\`\`\n\n\`\`\`figure\nplot x\n\`\`\`\n`;
    const article = await draw({ source, editable: true });
    // Counted from the start of the block's holder.
    const paragraphAt = article.querySelector('[data-at="120"] > p[data-src="0-60"]')!;
    expect(paragraphAt.getAttribute("data-edit")).toBe("block");
    expect(paragraphAt.querySelector("a")!.getAttribute("data-edit")).toBe("link");
    expect(article.querySelector("h2")!.getAttribute("data-edit")).toBe("block");
    expect(article.querySelector(".equation")!.getAttribute("data-edit")).toBe("math");
    expect(all(article, ".kvd-edit-code").map((e) => e.getAttribute("data-edit"))).toEqual(["code", "figure"]);

    const plain = await draw({ source });
    expect(plain.querySelector("[data-src], [data-edit]")).toBeNull();
  });
});

describe("clicks", () => {
  const clickOn = async (article: Element, selector: string) => {
    const link = article.querySelector(selector)!;
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    await act(async () => void link.dispatchEvent(event));
    return event.defaultPrevented;
  };

  test.each([
    ["an in-page anchor is brought into view by the shell", "[t](#thm:x)", "thm:x", false],
    ["the feedback address opens the feedback dialog", "[write](mailto:feedback@quorvane.org?subject=Hi)", null, true],
  ])("%s", async (_, source, anchor, feedback) => {
    const opened = vi.fn();
    window.addEventListener(OPEN_FEEDBACK, opened);
    const article = await draw({ source });
    expect(await clickOn(article, "a")).toBe(true);
    window.removeEventListener(OPEN_FEEDBACK, opened);
    if (anchor) expect(getNavigation().anchor).toBe(anchor);
    expect(opened).toHaveBeenCalledTimes(feedback ? 1 : 0);
  });

  test.each([
    ["https://example.com/x", false],
    ["mailto:someone@example.com", false],
    ["#/search", false],
    ["other.html", true],
    ["file:///etc/passwd", true],
  ])("a link to %s navigates by itself: %s is prevented", async (url, prevented) => {
    const article = await draw({ source: `[x](${url})` });
    expect(await clickOn(article, "a")).toBe(prevented);
  });

  test("web links open outside with their address as tooltip; in-page links stay", async () => {
    const article = await draw({ source: "[web](https://example.com/a) [here](#x)" });
    const [web, here] = all(article, "a");
    expect([web!.getAttribute("target"), web!.getAttribute("rel"), web!.getAttribute("data-tip")]).toEqual([
      "_blank",
      "noreferrer noopener",
      "https://example.com/a",
    ]);
    expect(here!.hasAttribute("target")).toBe(false);
  });
});

describe("untrusted text stays text", () => {
  test.each([
    ["a script block", "<script>window.__ran = 1</script>\n"],
    ["an image with an error handler", "Look <img src=x onerror=\"window.__ran = 1\"> here.\n"],
    ["a script address", "[x](javascript:window.__ran=1) [y](JAVASCRIPT:alert(1)) ![z](javascript:alert(1))\n"],
    ["a formula asking for HTML", "$\\require{html}\\href{javascript:window.__ran=1}{x}$ and $\\href{javascript:alert(1)}{y}$\n"],
    ["a data page", "[x](data:text/html,<script>alert(1)</script>) ![y](data:text/html,hi)\n"],
  ])("%s", async (_, source) => {
    const article = await draw({ source, untrusted: true });
    // Formulas settle after their typesetting.
    await act(async () => void (await new Promise((r) => setTimeout(r, 300))));
    expect(article.querySelector("script, iframe, object, embed, [onerror], [onload]")).toBeNull();
    for (const element of all(article, "[href], [src], [xlink\\:href]")) {
      const address = element.getAttribute("href") ?? element.getAttribute("src") ?? element.getAttribute("xlink:href") ?? "";
      expect(address).not.toMatch(/^\s*(javascript|data:text)/i);
    }
    for (const image of all(article, "img")) expect(image.getAttribute("src") ?? "").not.toMatch(/^(javascript|data:text)/i);
    expect((window as { __ran?: number }).__ran).toBeUndefined();
  });

  test("raw HTML is shown as its text: preformatted on its own, inline among words", async () => {
    const article = await draw({ source: "<div>block</div>\n\nSome <b>bold</b> words.\n", untrusted: true });
    expect(article.querySelector("pre.raw-html")!.textContent).toBe("<div>block</div>");
    expect(article.querySelector("p")!.textContent).toBe("Some <b>bold</b> words.");
    expect(article.querySelector("b, div:not(.code-block)")).toBeNull();
  });

  test("a TeX error is shown as text with the formula as its tooltip", async () => {
    const article = await draw({ source: "$\\require{html}x$\n", untrusted: true });
    await vi.waitFor(() => expect(article.querySelector(".tex-error")).not.toBeNull(), { timeout: 5000 });
    const error = article.querySelector(".tex-error")!;
    expect(error.getAttribute("title")).toBe("\\require{html}x");
    expect(error.textContent).toMatch(/require/);
  });
});

describe("any text", () => {
  const piece = fc.constantFrom(
    "# ", "## ", ":::theorem{#thm:a}\n", ":::proof\n", ":::\n", ":::unknown[x]{y=1}\n", "::leaf[x]\n", "$$\n", "$", "\\label{eq:a}",
    "\\eqref{eq:a}", "@thm:a", "@eq:b.", "[@k1; -@k2, p. 3]", "[@thm:a]", "[^1]", "[^1]: note\n", "- [ ] ", "1. ", "> ", "| a | b |\n| - | - |\n",
    "```pseudocode\n", "```lean {file=\"F.lean\"}\n", "```figure {#fig:f}\n", "```python\n", "```\n", "<b>", "</div>\n", "x", " ", "\n", "\n\n", "\t",
    "![a](b.png)", "[l](javascript:x)", "[in @thm:a, [@k1] and [^1]](#x)", "{#sec:s}", "**", "_", "~~", "`",
  );
  const text = fc.array(piece, { maxLength: 40 }).map((parts) => parts.join(""));

  test("is drawn without throwing, in every mode", { timeout: 60_000 }, async () => {
    await fc.assert(
      fc.asyncProperty(text, fc.boolean(), fc.boolean(), async (source, untrusted, editable) => {
        const article = await draw({ source, untrusted, editable, bibliography: BIBLIOGRAPHY, files: { "F.lean": "x" } });
        expect(article.className).toContain("kvd-doc");
        expect(article.querySelector("script, [onerror], a a")).toBeNull();
      }),
      { numRuns: 200 },
    );
  });
});

test("a formula keeps the punctuation after it on its line, and nothing else", async () => {
  const article = await draw({ source: "Let $f(a) = f(b)$. Then $c$, with $d$ and $e$) done; $g$ ends" });
  const tied = all(article, ".math-tie");
  // Each tie holds the formula and only the punctuation, never the words after it.
  expect(tied.map((e) => [e.querySelectorAll(".inline-math").length, e.lastChild?.textContent])).toEqual([
    [1, "."],
    [1, ","],
    [1, ")"],
  ]);
  expect(article.querySelector("p")!.textContent!.replace(/\s+/g, " ")).toContain(". Then");
  expect(all(article, ".inline-math")).toHaveLength(5);
});

describe("a long paragraph drawn in steps", () => {
  // Words, a formula, words…: two children a formula, and a link that holds one.
  const source = Array.from({ length: 90 }, (_, i) => `w${i} $v_{${i}}$`).join(" ") + " and [a $y$ link](#/x), editable.";

  test("is hidden while drawn in part, and whole it is the paragraph as it would be drawn at once", async () => {
    const props = { source, editable: true, compact: true, untrusted: true };
    const paragraph = () => container.querySelector<HTMLElement>("article p")!;
    await draw({ ...props, upTo: 0, partial: 40 });
    expect(paragraph().hidden).toBe(true);
    expect(paragraph().querySelectorAll(".inline-math")).toHaveLength(20);
    await draw({ ...props, upTo: 0, partial: 120 });
    expect(paragraph().querySelectorAll(".inline-math")).toHaveLength(60);
    await draw({ ...props, upTo: 1, partial: 0 });
    const stepped = paragraph().outerHTML;
    expect(paragraph().hasAttribute("hidden")).toBe(false);
    // The same nodes, in order, as a short paragraph's: no wrapper around the runs.
    expect([...paragraph().childNodes].map((n) => (n.nodeType === 3 ? "#text" : (n as Element).className || n.nodeName))).toEqual([
      ...Array.from({ length: 90 }, () => ["#text", "inline-math"]).flat(),
      "#text",
      "A",
      "#text",
    ]);
    expect(paragraph().getAttribute("data-src")).toBe(`0-${source.length}`);
    await act(async () => root.unmount());
    root = createRoot(container);
    await draw(props);
    expect(paragraph().outerHTML).toBe(stepped);
  });
});
