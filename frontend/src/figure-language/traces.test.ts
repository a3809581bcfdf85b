import { describe, expect, it } from "vitest";
import { seededRandom } from "./blocks-random";
import { datasetProducers, type Dataset, type TraceFrame } from "./datasets";
import { mergeComparisons, shuffled, worstMergeComparisons } from "./traces";

type Trace = Extract<Dataset, { type: "trace" }>;
const run = (name: string, args: (number | string)[], named: Record<string, number | string> = {}) =>
  datasetProducers[name].run(args, named) as Trace;
const notes = (t: Trace) => t.frames.map((f) => f.note);
const firstRow = (f: TraceFrame) => f.rows[0].cells as number[];
const sorted = (xs: readonly number[]) => [...xs].sort((a, b) => a - b);

/** Lists of 1 to 16 small whole numbers, with repeats, from a fixed seed. */
function inputs(count: number, max = 16): number[][] {
  const random = seededRandom(2314);
  return Array.from({ length: count }, () => Array.from({ length: 1 + Math.floor(random() * max) }, () => Math.floor(random() * 10)));
}

// Reference sorts, written plainly, counting comparisons and swaps as the traces' summaries define them.
const references: Record<string, (a: number[]) => { c: number; s: number }> = {
  selectionsort(a) {
    let c = 0;
    let s = 0;
    for (let i = 0; i < a.length - 1; i++) {
      let m = i;
      for (let j = i + 1; j < a.length; j++, c++) if (a[j] < a[m]) m = j;
      if (m !== i) [a[i], a[m], s] = [a[m], a[i], s + 1];
    }
    return { c, s };
  },
  bubblesort(a) {
    let c = 0;
    let s = 0;
    for (let end = a.length; end > 1; end--) {
      let swapped = false;
      for (let j = 0; j + 1 < end; j++, c++) if (a[j] > a[j + 1]) [a[j], a[j + 1], s, swapped] = [a[j + 1], a[j], s + 1, true];
      if (!swapped) break;
    }
    return { c, s };
  },
  quicksort_lomuto(a) {
    let c = 0;
    let s = 0;
    const sort = (lo: number, hi: number): void => {
      if (lo >= hi) return;
      let i = lo - 1;
      for (let j = lo; j < hi; j++, c++) if (a[j] <= a[hi] && ++i !== j) [a[i], a[j], s] = [a[j], a[i], s + 1];
      if (i + 1 !== hi) [a[i + 1], a[hi], s] = [a[hi], a[i + 1], s + 1];
      sort(lo, i);
      sort(i + 2, hi);
    };
    sort(0, a.length - 1);
    return { c, s };
  },
  quicksort_hoare(a) {
    let c = 0;
    let s = 0;
    const sort = (lo: number, hi: number): void => {
      if (lo >= hi) return;
      const p = a[Math.floor((lo + hi) / 2)];
      let i = lo - 1;
      let j = hi + 1;
      for (;;) {
        do c++;
        while (a[++i] < p);
        do c++;
        while (a[--j] > p);
        if (i >= j) break;
        [a[i], a[j], s] = [a[j], a[i], s + 1];
      }
      sort(lo, j);
      sort(j + 1, hi);
    };
    sort(0, a.length - 1);
    return { c, s };
  },
  heapsort(a) {
    let c = 0;
    let s = 0;
    const sift = (i: number, size: number): void => {
      for (;;) {
        const l = 2 * i + 1;
        if (l >= size) return;
        let big = i;
        c++;
        if (a[l] > a[big]) big = l;
        if (l + 1 < size && (c++, a[l + 1] > a[big])) big = l + 1;
        if (big === i) return;
        [a[i], a[big], s] = [a[big], a[i], s + 1];
        i = big;
      }
    };
    for (let i = Math.floor(a.length / 2) - 1; i >= 0; i--) sift(i, a.length);
    for (let size = a.length - 1; size > 0; size--) {
      [a[0], a[size], s] = [a[size], a[0], s + 1];
      sift(0, size);
    }
    return { c, s };
  },
  shellsort(a) {
    let c = 0;
    let s = 0;
    for (let g = Math.floor(a.length / 2); g >= 1; g = Math.floor(g / 2)) {
      for (let i = g; i < a.length; i++) {
        for (let j = i; j >= g; j -= g) {
          c++;
          if (!(a[j - g] > a[j])) break;
          [a[j - g], a[j], s] = [a[j], a[j - g], s + 1];
        }
      }
    }
    return { c, s };
  },
};

/** The comparisons and swaps a summary note states. */
function counted(note: string | undefined): { c: number; s: number } {
  const m = /(\d+) comparisons.*?(?<!\d)(\d+) swaps/.exec(note ?? "");
  if (!m) throw new Error(`no counts in "${note}"`);
  return { c: Number(m[1]), s: Number(m[2]) };
}

describe("sorting traces", () => {
  const sorts = ["mergesort", "insertionsort", "selectionsort", "bubblesort", "quicksort_lomuto", "quicksort_hoare", "heapsort", "shellsort", "countingsort"];

  it.each(sorts)("%s ends on the input sorted, and every frame holds the same numbers", (name) => {
    for (const input of inputs(40)) {
      const t = run(name, input);
      const last = t.frames[t.frames.length - 1];
      // Counting sort writes its output to a row of its own; merge sort's a is half copied during a merge.
      expect(name === "countingsort" ? last.rows[3].cells : firstRow(last)).toEqual(sorted(input));
      if (name === "countingsort" || name === "mergesort") continue;
      // Insertion sort holds its key in a row of its own while the key's place is a hole.
      const held = (f: TraceFrame) => [...firstRow(f), ...(name === "insertionsort" ? ((f.rows[1]?.cells ?? []) as number[]) : [])];
      for (const f of t.frames) expect(sorted(held(f).filter((x) => x !== null))).toEqual(sorted(input));
    }
  });

  it.each(Object.keys(references))("%s states the comparisons and swaps a plain implementation counts", (name) => {
    for (const input of inputs(40)) {
      const t = run(name, input);
      expect(counted(t.frames[t.frames.length - 1].note), `${name}(${input})`).toEqual(references[name]([...input]));
    }
  });

  it("bubble sort swaps once per inversion of the input", () => {
    for (const input of inputs(40)) {
      const inversions = input.flatMap((x, i) => input.slice(i + 1).filter((y) => x > y)).length;
      const note = run("bubblesort", input).frames.at(-1)!.note!;
      expect(note).toMatch(new RegExp(`, ${inversions} swaps, one per inversion of the input \\(${inversions} pairs out of order\\)\\.$`));
    }
  });

  it("merge sort's comparison frames are the comparisons of a plain top-down merge sort", () => {
    for (const input of inputs(30, 64)) {
      const comparisonFrames = notes(run("mergesort", input)).filter((n) => /: take \d+ from \$[LR]\$/.test(n ?? "")).length;
      expect(comparisonFrames).toBe(mergeComparisons(Int32Array.from(input)));
    }
  });
});

describe("the notes quoted for merge sort", () => {
  it("tells splits, comparisons, ties, used-up halves and merges in the quoted words", () => {
    const t = run("mergesort", [5, 2, 4, 7, 2]);
    const all = notes(t);
    expect(all[0]).toBe("The input: 5 numbers.");
    expect(all[1]).toBe("Split $[5, 2, 4, 7, 2]$ into $[5, 2, 4]$ and $[7, 2]$.");
    expect(all).toContain("Merge $[5]$ and $[2]$: copy them out, then fill $a$ from position 0.");
    expect(all).toContain("$5 > 2$: take 2 from $R$.");
    expect(all).toContain("$2 \\le 4$: take 2 from $L$.");
    expect(all).toContain("$R$ is used up: copy the rest of $L$, $[5]$.");
    expect(all).toContain("$L$ is used up: copy the rest of $R$, $[7]$.");
    expect(all).toContain("$2 \\le 2$: take 2 from $L$ (on a tie, the left one first: the sort is stable).");
    expect(all).toContain("Merged: $[2, 4, 5]$ is sorted.");
    expect(all.at(-1)).toBe("Sorted: $[2, 2, 4, 5, 7]$.");
  });

  it("lays out L and R on the next slot at the run's start and the split point + 0.35, with pointers k, i, j", () => {
    const t = run("mergesort", [5, 2, 4, 7]);
    const f = t.frames.find((fr) => fr.note === "$2 \\le 4$: take 2 from $L$.")!;
    expect(f.rows.slice(1).map((r) => [r.label, r.offset, r.line, r.cells])).toEqual([
      ["$L$", 0, 1, [2, 5]],
      ["$R$", 2.35, 1, [4, 7]],
    ]);
    expect(f.pointers?.map((p) => [p.name, p.row, p.index])).toEqual([["k", 0, 0], ["i", 1, 0], ["j", 2, 0]]);
    expect(f.rows[1].tones).toEqual(["pick", null]);
    expect(f.rows[2].tones).toEqual(["right", null]);
  });

  it("leaves out the comparisons and copies with detail=\"merges\"", () => {
    const all = notes(run("mergesort", [5, 2, 4, 7], { detail: "merges" }));
    expect(all.every((n) => /^(The input|Split|Merged|Sorted)/.test(n ?? ""))).toBe(true);
    expect(all.at(-1)).toBe("Sorted: $[2, 4, 5, 7]$.");
  });

  it("gives one number one frame, the final one", () => {
    expect(notes(run("mergesort", [3]))).toEqual(["Sorted: $[3]$."]);
  });
});

describe("the other traces' decisions", () => {
  it("quicksort_hoare(2, 1) partitions around 2, the first of two", () => {
    expect(notes(run("quicksort_hoare", [2, 1]))[1]).toBe("Partition $[2, 1]$ around the middle element, 2.");
  });

  it.each([
    ["shell", [8, 4, 2, 1]],
    ["knuth", [13, 4, 1]],
    ["ciura", [10, 4, 1]],
  ])("shellsort with gaps=%s on 16 numbers uses %j", (gaps, expected) => {
    expect(notes(run("shellsort", inputs(1, 1)[0].concat(Array(15).fill(1)), { gaps })).at(-1)).toContain(`(gaps ${(expected as number[]).join(", ")})`);
  });

  it("shellsort with ciura gaps on 5 numbers uses 4, 1", () => {
    expect(notes(run("shellsort", [5, 2, 4, 7, 1], { gaps: "ciura" })).at(-1)).toMatch(/\(gaps 4, 1\)\.$/);
  });

  it("binary search halves the range and says where the target is or that it is absent", () => {
    expect(notes(run("binarysearch", [7, 1, 3, 4, 7, 9]))).toEqual([
      "Search for 7 in $a[lo, hi)$.",
      "$a[2] = 4 < 7$: it can only be to the right.",
      "$a[4] = 9 > 7$: it can only be to the left.",
      "$a[3] = 7$: found at position 3.",
    ]);
    expect(notes(run("binarysearch", [5, 1, 3])).at(-1)).toBe("The range is empty: 5 is not in the list.");
  });

  it("insertion sort narrates each key with the quoted words", () => {
    expect(notes(run("insertionsort", [3, 1, 2]))).toEqual([
      "A single element is sorted.",
      "Take out $\\mathit{key} = 1$.",
      "$3 > 1$: shift 3 right.",
      "Reached the front: the key goes first.",
      "The first 2 elements are sorted.",
      "Take out $\\mathit{key} = 2$.",
      "$3 > 2$: shift 3 right.",
      "$1 \\le 2$: the key goes after it.",
      "The first 3 elements are sorted.",
    ]);
  });

  it("bubble sort stops after a pass with no swap", () => {
    expect(notes(run("bubblesort", [1, 2, 3]))).toContain("Pass 1 made no swap: the list is sorted, so stop early.");
  });

  it("counting sort places right to left, keeping equal values in order, on slots 3.9 and 6.6 units down", () => {
    const t = run("countingsort", [3, 0, 3, 1]);
    expect(notes(t).at(-1)).toBe("Sorted in 4 counts, 3 sums and 4 moves: $O(n + k)$, with no comparisons.");
    const [, values, counts, output] = t.frames[0].rows;
    expect([values.line, output.label]).toEqual([1, "$b$, the output"]);
    expect(counts.line! * 2.9).toBeCloseTo(3.9, 12);
    expect(output.line! * 2.9).toBeCloseTo(6.6, 12);
    expect(t.frames.at(-1)!.rows[3].cells).toEqual([0, 1, 3, 3]);
  });

  it("two pointers on one cell of a one-row trace become one named i = j", () => {
    const t = run("selectionsort", [1, 2, 3]);
    expect(t.frames.some((f) => f.pointers?.some((p) => p.name === "i = m"))).toBe(true);
  });
});

describe("comparisons", () => {
  it("samples every floor(maxN/120) from 1 and ends at maxN, worst case from the recurrence", () => {
    const d = datasetProducers.comparisons.run([1000], {}) as Extract<Dataset, { type: "series" }>;
    const [nlogn, worst, shuffledInput] = d.series;
    expect(worst.points.slice(0, 3).map((p) => p[0])).toEqual([1, 9, 17]);
    expect(worst.points.at(-1)).toEqual([1000, 8977]);
    expect(nlogn.name).toBe("$n \\log_2 n$");
    expect(shuffledInput.dots).toBe(true);
    // C(n) = n⌈log2 n⌉ - 2^⌈log2 n⌉ + 1 is the closed form of the worst case.
    for (const n of [1, 2, 3, 5, 64, 100, 1000, 4097]) {
      const k = Math.ceil(Math.log2(n));
      expect(worstMergeComparisons(n)).toBe(n * k - 2 ** k + 1);
    }
    for (const [n, c] of shuffledInput.points) expect(c).toBeLessThanOrEqual(worstMergeComparisons(n));
  });

  it("shuffles 0 ... n-1 into a permutation", () => {
    expect([...shuffled(50)].sort((a, b) => a - b)).toEqual(Array.from({ length: 50 }, (_, i) => i));
  });
});
