import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { readFenceAttributes, setBlockAttribute, setFenceAttribute } from "./index";
import { parseMarkdown } from "./parse";

describe("reading a fence's attributes", () => {
  it.each([
    ['```figure {#fig:one caption="A curve" scenario=circle}', { id: "fig:one", attrs: { caption: "A curve", scenario: "circle" } }],
    ["~~~~python #py:solve", { id: "py:solve", attrs: {} }],
    ['```lean file="CollegeDemos/MeanValue.lean"', { attrs: { file: "CollegeDemos/MeanValue.lean" } }],
    ["```figure {a=1 a=2 b-c_d=x}", { attrs: { a: "2", "b-c_d": "x" } }],
    ["```", { attrs: {} }],
    ["```{#only}", { id: "only", attrs: {} }],
    ['```js {1bad=x _x=y ok=""}', { attrs: { ok: "" } }],
    ['{#meta caption="From meta"}', { id: "meta", attrs: { caption: "From meta" } }],
  ])("%s", (line, expected) => {
    expect(readFenceAttributes(line)).toEqual(expected);
  });
});

describe("writing a fence's attributes", () => {
  it.each([
    ["```figure", "caption", "A curve", '```figure {caption="A curve"}'],
    ["```figure {#fig:a scenario=circle}", "scenario", "sine", "```figure {#fig:a scenario=sine}"],
    ['```figure {caption="Old one" group=g}', "caption", "", "```figure {group=g}"],
    ["```figure {group=g}", "group", "", "```figure"],
    ["  ~~~python", "title", 'say "hi"', "  ~~~python {title=\"say 'hi'\"}"],
    ["```lean", "file", "a}b", '```lean {file="a}b"}'],
    ["not a fence", "a", "b", "not a fence"],
    ["```x", "1bad", "b", "```x"],
  ])("%s with %s=%s", (line, name, value, written) => {
    expect(setFenceAttribute(line, name, value)).toBe(written);
  });
});

describe("writing a block's attributes", () => {
  it.each([
    [":::theorem[Mean value]\nBody\n:::", "lean", "exists_deriv_eq_slope", ':::theorem[Mean value]{lean="exists_deriv_eq_slope"}\nBody\n:::'],
    [':::lemma{#lem:a lean="old"}', "lean", "new", ':::lemma{#lem:a lean="new"}'],
    [':::lemma{#lem:a lean="old" module=M}', "lean", undefined, ":::lemma{#lem:a module=M}"],
    [":::lemma{lean=old}", "lean", "", ":::lemma"],
    [":::lemma", "lean", '"', ':::lemma{lean=""}'],
    [':::lemma{title="a lean b"}', "lean", "x", ':::lemma{title="a lean b" lean="x"}'],
    [":::: proof", "title", 'say "no"', ':::: proof{title="say no"}'],
    ["Plain text\n:::lemma", "lean", "x", "Plain text\n:::lemma"],
    ["::lemma", "lean", "x", "::lemma"],
  ])("%j with %s=%s", (text, name, value, written) => {
    expect(setBlockAttribute(text, name, value)).toBe(written);
  });
});

const attrName = fc.stringMatching(/^[A-Za-z][\w-]{0,8}$/);
const lineValue = fc.string({ maxLength: 20 }).map((s) => s.replace(/[\r\n]/g, ""));
const fenceLine = fc
  .tuple(
    fc.constantFrom("```", "~~~", "````"),
    fc.constantFrom("", "figure", "python", "lean"),
    fc.array(fc.tuple(attrName, lineValue), { maxLength: 4 }),
  )
  .map(([marks, lang, attrs]) => attrs.reduce((line, [n, v]) => setFenceAttribute(line, n, v), marks + lang));

describe("attribute writers, on generated values", () => {
  it("a fence attribute written is read back (double quotes as single ones when quoted)", () => {
    fc.assert(
      fc.property(fenceLine, attrName, lineValue, (line, name, value) => {
        const read = readFenceAttributes(setFenceAttribute(line, name, value)).attrs;
        if (value === "") expect(read[name]).toBeUndefined();
        else expect(read[name]).toBe(/[\s}"]/.test(value) ? value.replace(/"/g, "'") : value);
      }),
    );
  });

  it("a fence attribute written leaves the others as they were", () => {
    fc.assert(
      fc.property(fenceLine, attrName, lineValue, (line, name, value) => {
        const before = readFenceAttributes(line);
        const after = readFenceAttributes(setFenceAttribute(line, name, value));
        delete before.attrs[name];
        delete after.attrs[name];
        expect(after).toEqual(before);
      }),
    );
  });

  const blockText = fc
    .tuple(
      fc.constantFrom(":::", "::::"),
      fc.constantFrom("theorem", "lemma", "proof"),
      fc.constantFrom("", "[Title]", "[A [nested] one]"),
      fc.array(fc.tuple(attrName, lineValue), { maxLength: 3 }),
      fc.constantFrom("", "\nBody with @thm:x\n:::"),
    )
    .map(([colons, name, label, attrs, body]) =>
      attrs.reduce((text, [n, v]) => setBlockAttribute(text, n, v), `${colons}${name}${label}`) + body,
    );

  it("a block attribute written is what remark reads, and writing it again changes nothing", () => {
    fc.assert(
      fc.property(blockText, attrName, lineValue, (text, name, value) => {
        const once = setBlockAttribute(text, name, value);
        expect(setBlockAttribute(once, name, value)).toBe(once);
        const [block] = parseMarkdown(once).children;
        expect(block?.type).toBe("containerDirective");
        const attributes = (block as { attributes?: Record<string, string | null> }).attributes ?? {};
        const expected = value.replace(/"/g, "");
        if (value === "") expect(attributes[name] ?? undefined).toBeUndefined();
        else expect(attributes[name]).toBe(expected);
      }),
    );
  });
});
