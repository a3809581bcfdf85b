import { describe, expect, test } from "vitest";
import { blockReadable, contrastRatio, isColour, luminance, mix, ratioText, readableColour } from "./colour";
import { contrastReport, overriddenPalette, readingProperties, themeProperties } from "./palette";
import { normaliseReading, type ReadingSettings } from "./reading";
import { resolveChoice } from "./apply";
import { BLOCK_KINDS, themeById, THEMES, TYPEFACES } from "./themes";
import { stackFamilies, typefacePresent } from "./typefaces";

const paper = themeById("paper")!;
const night = themeById("night")!;

describe("colour helpers", () => {
  test.each([
    ["#000000", "#ffffff", 21],
    ["#ffffff", "#000000", 21],
    ["#777777", "#ffffff", 4.478],
    ["#767676", "#ffffff", 4.54],
    ["#abcdef", "#abcdef", 1],
  ])("contrast of %s and %s is %f", (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 1);
  });

  test("luminance follows the sRGB curve on both sides of its knee", () => {
    expect(luminance("#0a0a0a")).toBeCloseTo(10 / 255 / 12.92, 6);
    expect(luminance("#808080")).toBeCloseTo(((128 / 255 + 0.055) / 1.055) ** 2.4, 6);
  });

  test.each([
    ["#000000", 0.5, "#ffffff", "#808080"],
    ["#ff0000", 0.08, "#ffffff", "#ffebeb"],
    ["#123456", 1, "#ffffff", "#123456"],
    ["#123456", 0, "#ABCDEF", "#abcdef"],
  ])("mix(%s, %f, %s) is %s", (a, w, b, mixed) => {
    expect(mix(a, w, b)).toBe(mixed);
  });

  test.each([
    ["#a1b2c3", true],
    ["#A1B2C3", true],
    ["#abc", false],
    ["a1b2c3", false],
    ["#a1b2c3 ", false],
    ["#a1b2cg", false],
    [0xa1b2c3, false],
  ])("%s is a colour: %s", (value, accepted) => {
    expect(isColour(value)).toBe(accepted);
  });

  test.each([
    [4.5, "4.5:1"],
    [4.46, "4.4:1"],
    [6.999, "6.9:1"],
    [21, "21.0:1"],
  ])("the ratio %f reads %s, never more than it is", (ratio, text) => {
    expect(ratioText(ratio)).toBe(text);
  });
});

describe("the five themes", () => {
  test.each(THEMES.map((t) => [t.id, t] as const))("%s passes every contrast check", (_, theme) => {
    expect(contrastReport(theme)).toEqual([]);
  });

  test.each(THEMES.map((t) => [t.id, t] as const))("%s is dark exactly when its page is darker than its text", (_, theme) => {
    expect(luminance(theme.canvas.bg) < luminance(theme.canvas.fg)).toBe(theme.dark);
  });

  test("a theme sets its font and every colour, and leaves the figures' background to follow the page", () => {
    const properties = themeProperties(paper);
    expect(properties.get("--font-prose")).toBe(paper.font);
    expect(properties.get("--bg")).toBe("#f7f3ea");
    expect(properties.get("--env-algorithm")).toBe("#a34430");
    expect(properties.get("--fig-shadow")).toBe("#1d1b17");
    expect(properties.has("--fig-bg")).toBe(false);
    expect(properties.size).toBe(1 + 10 + 9 + 11);
    for (const value of [...properties.entries()].filter(([k]) => k !== "--font-prose").map(([, v]) => v)) {
      expect(isColour(value)).toBe(true);
    }
  });

  test.each([
    ["system", false, "paper"],
    ["system", true, "night"],
    ["no-such-theme", true, "night"],
    ["", false, "paper"],
    ["ink", false, "ink"],
    ["garden", true, "garden"],
  ])("the choice %s with a dark system (%s) is %s", (choice, dark, id) => {
    expect(resolveChoice(choice, dark).id).toBe(id);
  });
});

describe("readable colours", () => {
  test("on a black page, Paper's links and quiet text get lighter, step by step, just until they read at 4.5:1", () => {
    const palette = overriddenPalette(paper, { page: "#000000" });
    for (const [start, found] of [
      [paper.canvas.link, palette.canvas.link],
      [paper.canvas.muted, palette.canvas.muted],
    ]) {
      expect(contrastRatio(found, "#000000")).toBeGreaterThanOrEqual(4.5);
      const k = Array.from({ length: 26 }, (_, i) => i).find((i) => mix("#ffffff", 0.04 * i, start) === found);
      expect(k).toBeGreaterThan(0);
      expect(contrastRatio(mix("#ffffff", 0.04 * (k! - 1), start), "#000000")).toBeLessThan(4.5);
    }
    expect(palette.canvas.bg).toBe("#000000");
    expect(palette.canvas.surface).toBe("#000000");
    expect(palette.canvas.panel).toBe(mix(paper.canvas.fg, 0.05, "#000000"));
    expect(palette.canvas.line).toBe(mix(paper.canvas.fg, 0.14, "#000000"));
  });

  test("block colours on a reader's page are searched with the block test, against the reader's ink", () => {
    const page = "#fbf6e9";
    const ink = "#16243f";
    const palette = overriddenPalette(night, { page, ink });
    for (const kind of BLOCK_KINDS) expect(blockReadable(page, ink)(palette.blocks[kind])).toBe(true);
    // Night's pale blocks on a cream page become dark enough to read.
    expect(palette.blocks.theorem).not.toBe(night.blocks.theorem);
  });

  test("a colour that no step can save is kept as it was", () => {
    expect(readableColour("#777777", "#808080", () => false)).toBe("#777777");
  });

  test("the reader's own colours win over the search; without a page only the link is replaced", () => {
    const own = overriddenPalette(paper, { page: "#000000", link: "#123456", blocks: { proof: "#654321" } });
    expect(own.canvas.link).toBe("#123456");
    expect(own.blocks.proof).toBe("#654321");
    const noPage = overriddenPalette(paper, { link: "#123456" });
    expect(noPage.canvas).toEqual({ ...paper.canvas, link: "#123456" });
    expect(noPage.blocks).toEqual(paper.blocks);
  });
});

describe("the contrast report", () => {
  test("names each failure in order with its ratio and what it needs", () => {
    const report = contrastReport(paper, { ink: "#999999" });
    expect(report.map((f) => f.what)).toEqual([
      "text on the page",
      "text in a panel",
      ...["definitions", "theorems", "lemmas", "propositions", "corollaries", "examples", "algorithms", "remarks", "proofs"].map(
        (plural) => `text in ${plural}`,
      ),
    ]);
    expect(report[0].needs).toBe(7);
    expect(report[0].ratio).toBeCloseTo(contrastRatio("#999999", paper.canvas.bg), 9);
  });

  test("checks labels and pills of blocks at 4.5 against the panel colour", () => {
    const report = contrastReport(paper, { blocks: { remark: "#dddddd" } });
    expect(report.map((f) => [f.what, f.needs])).toEqual([
      ["the label of remarks", 4.5],
      ["the label pill of remarks", 4.5],
    ]);
  });
});

describe("reading settings", () => {
  test.each<[string, unknown, ReadingSettings]>([
    ["anything not an object", "night", { type: {}, colours: {} }],
    ["an array", [1, 2], { type: {}, colours: {} }],
    ["a size of 30", { type: { size: 30 } }, { type: { size: 22 }, colours: {} }],
    ["a size given as text", { type: { size: "18" } }, { type: {}, colours: {} }],
    ["a size off the step", { type: { size: 15.3 } }, { type: { size: 15.3 }, colours: {} }],
    ["bounds of leading and width", { type: { leading: 1, width: 5000 } }, { type: { leading: 1.3, width: 1100 }, colours: {} }],
    ["numbers that are not finite", { type: { size: Infinity, leading: NaN } }, { type: {}, colours: {} }],
    ["a face that is no typeface", { type: { face: "comic" } }, { type: {}, colours: {} }],
    ["a known face", { type: { face: "times" } }, { type: { face: "times" }, colours: {} }],
    [
      "colours: bad values dropped, good ones kept",
      { colours: { night: { ink: "#fff", page: "#101010", link: "blue", pattern: "stripes" } } },
      { type: {}, colours: { night: { page: "#101010" } } },
    ],
    [
      "block colours only for the nine kinds",
      { colours: { paper: { blocks: { theorem: "#112233", axiom: "#445566", proof: "grey" } } } },
      { type: {}, colours: { paper: { blocks: { theorem: "#112233" } } } },
    ],
    ["an override with nothing left is dropped", { colours: { paper: { ink: 3, blocks: { proof: "x" } } } }, { type: {}, colours: {} }],
    ["a theme entry that is not an object", { colours: { paper: "#000000" } }, { type: {}, colours: {} }],
    [
      "theme ids are not checked",
      { colours: { sepia: { pattern: "dots" } } },
      { type: {}, colours: { sepia: { pattern: "dots" } } },
    ],
  ])("%s", (_, stored, read) => {
    expect(normaliseReading(stored)).toEqual(read);
  });

  test("properties: prose defaults, a chosen face, and only the overridden colours that differ from the theme", () => {
    const plain = readingProperties(paper, { type: {}, colours: {} });
    expect(Object.fromEntries(plain)).toEqual({ "--prose-size": "16.5px", "--prose-leading": "1.6", "--prose-width": "780px" });

    const times = TYPEFACES.find((f) => f.id === "times")!;
    const chosen = readingProperties(paper, {
      type: { face: "times", size: 18, leading: 1.8, width: 900 },
      colours: { paper: { ink: paper.canvas.fg, link: "#123456" }, night: { page: "#000000" } },
    });
    expect(Object.fromEntries(chosen)).toEqual({
      "--font-prose": times.stack,
      "--prose-size": "18px",
      "--prose-leading": "1.8",
      "--prose-width": "900px",
      "--link": "#123456",
    });
  });
});

describe("typefaces", () => {
  test("a stack's families lose their quotes", () => {
    expect(stackFamilies("'Times New Roman', Times, \"TeX Gyre\", serif")).toEqual(["Times New Roman", "Times", "TeX Gyre", "serif"]);
  });

  test("a face is present when a family carrying its name measures differently from the generic one", () => {
    const measure = (font: string) => (font.includes("Liberation Serif") ? 2 : font.includes("Verdana") ? 3 : 1);
    const times = TYPEFACES.find((f) => f.id === "times")!;
    const verdana = TYPEFACES.find((f) => f.id === "verdana")!;
    const atkinson = TYPEFACES.find((f) => f.id === "atkinson")!;
    const system = TYPEFACES.find((f) => f.id === "system")!;
    // Times falls back to Liberation Serif, which does not carry its name.
    expect(typefacePresent(times, measure)).toBe(false);
    expect(typefacePresent(verdana, measure)).toBe(true);
    // Atkinson's stack names Verdana as a fallback, which does not count for it.
    expect(typefacePresent(atkinson, measure)).toBe(false);
    expect(typefacePresent(system, () => 1)).toBe(true);
    expect(typefacePresent(times, null)).toBe(true);
  });
});
