import { describe, expect, it } from "vitest";
import { readFlag, readNumber, readNumberList, readNumbers, readString, readWord } from "./dataset-args";
import { producerRuns, useTestProducers } from "./dataset-test-producers";
import { datasetSteps, MEMO_CELLS, MEMO_ENTRIES, produceDataset, type Dataset } from "./datasets";

useTestProducers();

const runs = (name: string) => producerRuns.get(name) ?? 0;

describe("the dataset memo", () => {
  it("gives the very same dataset for the same call, named arguments in any order", () => {
    const first = produceDataset("squares", [3], { frames: 2, b: "x" });
    expect(produceDataset("squares", [3], { b: "x", frames: 2 })).toBe(first);
    expect(produceDataset("squares", [3], { frames: 3, b: "x" })).not.toBe(first);
    expect(() => produceDataset("squares", ["3"], { frames: 2, b: "x" })).toThrow("n should be a number");
  });

  it("keeps NaN, Infinity and -Infinity apart", () => {
    const made = [NaN, Infinity, -Infinity].map((v) => produceDataset("walk", [7, v]));
    expect(new Set(made).size).toBe(3);
    expect(made[0].type === "trace" && made[0].frames[1].rows[0].cells[1]).toBeNaN();
    expect(produceDataset("walk", [7, -Infinity])).toBe(made[2]);
  });

  it("drops the oldest call once more than 64 are held", () => {
    const before = runs("walk");
    const first = produceDataset("walk", [1000]);
    for (let i = 1; i < MEMO_ENTRIES; i++) produceDataset("walk", [1000 + i]);
    expect(produceDataset("walk", [1000])).toBe(first);
    produceDataset("walk", [2000]);
    expect(produceDataset("walk", [1001])).toBe(produceDataset("walk", [1001]));
    const again = produceDataset("walk", [1000]);
    expect(again).not.toBe(first);
    expect(runs("walk") - before).toBe(MEMO_ENTRIES + 2);
  });

  it("drops old datasets once they hold too many values between them", () => {
    const n = 400; // 160,000 values a frame
    const frames = 3;
    const perGrid = n * n * frames;
    const first = produceDataset("squares", [n], { frames });
    const fitting = Math.floor(MEMO_CELLS / perGrid);
    for (let i = 1; i < fitting; i++) produceDataset("squares", [n], { frames, tag: i });
    expect(produceDataset("squares", [n], { frames })).toBe(first);
    produceDataset("squares", [n], { frames, tag: "one more" });
    expect(produceDataset("squares", [n], { frames })).not.toBe(first);
  });

  it("keeps the newest dataset even when it alone holds too many values", () => {
    const huge = produceDataset("squares", [1500], { frames: 1 });
    expect(produceDataset("squares", [1500], { frames: 1 })).toBe(huge);
  });

  it("raises a producer's error again for the same call without running it again", () => {
    const before = runs("broken");
    expect(() => produceDataset("broken", [1])).toThrow("broken takes nothing that works");
    expect(() => produceDataset("broken", [1])).toThrow("broken takes nothing that works");
    expect(runs("broken") - before).toBe(1);
  });

  it("names a producer that does not exist", () => {
    expect(() => produceDataset("mergesrot", [1, 2])).toThrow('no dataset producer "mergesrot"');
  });
});

describe("steps of a dataset", () => {
  const tree = { label: "n", children: [], at: 0 };
  it.each<[string, Dataset, number]>([
    ["a trace counts its frames", { type: "trace", frames: [{ rows: [] }, { rows: [] }] }, 2],
    ["a tree says how many", { type: "tree", root: tree, frames: 5 }, 5],
    [
      "series count their longest",
      { type: "series", series: [{ name: "a", points: [[0, 1]] }, { name: "b", points: [[0, 1], [1, 2], [2, 3]] }] },
      3,
    ],
    ["no series, no steps", { type: "series", series: [] }, 0],
  ])("%s", (_, dataset, steps) => {
    expect(datasetSteps(dataset)).toBe(steps);
  });
});

describe("argument readers", () => {
  it.each<[string, () => unknown, string]>([
    ["a number", () => readNumber("5", "capacity", 7), "capacity should be a number"],
    ["some numbers", () => readNumbers([], "mergesort"), "mergesort needs some numbers"],
    ["at most 64", () => readNumbers(Array(65).fill(1), "mergesort"), "mergesort takes at most 64 numbers"],
    ["at most a producer's own limit", () => readNumbers([1, 2, 3], "bubblesort", { max: 2 }), "bubblesort takes at most 2 numbers"],
    ["each a number", () => readNumbers([5, 1, "x"], "mergesort"), "value 3 should be a number"],
    ["counted from where the values start", () => readNumbers([5, 1, "x"], "binarysearch", { from: 1 }), "value 2 should be a number"],
    ["a string", () => readString(3, "machine"), "machine should be a string in quotes"],
    ["a word", () => readWord("AB-C", "a", 10), 'a takes letters and digits only, as in "ABCBDAB"'],
    ["a short word", () => readWord("ABCDEFGHIJK", "a", 10), "a takes at most 10 characters"],
    ["whole numbers in a text", () => readNumberList("1 2.5", "weights", { lo: 1, hi: 15, max: 8 }), 'weights takes whole numbers from 1 to 15, as in "1 3 4"'],
    ["in range", () => readNumberList("1, 16", "weights", { lo: 1, hi: 15, max: 8 }), 'weights takes whole numbers from 1 to 15, as in "1 3 4"'],
    ["not too many", () => readNumberList("1 1 1", "coins", { lo: 1, hi: 50, max: 2 }), "coins takes at most 2 numbers"],
  ])("%s", (_, read, message) => {
    expect(read).toThrow(message);
  });

  it("reads what is good", () => {
    expect(readNumber(undefined, "q", 13)).toBe(13);
    expect(readNumbers(["target", 1, 3], "binarysearch", { from: 1 })).toEqual([1, 3]);
    expect(readNumberList(" 1, 3  4 ", "weights", { lo: 1, hi: 15, max: 8 })).toEqual([1, 3, 4]);
    expect(readWord("", "b", 10)).toBe("");
    expect([1, "yes", "true", 0, "no", "1", undefined].map(readFlag)).toEqual([true, true, true, false, false, false, false]);
  });
});
