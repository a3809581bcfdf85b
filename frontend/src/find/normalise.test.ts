import { execFileSync } from "node:child_process";
import { describe, expect, test } from "vitest";
import { findPattern, normaliseText, normaliseUnit } from "./normalise";

describe("normalising for find", () => {
  test.each([
    ["LEMMÉ", "lemme"],
    ["Ångström", "angstrom"],
    ["a\tb\u00a0c\nd", "a b c d"],
    // Lower case of İ is two units, so İ keeps its case and loses its dot.
    ["İ", "I"],
    // ß has no one-unit decomposition and stays.
    ["ß", "ß"],
    // Astral letters keep both halves: offsets after them do not shift.
    ["𝔽x𝕜É", "𝔽x𝕜e"],
    // A lone combining mark has nothing left when dropped, so it stays.
    ["e\u0301", "e\u0301"],
    ["ﬁ", "ﬁ"],
  ])("%j → %j", (text, normal) => {
    expect(normaliseText(text)).toBe(normal);
    expect(normaliseText(text)).toHaveLength(text.length);
  });

  test("every code unit gives one code unit", () => {
    const longer: number[] = [];
    for (let code = 0; code < 0x10000; code++) if (normaliseUnit(String.fromCharCode(code)).length !== 1) longer.push(code);
    expect(longer).toEqual([]);
  });
});

describe("the pattern of a query", () => {
  test.each([
    ["Lemme", ["lemmé", "LEMME", "Lemme"], ["lemm"]],
    ["mean value", ["mean value", "mean    value", "mean\nvalue".replace("\n", " ")], ["meanvalue"]],
    ["  x+1 ", ["x+1", "(x+1)"], ["xx1"]],
    ["a.b*c", ["a.b*c"], ["aXbbc"]],
    ["[f](x)", ["[f](x)"], ["f"]],
    ["𝔽_p", ["𝔽_p"], ["F_p"]],
  ])("%j", (query, hits, misses) => {
    const pattern = findPattern(query)!;
    for (const text of hits) expect(normaliseText(text).match(pattern), text).not.toBeNull();
    for (const text of misses) expect(normaliseText(text).match(pattern), text).toBeNull();
  });

  test("a line break between blocks is not a blank", () => {
    expect("mean\nvalue".match(findPattern("mean value")!)).toBeNull();
  });

  test.each(["", "   ", "\t\n", "\u00a0"])("a blank query %j makes no pattern", (query) => {
    expect(findPattern(query)).toBeNull();
  });

  test("a query of 10,000 characters and one of pattern characters only are plain text", () => {
    expect(findPattern("ab ".repeat(3334))!.test(normaliseText("ab ".repeat(3334)))).toBe(true);
    expect(findPattern("^$\\.|?*+()[]{}")!.test("^$\\.|?*+()[]{}")).toBe(true);
  });
});

// Python's unicodedata is a second, independent reading of the same Unicode
// tables: NFD, marks dropped, str.lower.
const PEER = String.raw`
import sys, unicodedata
out = []
for code in range(0x10000):
    c = chr(code)
    if unicodedata.category(c) in ("Cn", "Cs"):
        continue
    low = c.lower()
    lower = low if len(low) == 1 else c
    bare = "".join(ch for ch in unicodedata.normalize("NFD", lower) if not unicodedata.category(ch).startswith("M"))
    out.append("%x %x" % (code, ord(bare if len(bare) == 1 else lower)))
sys.stdout.write(unicodedata.unidata_version + "\n" + "\n".join(out))
`;

function python(): string | null {
  try {
    return execFileSync("python3", ["-c", PEER], { encoding: "utf8", maxBuffer: 64 << 20 });
  } catch {
    return null;
  }
}

const peer = python();

describe.skipIf(peer === null)("against Python's unicodedata", () => {
  test("every BMP character both Unicode versions assign normalises alike", () => {
    const [version, ...lines] = peer!.split("\n");
    const assigned = /\P{Cn}/u;
    const white = /\s/;
    const differ: string[] = [];
    let compared = 0;
    for (const line of lines) {
      const [code, normal] = line.split(" ").map((hex) => parseInt(hex, 16)) as [number, number];
      const unit = String.fromCharCode(code);
      if (!assigned.test(unit)) continue;
      // White space is the page's own rule (a blank), not a case or accent question.
      if (white.test(unit)) {
        expect(normaliseUnit(unit)).toBe(" ");
        continue;
      }
      compared += 1;
      // Python counts code points: a few compatibility ideographs decompose to
      // one astral character, two units here, so they stay as they are.
      if (normal > 0xffff) {
        if (normaliseUnit(unit) !== unit) differ.push(`${code.toString(16)}: kept`);
        continue;
      }
      if (normaliseUnit(unit).charCodeAt(0) !== normal) differ.push(`${code.toString(16)}: ${normal.toString(16)}`);
    }
    expect(compared, `Python's Unicode ${version}`).toBeGreaterThan(50_000);
    expect(differ).toEqual([]);
  });
});
