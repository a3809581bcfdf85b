// Pure parts of the lesson page: which addresses are drawn live and what a
// click on them does, and pseudocode lines read into their pieces.

import { describe, expect, test } from "vitest";
import { imageAddress, isFeedbackMail, linkAction, linkAddress } from "./links";
import { pseudocodeLines, pseudocodeTex } from "./pseudocode";

describe("addresses", () => {
  test.each([
    ["https://example.com/a b", "https://example.com/a%20b"],
    ["http://example.com", "http://example.com"],
    ["mailto:someone@example.com", "mailto:someone@example.com"],
    ["#thm:mvt", "#thm:mvt"],
    ["#/decl/Nat/succ", "#/decl/Nat/succ"],
    ["notes/a:b", "notes/a:b"],
    ["javascript:alert(1)", undefined],
    ["JaVaScRiPt:alert(1)", undefined],
    [" javascript:alert(1)", undefined],
    ["java\tscript:alert(1)", undefined],
    ["vbscript:x", undefined],
    ["data:text/html,<b>x</b>", undefined],
    ["file:///etc/passwd", undefined],
  ])("a link to %j is drawn as %j", (url, drawn) => {
    expect(linkAddress(url)).toBe(drawn);
  });

  test.each([
    ["pic.png", "pic.png"],
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["data:text/html;base64,AAAA", undefined],
    ["javascript:alert(1)", undefined],
  ])("an image from %j is drawn from %j", (url, drawn) => {
    expect(imageAddress(url)).toBe(drawn);
  });

  test.each([
    ["#thm:mvt", { kind: "anchor", id: "thm:mvt" }],
    ["#ref-sm%C3%ADth", { kind: "anchor", id: "ref-smíth" }],
    ["#", { kind: "nothing" }],
    ["#/search", { kind: "route" }],
    ["mailto:Feedback@Quorvane.org?subject=Hello", { kind: "feedback" }],
    ["mailto:feedback%40quorvane.org", { kind: "feedback" }],
    ["mailto:someone@example.com", { kind: "outside" }],
    ["https://example.com", { kind: "outside" }],
    ["page.html", { kind: "nothing" }],
    [null, { kind: "nothing" }],
  ])("a click on %j: %j", (href, action) => {
    expect(linkAction(href)).toEqual(action);
  });

  test("only the program's feedback address is the feedback address", () => {
    expect(isFeedbackMail("mailto:feedback@quorvane.org.example.com")).toBe(false);
    expect(isFeedbackMail("https://feedback@quorvane.org")).toBe(false);
  });
});

describe("pseudocode lines", () => {
  test("tabs are two blanks, depth is half the leading blanks, runs of blank lines are one gap", () => {
    const lines = pseudocodeLines("\n  first\n\tsecond\n      third\n\n\n\nfourth\n\n");
    expect(lines.map((l) => (l.kind === "gap" ? "gap" : l.depth))).toEqual([0, 1, 3, "gap", 0]);
  });

  test.each([
    ["x := 1 // set x", "x := 1", "set x"],
    ["// only a comment", "", "only a comment"],
    ["a //b", "a //b", null],
    ["a// b", "a// b", null],
    ["a // b // c", "a", "b // c"],
    ["url http://x // note", "url http://x", "note"],
  ])("%j splits into code %j and comment %j", (text, code, comment) => {
    const [line] = pseudocodeLines(text);
    if (line?.kind !== "line") throw new Error("not a line");
    expect(line.code.map((p) => ("text" in p ? p.text : `$${p.tex}$`)).join("")).toBe(code);
    expect(line.comment?.map((p) => ("text" in p ? p.text : `$${p.tex}$`)).join("") ?? null).toBe(comment);
  });

  test("procedures, keywords, plain names and formulas", () => {
    const [line] = pseudocodeLines("if Merge (a) then merge(b) else return $key \\le A[i]$ // with $lo$");
    if (line?.kind !== "line") throw new Error("not a line");
    expect(line.code).toEqual([
      { kind: "keyword", text: "if" },
      { kind: "text", text: " " },
      { kind: "proc", text: "Merge" },
      { kind: "text", text: " (a) " },
      { kind: "keyword", text: "then" },
      { kind: "text", text: " merge(b) " },
      { kind: "keyword", text: "else" },
      { kind: "text", text: " " },
      { kind: "keyword", text: "return" },
      { kind: "text", text: " " },
      { kind: "math", tex: "\\mathit{key} \\le A[i]" },
    ]);
    expect(line.comment).toEqual([{ kind: "text", text: "with " }, { kind: "math", tex: "\\mathit{lo}" }]);
  });

  test("in formulas, words of two or more letters are set as one word; TeX commands stay", () => {
    expect(pseudocodeTex("\\frac{lo + hi}{2} \\cdot x")).toBe("\\frac{\\mathit{lo} + \\mathit{hi}}{2} \\cdot x");
  });
});
