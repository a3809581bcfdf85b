import { describe, expect, it } from "vitest";
import type { Code, Heading, Paragraph } from "mdast";
import {
  type ContainerDirective, type Math, type KvdCite, type KvdRef, type LabelRecord, type LessonDoc, type LessonNode,
  lessonData, nodeText, parseLesson,
} from "./index";

/** Every node of the tree, in document order. */
function nodes(doc: LessonDoc): LessonNode[] {
  const out: LessonNode[] = [];
  const visit = (n: LessonNode) => {
    out.push(n);
    if ("children" in n) for (const c of n.children as LessonNode[]) visit(c);
  };
  visit(doc.root);
  return out;
}
const ofType = <T extends LessonNode>(doc: LessonDoc, type: T["type"]) =>
  nodes(doc).filter((n) => n.type === type) as T[];
const labelTexts = (doc: LessonDoc) => Object.fromEntries([...doc.labels].map(([id, l]) => [id, l.text]));

describe("numbering", () => {
  it("numbers headings from level 2, and a level-1 heading restarts them", () => {
    const doc = parseLesson("# A\n## B\n### C\n## D\n#### E\n# F\n## G\n");
    expect(ofType<Heading>(doc, "heading").map((h) => lessonData(h)?.number)).toEqual([
      "", "1", "1.1", "2", "2.0.1", "", "1",
    ]);
  });

  it.each([
    ["shared counter in order", ":::theorem\na\n:::\n\n:::lemma\nb\n:::\n\n:::remark\nc\n:::", ["1", "2", "3"]],
    ["algorithms count apart", ":::theorem\na\n:::\n\n:::algorithm\nb\n:::\n\n:::corollary\nc\n:::", ["1", "1", "2"]],
    ["proofs and notes are unnumbered", ":::proof\na\n:::\n\n:::note\nb\n:::\n\n:::example\nc\n:::", [undefined, undefined, "1"]],
    ["blocks inside blocks count in document order", "::::theorem\n:::proof\n:::\n::::\n\n:::definition\n:::", ["1", undefined, "2"]],
  ])("blocks: %s", (_name, text, numbers) => {
    const blocks = ofType<ContainerDirective>(parseLesson(text), "containerDirective");
    expect(blocks.map((b) => lessonData(b)?.number)).toEqual(numbers);
  });

  it("gives an unknown directive no facts and keeps its content", () => {
    const doc = parseLesson(":::aside\nText\n:::");
    const [block] = ofType<ContainerDirective>(doc, "containerDirective");
    expect(lessonData(block!)).toBeUndefined();
    expect(nodeText(block!)).toBe("Text");
  });

  it("numbers only labelled display formulas, and figures among fences", () => {
    const doc = parseLesson(
      "$$\na\n$$\n\n$$\nb \\label{eq:b}\n$$\n\nInline $c \\label{eq:c}$.\n\n```figure\n```\n\n```python\n```\n\n```figure {#fig:two}\n```\n",
    );
    expect(ofType<Math>(doc, "math").map((m) => lessonData(m)?.number)).toEqual([undefined, "1"]);
    expect(ofType<Code>(doc, "code").map((c) => lessonData(c)?.number)).toEqual(["1", undefined, "2"]);
    expect(labelTexts(doc)).toEqual({ "eq:b": "(1)", "fig:two": "Figure 2" });
  });
});

describe("labels", () => {
  it("records what each kind of label prints, with its block name and title", () => {
    const doc = parseLesson(
      [
        "# Intro {#sec:intro}",
        "## Main {#sec:main}",
        ':::theorem[Mean value]{#thm:mvt lean="exists_deriv_eq_slope" module="Mathlib.X" read="lean"}',
        "Body.",
        ":::",
        ':::lemma{#lem:a title="From the attribute"}',
        ":::",
        ":::proof{#p}",
        ":::",
        ":::algorithm{#alg:e}",
        ":::",
        "$$",
        "x \\label{eq:a}",
        "$$",
        '```figure {#fig:one caption="A curve" scenario=circle}',
        "```",
        "```lean {#lean:mv caption=Statement}",
        "```",
        "```python {#py:solve}",
        "```",
      ].join("\n"),
    );
    const summary = [...doc.labels.values()].map(({ id, kind, text, env, title }) => ({ id, kind, text, env, title }));
    expect(summary).toEqual([
      { id: "sec:intro", kind: "section", text: "Section Intro", env: undefined, title: undefined },
      { id: "sec:main", kind: "section", text: "Section 1", env: undefined, title: undefined },
      { id: "thm:mvt", kind: "theorem", text: "Theorem 1", env: "theorem", title: "Mean value" },
      { id: "lem:a", kind: "theorem", text: "Lemma 2", env: "lemma", title: "From the attribute" },
      { id: "p", kind: "theorem", text: "Proof", env: "proof", title: undefined },
      { id: "alg:e", kind: "algorithm", text: "Algorithm 1", env: "algorithm", title: undefined },
      { id: "eq:a", kind: "equation", text: "(1)", env: undefined, title: undefined },
      { id: "fig:one", kind: "figure", text: "Figure 1", env: undefined, title: "A curve" },
      { id: "lean:mv", kind: "lean", text: "the Lean code", env: undefined, title: "Statement" },
      { id: "py:solve", kind: "python", text: "the Python run", env: undefined, title: undefined },
    ]);
    const theorem = doc.labels.get("thm:mvt")!.node as ContainerDirective;
    expect(lessonData(theorem)).toEqual({
      kind: "theorem", id: "thm:mvt", title: "Mean value", lean: "exists_deriv_eq_slope", module: "Mathlib.X",
      read: "lean", number: "1",
    });
    // The title's paragraph is not part of the body.
    expect(theorem.children.map((c) => nodeText(c as LessonNode))).toEqual(["Body."]);
    expect(lessonData(doc.labels.get("fig:one")!.node as Code)).toEqual({
      id: "fig:one", attrs: { caption: "A curve", scenario: "circle" }, number: "1",
    });
  });

  it("cuts the id marker off the heading's text", () => {
    const doc = parseLesson("## Rolle's theorem {#sec:rolle}  \n");
    const [heading] = ofType<Heading>(doc, "heading");
    expect(nodeText(heading!)).toBe("Rolle's theorem");
    expect(lessonData(heading!)).toEqual({ id: "sec:rolle", number: "1", attrs: {} });
    expect(heading!.children[0]!.position?.end.offset).toBe("## Rolle's theorem".length);
  });

  it("keeps a title's formulas as written", () => {
    const doc = parseLesson(":::theorem[Bound on $f'$]{#thm:b}\n:::");
    expect(doc.labels.get("thm:b")!.title).toBe("Bound on $f'$");
  });

  it("keeps the first of two labels with one id and reports the second at its line", () => {
    const doc = parseLesson("## A {#a}\n\ntext\n\n## B {#a}\n");
    expect(doc.labels.get("a")!.text).toBe("Section 1");
    expect(doc.problems).toEqual([{ message: "The label a is used twice", line: 5 }]);
  });

  it("lets the document's own label replace one of another document, once", () => {
    const borrowed: LabelRecord = { id: "thm:x", kind: "theorem", text: "Theorem 9", node: { type: "root", children: [] } };
    const extraLabels = new Map([
      ["thm:x", borrowed],
      ["eq:far", { id: "eq:far", kind: "equation", text: "(7)", node: { type: "root", children: [] } } as LabelRecord],
    ]);
    const doc = parseLesson(":::lemma{#thm:x}\n:::\n\n:::lemma{#thm:x}\n:::\n\nSee @eq:far and @thm:x.", { extraLabels });
    expect(labelTexts(doc)).toEqual({ "thm:x": "Lemma 1", "eq:far": "(7)" });
    expect(doc.problems).toEqual([{ message: "The label thm:x is used twice", line: 4 }]);
  });
});

describe("equations", () => {
  it.each([
    ["a plain formula is tagged at its end", "x \\label{eq:a}", "x \\tag{1}"],
    ["only the first label is taken", "x \\label{eq:a} \\label{eq:b}", "x  \\label{eq:b} \\tag{1}"],
    [
      "an align is tagged at its labelled row",
      "\\begin{align} a &= b \\\\ c &= d \\label{eq:a} \\\\ e &= f \\end{align}",
      "\\begin{align} a &= b \\\\ c &= d \\tag{1} \\\\ e &= f \\end{align}",
    ],
    [
      "a gather whose label is on its last row",
      "\\begin{gather*}\na \\\\\nb \\label{eq:a}\n\\end{gather*}",
      "\\begin{gather*}\na \\\\\nb \\tag{1} \\end{gather*}",
    ],
    [
      "a row break inside braces or an inner environment does not count",
      "\\begin{align} \\begin{matrix} 1 \\\\ 2 \\end{matrix} &= {x \\\\ y} \\label{eq:a} \\\\ z \\end{align}",
      "\\begin{align} \\begin{matrix} 1 \\\\ 2 \\end{matrix} &= {x \\\\ y} \\tag{1} \\\\ z \\end{align}",
    ],
    [
      "a label outside the environment tags its last row",
      "\\label{eq:a}\\begin{equation} x \\end{equation}",
      "\\begin{equation} x \\tag{1} \\end{equation}",
    ],
    ["an aligned block is one row", "\\begin{aligned} a \\\\ b \\end{aligned} \\label{eq:a}", "\\begin{aligned} a \\\\ b \\end{aligned} \\tag{1}"],
  ])("%s", (_name, tex, tagged) => {
    const doc = parseLesson(`$$\n${tex}\n$$\n`);
    expect(ofType<Math>(doc, "math")[0]!.value).toBe(tagged);
    expect(doc.problems).toEqual([]);
  });

  it.each([
    ["x \\tag{A} \\label{eq:a}", "x \\tag{A} ", "(A)"],
    ["x \\tag*{A} \\label{eq:a}", "x \\tag*{A} ", "A"],
    ["\\begin{align} a \\tag{3} \\label{eq:a} \\\\ b \\end{align}", "\\begin{align} a \\tag{3}  \\\\ b \\end{align}", "(3)"],
  ])("a formula with its own tag keeps it: %s", (tex, kept, text) => {
    const doc = parseLesson(`Before.\n\n$$\n${tex}\n$$\n\nSee @eq:a.\n\n$$\nx \\label{eq:n}\n$$`);
    expect(ofType<Math>(doc, "math")[0]!.value).toBe(kept);
    expect(doc.labels.get("eq:a")!.text).toBe(text);
    // The number is not used up.
    expect(doc.labels.get("eq:n")?.text).toBe("(1)");
    expect(doc.problems).toEqual([{ message: "The equation eq:a has a \\tag of its own, so no number is added", line: 3 }]);
  });

  it("a labelled row of its own beside another row's tag gets the number", () => {
    const doc = parseLesson("$$\n\\begin{align} a \\tag{A} \\\\ b \\label{eq:b} \\end{align}\n$$");
    expect(ofType<Math>(doc, "math")[0]!.value).toBe("\\begin{align} a \\tag{A} \\\\ b \\tag{1} \\end{align}");
  });

  it("writes \\eqref in formulas as the label's text, or (??) with a problem", () => {
    const doc = parseLesson("$$\nx \\label{eq:a}\n$$\n\n$y = \\eqref{eq:a} + \\eqref{eq:z}$\n\n$$\n\\eqref{sec:s}\n$$\n\n## S {#sec:s}");
    expect(ofType<Math>(doc, "math")[1]!.value).toBe("\\text{Section 1}");
    expect(nodes(doc).find((n) => n.type === "inlineMath")).toMatchObject({ value: "y = \\text{(1)} + \\text{(??)}" });
    expect(doc.problems).toEqual([{ message: "No equation is labelled eq:z", line: 5 }]);
  });
});

describe("references and citations", () => {
  /** The inline content of the first paragraph, written compactly. */
  function inline(text: string, options = {}): { parts: string[]; doc: LessonDoc } {
    const doc = parseLesson(text, options);
    const [paragraph] = ofType<Paragraph>(doc, "paragraph");
    const parts = (paragraph?.children ?? []).map((n) => {
      const node = n as LessonNode;
      if (node.type === "kvdRef") return `ref:${node.id}`;
      if (node.type === "kvdCite")
        return `cite:${node.items.map((i) => `${i.suppressAuthor ? "-" : ""}${i.key}${i.locator !== undefined ? `|${i.locator}` : ""}`).join(";")}`;
      if (node.type === "text") return node.value;
      return `<${node.type}>`;
    });
    return { parts, doc };
  }

  it.each([
    ["two items, a locator and a suppressed author", "See [@smith, p. 5; -@jones].", ["See ", "cite:smith|p. 5;-jones", "."]],
    ["a prefixed key makes the bracket text, and its reference is read", "[@thm:x]", ["[", "ref:thm:x", "]"]],
    ["one bad part makes the whole bracket text", "[@a; b]", ["[@a; b]"]],
    ["a key with the allowed punctuation", "[@doe:2020.v2#3/x-y]", ["cite:doe:2020.v2#3/x-y"]],
    ["a key may not start with a dash", "[@-x]", ["[@-x]"]],
    ["a trailing full stop stays text", "see @thm:mvt.", ["see ", "ref:thm:mvt", "."]],
    ["a trailing colon stays text", "by @eq:a-1:", ["by ", "ref:eq:a-1", ":"]],
    ["an unknown prefix is text", "mail @foo:bar", ["mail @foo:bar"]],
    ["a prefix must be followed by a colon", "@example and @thm", ["@example and @thm"]],
    ["\\eqref in prose", "by \\eqref{eq:a}.", ["by ", "ref:eq:a", "."]],
    ["a reference inside a citation's locator is not read", "[@k, see @thm:a]", ["cite:k|see @thm:a"]],
    ["ratios and word pairs stay plain text", "3:4 and note:this and a:b", ["3:4 and note:this and a:b"]],
    ["an inline directive is its source text again", "x :name[label]{a=1} y @sec:s", ["x :name[label]{a=1} y ", "ref:sec:s"]],
    ["the label of what looks like an inline directive keeps its emphasis", "a:b[*c*]", ["a:b[", "<emphasis>", "]"]],
    ["references inside emphasis", "*see @thm:a*", ["<emphasis>"]],
  ])("%s", (_name, text, parts) => {
    expect(inline(text).parts).toEqual(parts);
  });

  it("lists cited keys once, in order of first citation", () => {
    const { doc } = inline("[@b] [@a; @b]\n\n[-@c, 3] [@a]");
    expect(doc.citations).toEqual(["b", "a", "c"]);
  });

  it("reports references to labels that do not exist, at their lines", () => {
    const doc = parseLesson("## S {#sec:s}\n\nSee @sec:s and\nthen @thm:none and \\eqref{eq:none}.\n\n> quoted @fig:gone\n");
    expect(doc.problems).toEqual([
      { message: "Nothing is labelled thm:none", line: 4 },
      { message: "No equation is labelled eq:none", line: 4 },
      { message: "Nothing is labelled fig:gone", line: 6 },
    ]);
    const refs = ofType<KvdRef>(doc, "kvdRef");
    expect(refs.map((r) => r.id)).toEqual(["sec:s", "thm:none", "eq:none", "fig:gone"]);
  });

  it("references may point to labels defined later", () => {
    const doc = parseLesson("By @thm:late.\n\n:::theorem{#thm:late}\n:::");
    expect(doc.problems).toEqual([]);
  });

  it("gives new nodes positions only when the text maps one to one onto its source", () => {
    const text = "Line @thm:a\nand [@k] end.\n\nEscaped \\* then @thm:b.\n";
    const doc = parseLesson(text);
    const [a, b] = ofType<KvdRef>(doc, "kvdRef");
    const [cite] = ofType<KvdCite>(doc, "kvdCite");
    const slice = (n: LessonNode) => text.slice(n.position!.start.offset, n.position!.end.offset);
    expect(slice(a!)).toBe("@thm:a");
    expect(slice(cite!)).toBe("[@k]");
    expect(cite!.position!.start).toEqual({ line: 2, column: 5, offset: 16 });
    expect(b!.position).toBeUndefined();
  });

  it.each(["\r", "\r\n", "\n"])("counts lines ended by %j", (ending) => {
    const [ref] = ofType<KvdRef>(parseLesson(`First line${ending}and @thm:a`), "kvdRef");
    expect(ref!.position!.start).toMatchObject({ line: 2, column: 5 });
  });
});

describe("HTML comments", () => {
  /** The raw HTML left in the tree and the text of its paragraphs. */
  const seen = (text: string) => {
    const doc = parseLesson(text);
    return {
      html: ofType<LessonNode & { value: string }>(doc, "html").map((n) => n.value),
      paragraphs: ofType<Paragraph>(doc, "paragraph").map((p) => nodeText(p)),
    };
  };

  it.each<[string, string, string[], string[]]>([
    ["a note on lines of its own", "<!-- a note -->\nokay\n", [], ["okay"]],
    ["a note over blank lines", "<!-- Foo\n\nbar\n   baz -->\nokay\n", [], ["okay"]],
    ["a note among words", "foo <!-- this is a --\ncomment - with hyphens --> bar\n", [], ["foo  bar"]],
    ["the shortest notes", "foo <!--> foo -->\n\nfoo <!---> foo -->\n", [], ["foo  foo -->", "foo  foo -->"]],
    ["a note never closed", "okay\n\n<!-- a note\n\nthat runs to the end\n", [], ["okay"]],
    ["a note in a list item", "- one <!-- first -->\n- two\n", [], ["one ", "two"]],
    ["a note beside other HTML", "<div>kept</div>\n<!-- gone -->\n\ntext <b>bold</b>\n", ["<div>kept</div>", "<b>", "</b>"], ["text <b>bold</b>"]],
  ])("drops %s and keeps other raw HTML as written", (_, text, html, paragraphs) => {
    expect(seen(text)).toEqual({ html, paragraphs });
  });
});

describe("bad input", () => {
  it.each([
    ["an unclosed block", ":::theorem{#thm:a}\nNo end, @thm:a"],
    ["an unclosed display formula", "$$\nx \\label{eq:a}\n\nmore @eq:a"],
    ["an unclosed fence", "```figure {#fig:a\nx"],
    ["a label without an id", "$$\nx \\label{}\n$$"],
    ["an empty citation", "[@]"],
    ["a heading with only an id", "## {#sec:only}"],
    ["blocks in lists in quotes", "> - :::lemma{#lem:q}\n>   text\n>   :::"],
  ])("reads %s", (_name, text) => {
    const doc = parseLesson(text);
    expect(doc.root.type).toBe("root");
  });

  it.each([
    ["quotes in list items", "Intro\n\n" + "- > ".repeat(20000) + "x @thm:a", 3],
    ["unclosed blocks", "Intro\n" + ":::note\n".repeat(5000), 50],
    ["an indented list", Array.from({ length: 100 }, (_, i) => "  ".repeat(i) + "- a").join("\n"), 49],
  ])("reads %s nested too deeply as plain text, with a problem at the line", (_name, text, line) => {
    const doc = parseLesson(text);
    expect(nodeText(doc.root)).toBe(text);
    expect(doc.problems).toEqual([
      { message: "This text nests too deeply to be read; it is shown as plain text", line },
    ]);
  });

  it("reads nesting a lesson may have", () => {
    const text = ":::theorem\n" + "- > ".repeat(20) + "x\n\n" + Array.from({ length: 12 }, (_, i) => "  ".repeat(i) + "- a").join("\n");
    expect(parseLesson(text).problems).toEqual([]);
  });
});
