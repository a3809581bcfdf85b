import { describe, expect, it } from "vitest";
import fc from "fast-check";
import {
  type CslRecord, type FoundRecord,
  addOrFindReference, citationText, foundIdentifier, foundLine, looksLikeIdentifier, makeCiteKey, personName,
  readBibliography, recordFromFound, shortCite, sourceName,
} from "./index";

const person = (given: string, family: string) => ({ given, family });
const threeAuthors: CslRecord = {
  id: "abc1971",
  type: "article-journal",
  author: [person("Ann", "Author"), person("Bea", "Author"), person("Cy", "Author")],
  issued: { "date-parts": [[1971, 4]] },
  title: "On things",
  "container-title": "Invent. Math.",
  volume: 12,
  issue: "3",
  page: "100-120",
  DOI: "10.1007/BF01234567",
};
const book = (edition: unknown): CslRecord =>
  ({ id: "b", type: "book", author: [person("Ed", "Writer")], edition, publisher: "Publisher", issued: { "date-parts": [[1999]] } }) as CslRecord;

describe("persons", () => {
  it.each([
    [{ given: "Ana-Maria", family: "Example" }, "A. M. Example"],
    [{ given: "  John  Ronald ", family: "Tolkien" }, "J. R. Tolkien"],
    [{ family: "Solo" }, "Solo"],
    [{ given: "Émile" }, "É."],
    [{ literal: "The Univalent Foundations Program", family: "ignored" }, "The Univalent Foundations Program"],
    [{ given: "𝒜bc", family: "Wide" }, "𝒜. Wide"],
    [{}, ""],
  ])("%j prints %j", (name, printed) => {
    expect(personName(name)).toBe(printed);
  });
});

describe("citation texts", () => {
  it("prints an article with three authors, a container, volume, year, issue and pages", () => {
    expect(citationText(threeAuthors)).toEqual({
      text: "A. Author, B. Author, and C. Author, Invent. Math. 12 (1971), no. 3, 100–120",
      authors: "A. Author, B. Author, and C. Author",
      rest: "Invent. Math. 12 (1971), no. 3, 100–120",
      title: "On things",
      doi: "10.1007/BF01234567",
      url: "",
    });
  });

  it.each([
    [2, "2nd ed., Publisher, 1999"],
    [11, "11th ed., Publisher, 1999"],
    [12, "12th ed., Publisher, 1999"],
    [21, "21st ed., Publisher, 1999"],
    [103, "103rd ed., Publisher, 1999"],
    [113, "113th ed., Publisher, 1999"],
    ["3", "3rd ed., Publisher, 1999"],
    ["Revised", "Revised ed., Publisher, 1999"],
    [undefined, "Publisher, 1999"],
  ])("a book of edition %j has the rest %j", (edition, rest) => {
    expect(citationText(book(edition)).rest).toBe(rest);
  });

  it.each([
    ["two authors are joined by 'and'", { author: [person("A", "One"), person("B", "Two")] }, "A. One and B. Two"],
    ["editors stand in for missing authors", { editor: [person("E", "Ditor")] }, "E. Ditor"],
    ["no author and no editor print only the rest", { "container-title": "J.", page: "1-2-3" }, "J., 1–2-3"],
    ["nothing at all prints nothing", {}, ""],
  ])("%s", (_name, fields, text) => {
    expect(citationText({ id: "x", ...fields } as CslRecord).text).toBe(text);
  });

  it.each([
    ["author as one text", { author: "Ann Author", issued: { "date-parts": [[2001]] } }, "Ann Author, (2001)", "Ann Author 2001"],
    ["author as one name", { author: { family: "Solo", given: "Han" } }, "H. Solo", "Solo"],
    ["dates as text", { author: [person("A", "B")], issued: "March 2020" }, "A. B, (2020)", "B 2020"],
    ["raw dates", { author: [person("A", "B")], issued: { raw: "2019-02-01" } }, "A. B, (2019)", "B 2019"],
    ["numbers and nulls in odd places", { author: [null, 7, { family: 3 }], title: 5, issued: { "date-parts": "x" } }, "3", "3"],
    ["a list of names with holes", { author: [undefined, person("C", "D")], volume: { x: 1 } }, "C. D", "D"],
  ])("a record with %s prints what it can", (_name, fields, text, short) => {
    const record = { id: "k", ...fields } as unknown as CslRecord;
    expect(citationText(record).text).toBe(text);
    expect(shortCite(record, "k")).toBe(short);
  });

  it.each([
    [{ id: "k", author: [person("A", "Example")], issued: { "date-parts": [[1976]] } }, "Example 1976"],
    [{ id: "k", author: [person("A", "Sample"), person("B", "Other"), person("C", "Third")], issued: { "date-parts": [[2020]] } }, "Sample et al. 2020"],
    [{ id: "k", author: [person("A", "Sample"), person("B", "Other")], issued: { "date-parts": [[2020]] } }, "Sample 2020"],
    [{ id: "k", editor: [{ literal: "Committee" }] }, "Committee"],
    [{ id: "k", title: "Untitled and authorless" }, "k"],
    [undefined, "k"],
  ])("the short form of %j is %j", (record, short) => {
    expect(shortCite(record as CslRecord | undefined, "k")).toBe(short);
  });

  it("prints any record, however mistyped, without throwing", () => {
    fc.assert(
      fc.property(fc.dictionary(fc.constantFrom("author", "editor", "issued", "title", "type", "edition", "page", "volume", "issue", "custom"), fc.anything()), (fields) => {
        const record = { id: "k", ...fields } as unknown as CslRecord;
        expect(typeof citationText(record).text).toBe("string");
        expect(typeof shortCite(record, "k")).toBe("string");
      }),
    );
  });
});

describe("reading a bibliography", () => {
  it.each([
    ["an array as text, a later record replacing an earlier", '[{"id":"a","title":"1"},{"id":"b"},{"id":"a","title":"2"}]', { a: "2", b: undefined }],
    ["items without an id are left out", [{ title: "no id" }, 3, null, { id: 7, title: "number id" }], { 7: "number id" }],
    ["broken JSON is empty", "[{", {}],
    ["an object is empty", { id: "a" }, {}],
    ["nothing is empty", undefined, {}],
  ])("%s", (_name, json, titles) => {
    const map = readBibliography(json);
    expect(Object.fromEntries([...map].map(([k, r]) => [k, r.title]))).toEqual(titles);
  });
});

const found = (csl: Partial<CslRecord>, source = "crossref", id = "10.1/x"): FoundRecord => ({
  csl: { id: "catalogue-id", ...csl },
  source,
  id,
  url: `https://example.org/${id}`,
  fetched: "2026-01-02",
});
const sample2020 = { author: [{ family: "Şample", given: "Sam" }], issued: { "date-parts": [[2020]] } };

describe("records found in catalogues", () => {
  it.each([
    ["crossref with a DOI", found({ DOI: "10.1/X" }), "10.1/X"],
    ["arXiv prefers its own number", found({ DOI: "10.48550/arXiv.2101.01234" }, "arxiv", "2101.01234"), "arXiv:2101.01234"],
    ["mathlib", found({}, "mathlib", "Cohn1980"), "mathlib:Cohn1980"],
    ["openalex", found({}, "openalex", "W123"), "W123"],
    ["wikidata", found({}, "wikidata", "Q42"), "Q42"],
    ["an unknown source with a DOI", found({ DOI: "10.2/y" }, "elsewhere", "e1"), "10.2/y"],
    ["an unknown source without one", found({}, "elsewhere", "e1"), "e1"],
  ])("identifier of %s", (_name, record, identifier) => {
    expect(foundIdentifier(record)).toBe(identifier);
  });

  it.each([
    ["family name and year", sample2020, [], "sample2020"],
    ["the next free letter", sample2020, ["sample2020"], "sample2020a"],
    ["letters in order", sample2020, ["sample2020", "sample2020a"], "sample2020b"],
    ["a literal name, no year", { author: [{ literal: "Élan Group" }] }, [], "elangroup"],
    ["the title when there is no one", { title: "Über 9 Dinge!" }, [], "uberdinge"],
    ["cut to twenty letters", { author: [{ family: "Abcdefghijklmnopqrstuvwxyz" }] }, [], "abcdefghijklmnopqrst"],
    ["nothing usable", { author: [{ family: "李" }], issued: { "date-parts": [[1999]] } }, [], "ref1999"],
  ])("key from %s", (_name, csl, existing, key) => {
    expect(makeCiteKey(found(csl as Partial<CslRecord>), existing as string[])).toBe(key);
  });

  it("counts on past keys with numbers when all 26 letters are taken", () => {
    const letters = Array.from({ length: 26 }, (_, i) => `sample2020${String.fromCharCode(97 + i)}`);
    const existing = ["sample2020", ...letters, "other"];
    // 28 keys exist, and "sample2020-28" and "-29" are taken too.
    expect(makeCiteKey(found(sample2020), [...existing, "sample2020-28", "sample2020-29"])).toBe("sample2020-30");
    expect(makeCiteKey(found(sample2020), existing)).toBe("sample2020-28");
  });

  it("makes an entry of a found record, dropping the catalogue's other custom fields", () => {
    const record = found({ title: "T", custom: { score: 3 } } as Partial<CslRecord>, "dblp", "journals/x/Y");
    expect(recordFromFound(record, "key1")).toEqual({
      id: "key1",
      title: "T",
      custom: { found: { source: "dblp", id: "journals/x/Y", url: "https://example.org/journals/x/Y", fetched: "2026-01-02" } },
    });
  });

  it("adds two works by one author in one year under two keys", () => {
    const first = addOrFindReference([], found(sample2020, "crossref", "10.1/one"));
    const second = addOrFindReference(first.references, found(sample2020, "crossref", "10.1/two"));
    expect([first.key, second.key]).toEqual(["sample2020", "sample2020a"]);
    expect(second.references.map((r) => r.id)).toEqual(["sample2020", "sample2020a"]);
    expect(second.added).toBe(true);
  });

  it.each([
    ["the same catalogue record", [{ id: "mine", custom: { found: { source: "crossref", id: "10.1/x", url: "", fetched: "" } } }], found({})],
    ["a DOI differing only in case", [{ id: "mine", DOI: "10.1000/ABC" }], found({ DOI: "10.1000/abc" }, "openalex", "W1")],
  ])("finds an entry by %s and adds nothing", (_name, references, record) => {
    const answer = addOrFindReference(references as CslRecord[], record);
    expect(answer).toEqual({ references, key: "mine", added: false });
  });

  it("does not match two entries that both lack a DOI", () => {
    const answer = addOrFindReference([{ id: "mine" }], found({}, "dblp", "other"));
    expect(answer.added).toBe(true);
  });

  it.each([
    [found(threeAuthors, "crossref", "10.1007/BF01234567"), "A. Author, B. Author, and C. Author, On things, Invent. Math. 12 (1971), no. 3, 100–120 [Crossref: 10.1007/BF01234567]"],
    [found({ "container-title": "Notes" }, "mathlib", "N1"), "(no author), (no title), Notes [Mathlib's bibliography: mathlib:N1]"],
    [found({ title: "T" }, "zenodo", "z1"), "(no author), T [zenodo: z1]"],
  ])("one line for a result: %s", (record, line) => {
    expect(foundLine(record)).toBe(line);
  });

  it("names catalogues", () => {
    expect(["crossref", "arxiv", "dblp", "openalex", "wikidata", "mathlib", "other"].map(sourceName)).toEqual([
      "Crossref", "arXiv", "dblp", "OpenAlex", "Wikidata", "Mathlib's bibliography", "other",
    ]);
  });
});

describe("identifiers and searches", () => {
  it.each([
    ["2101.01234v2", true],
    ["2101.012", false],
    ["Q42", true],
    ["w2741809807", true],
    ["10.1007/BF01234567", true],
    ["10.12/x", false],
    ["  https://doi.org/10.1/x ", true],
    ["http://dx.doi.org/10.1/x", true],
    ["DOI:10.1/x", true],
    ["arXiv:math/0211159", true],
    ["mathlib:Cohn1980", true],
    ["https://arxiv.org/abs/2101.01234", true],
    ["https://www.arxiv.org/abs/2101.01234", true],
    ["https://arxiv.org/pdf/2101.01234", false],
    ["Example analysis", false],
    ["Q42 answers", false],
  ])("%j is an identifier: %s", (text, expected) => {
    expect(looksLikeIdentifier(text)).toBe(expected);
  });

  it("recognises the resolver and arXiv hosts it is given", () => {
    const hosts = { doiHost: "resolver.test", doiOlderHost: "old.resolver.test", arxivHost: "preprints.test" };
    expect(looksLikeIdentifier("https://old.resolver.test/10.1/x", hosts)).toBe(true);
    expect(looksLikeIdentifier("https://preprints.test/abs/1", hosts)).toBe(true);
    expect(looksLikeIdentifier("https://doi.org/10.1/x", hosts)).toBe(false);
  });
});
