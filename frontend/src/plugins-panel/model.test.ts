import { describe, expect, test } from "vitest";
import { catalogueText, firstArguments, matches, pythonLine, readPluginList, readToolResult, reduce } from "./model";

const entry = (over: Record<string, unknown>) =>
  readPluginList({ catalogue: [{ id: "x", name: "X", kinds: ["tools"], description: "", ...over }] }).catalogue[0]!;

describe("search over plug-ins", () => {
  test.each([
    ["optimisation", { description: "Linear optimization with exact answers." }, true],
    ["graphs", { name: "Graph colouring" }, true],
    ["pyodide", { kinds: ["python"] }, true],
    ["formal proof", { kinds: ["lean"] }, true],
    ["colour", { kinds: ["lean"] }, false],
    ["", {}, true],
    ["ℤ-modules", { description: "Computes with ℤ-modules." }, true],
  ])("“%s” against %o: %s", (query, over, found) => {
    expect(matches(query, catalogueText(entry(over)))).toBe(found);
  });

  test.each([
    ["optimisation", "optimis"],
    ["graphs", "graph"],
    ["sets", "sets"],
    ["solving", "solv"],
    ["computations", "comput"],
  ])("%s is reduced to %s", (word, reduced) => {
    expect(reduce(word)).toBe(reduced);
  });
});

describe("a tool's form and answer", () => {
  test("the first arguments: the first example, else every property empty", () => {
    expect(JSON.parse(firstArguments({ properties: { n: {}, k: {} } }))).toEqual({ n: "", k: "" });
    expect(firstArguments({ properties: { n: {}, k: {} } })).toBe('{\n "n": "",\n "k": ""\n}');
    expect(JSON.parse(firstArguments({ examples: [{ n: 5 }], properties: { n: {} } }))).toEqual({ n: 5 });
    expect(firstArguments(null)).toBe("{}");
  });

  test.each([
    [{ isError: true, content: [{ text: "n must be whole" }, { text: "k too" }] }, { error: "n must be whole\nk too" }],
    [{ isError: true, content: [] }, { error: "the tool failed" }],
    [{ content: [{ text: "ignored" }], structuredContent: { tex: "10" } }, { answer: { tex: "10" } }],
    [{ content: [{ text: "42" }] }, { answer: { answer: "42" } }],
  ])("%o reads as %o", (result, shown) => {
    expect(readToolResult(result)).toEqual(shown);
  });

  test.each([
    [{ made: true, missing: [], requires: ["sympy"], base: "3.11" }, "Python ready (sympy)."],
    [{ made: true, missing: ["mpmath"], requires: ["sympy", "mpmath"], base: "3.11" }, "Its Python lacks mpmath: it needs sympy, mpmath, installed from PyPI with Python 3.11."],
    [{ made: false, missing: [], requires: [], base: null }, "Its Python is not set up: it needs Python, and no Python 3.10 or later was found."],
  ])("Python %o", (state, line) => {
    expect(pythonLine({ needed: true, ...state })).toBe(line);
  });
});
