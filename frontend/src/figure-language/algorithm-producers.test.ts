import { describe, expect, it } from "vitest";
import { datasetProducers, type Dataset, type TreeNode } from "./datasets";
import oracles from "./fixtures/algorithm-oracles.json";
import { modPow } from "./number-theory";
import { expectedProbes } from "./tables";

type Trace = Extract<Dataset, { type: "trace" }>;
type Tree = Extract<Dataset, { type: "tree" }>;
type Table = Extract<Dataset, { type: "table" }>;
const run = (name: string, args: (number | string)[], named: Record<string, number | string> = {}) => datasetProducers[name].run(args, named);
const lastNote = (d: Dataset) => (d as Trace).frames.at(-1)!.note!;
const notes = (d: Dataset) => (d as Trace).frames.map((f) => f.note!);

const isSubsequence = (s: string, t: string) => {
  let k = 0;
  for (const c of t) if (c === s[k]) k++;
  return k === s.length;
};

describe("dynamic-programming tables against brute force and Levenshtein", () => {
  it("edit distances and LCS lengths", () => {
    for (const c of oracles.tables.strings) {
      expect(lastNote(run("dptable", ["edit", c.a, c.b])), `${c.a} → ${c.b}`).toMatch(new RegExp(`in ${c.edit} edits?: `));
      const m = /: (.*), of length (\d+)\.$/.exec(lastNote(run("dptable", ["lcs", c.a, c.b])))!;
      expect(Number(m[2]), `${c.a} ${c.b}`).toBe(c.lcs);
      const sequence = m[1] === "(none)" ? "" : m[1];
      expect(sequence).toHaveLength(c.lcs);
      expect(isSubsequence(sequence, c.a) && isSubsequence(sequence, c.b)).toBe(true);
    }
  });

  it("knapsack values and the fewest coins", () => {
    for (const c of oracles.tables.knapsacks) {
      const note = lastNote(run("dptable", ["knapsack", c.weights.join(" "), c.values.join(" ")], { capacity: c.capacity }));
      expect(note, JSON.stringify(c)).toMatch(new RegExp(`value ${c.best}\\.$`));
    }
    for (const c of oracles.tables.coins) {
      const note = lastNote(run("dptable", ["coins", c.coins.join(" "), ""], { amount: c.amount }));
      if (c.fewest === null) expect(note).toBe(`The table is full: ${c.amount} cannot be paid with these coins.`);
      else expect(note, JSON.stringify(c)).toMatch(new RegExp(`^${c.amount} = [\\d + ]+: ${c.fewest} coins?\\.`));
    }
  });

  it("traces back to the start, and compares coins with greedy", () => {
    const lcs = run("dptable", ["lcs", "ABCBDAB", "BDCABA"]) as Trace & { arrows: unknown[][] };
    expect(notes(lcs).at(-1)).toBe("A longest common subsequence of ABCBDAB and BDCABA: BCBA, of length 4.");
    expect(lcs.arrows).toHaveLength(lcs.frames.length);
    expect(notes(run("dptable", ["edit", "kitten", "sitting"])).at(-1)).toBe(
      "kitten → sitting in 3 edits: substitute s for k, substitute i for e, insert g.",
    );
    expect(notes(run("dptable", ["edit", "same", "same"])).at(-1)).toBe("same → same in 0 edits: none needed.");
    expect(lastNote(run("dptable", ["coins", "1 3 4", ""], { amount: 6 }))).toBe(
      "6 = 3 + 3: 2 coins. Greedy (largest first) would take 4 + 1 + 1: 3 coins.",
    );
    expect(lastNote(run("dptable", ["coins", "1 5 10", ""], { amount: 12 }))).toMatch(/Greedy \(largest first\) finds as few\.$/);
    expect(lastNote(run("dptable", ["coins", "3 4", ""], { amount: 6 }))).toMatch(/Greedy \(largest first\) gets stuck/);
  });
});

describe("string search", () => {
  const texts = [["abracadabra", "abra"], ["aaaaaa", "aa"], ["ABCBDAB", "BD"], ["abc", "abc"], ["abc", "d"], ["0101010", "010"]];

  it.each(["naive", "kmp", "rabin_karp"])("%s finds every shift where the pattern occurs", (method) => {
    for (const [text, pattern] of texts) {
      const shifts: number[] = [];
      for (let s = text.indexOf(pattern); s >= 0; s = text.indexOf(pattern, s + 1)) shifts.push(s);
      const note = lastNote(run("strmatch", [method, text, pattern]));
      if (shifts.length === 0) expect(note).toMatch(/^No match;/);
      else expect(note, `${text} ${pattern}`).toContain(`at ${shifts.length === 1 ? "shift" : "shifts"} ${shifts.length === 1 ? shifts[0] : ""}`);
      expect(notes(run("strmatch", [method, text, pattern])).filter((n) => /match at shift/i.test(n)).length).toBe(shifts.length);
    }
  });

  it("naive search counts the letter comparisons of a plain loop; Rabin–Karp counts spurious hits", () => {
    for (const [text, pattern] of texts) {
      let c = 0;
      for (let s = 0; s + pattern.length <= text.length; s++) for (let j = 0; j < pattern.length && (c++, text[s + j] === pattern[j]); j++);
      expect(lastNote(run("strmatch", ["naive", text, pattern]))).toMatch(new RegExp(`; ${c} letter comparisons?\\.$`));
    }
    // With q = 2 many windows share the pattern's hash.
    expect(lastNote(run("strmatch", ["rabin_karp", "abcdefgh", "ab"], { q: 2 }))).toMatch(/and [1-9]\d* spurious hits?\.$/);
  });
});

describe("hash tables", () => {
  it("quadratic probing leaves 8 unplaced although two slots are free", () => {
    expect(notes(run("hashtable", ["quadratic", 4, 0, 4, 8]))).toContain(
      "No free slot in 4 probes: 8 cannot be placed, though 2 slots are free: the probes miss them.",
    );
  });

  it.each([
    ["chaining", 0.5, 1.25],
    ["chaining", 1, 1.5],
    ["chaining", 2, 2],
    ["linear", 0.5, 1.5],
    ["quadratic", 0.5, 2 * Math.log(2)],
    ["double", 0.75, (4 / 3) * Math.log(4)],
    ["linear", 1, null],
  ])("%s at load %s expects %s probes per search", (scheme, alpha, expected) => {
    const got = expectedProbes(scheme as string, alpha as number);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(expected as number, 12);
  });

  it("chaining past a load of 1 still gives its expectation in the summary", () => {
    expect(lastNote(run("hashtable", ["chaining", 2, 1, 2, 3, 4]))).toBe(
      "Load $\\alpha = 2.00$; 2 collisions; the longest list holds 2 keys; a search takes 1.50 probes on average, and the textbook expects 2.00.",
    );
  });

  it("puts the k-th key of a chain 1.45 + 1.1·(k - 1) units below the slots", () => {
    const t = run("hashtable", ["chaining", 3, 1, 4, 7]) as Trace;
    const lines = t.frames.at(-1)!.rows.slice(1).map((r) => +(r.line! * 2.9).toFixed(9));
    expect(lines).toEqual([1.45, 2.55, 3.65]);
  });
});

describe("modular powers", () => {
  it.each(["ltr", "rtl"])("%s agrees with exact arithmetic and counts its squarings and multiplications", (method) => {
    for (const c of oracles.numbers.powers.filter((p) => p.e > 0).slice(0, 8)) {
      const b = ((c.b % c.m) + c.m) % c.m;
      const bits = c.e.toString(2);
      const note = lastNote(run("modexp", [b, c.e, c.m], { method }));
      expect(note).toBe(
        `$${b}^{${c.e}} \\bmod ${c.m} = ${c.answer}$: ${bits.length - 1} squarings, ${bits.split("1").length - 2} multiplications (${c.e - 1} one at a time).`,
      );
      expect(modPow(BigInt(b), BigInt(c.e), BigInt(c.m))).toBe(BigInt(c.answer!));
    }
  });

  it("answers 1 with no steps when the exponent is 0", () => {
    expect(notes(run("modexp", [5, 0, 7]))).toEqual([
      "$5^{0} \\bmod 7 = 1$: the exponent is 0, so there is nothing to square or multiply.",
    ]);
  });
});

describe("trees", () => {
  const nodes = (t: TreeNode): TreeNode[] => [t, ...t.children.flatMap(nodes)];

  it("mergetree grows splits top-down, then merges bottom-up, in 2(D + 1) steps", () => {
    const t = run("mergetree", [5, 2, 4, 7, 1]) as Tree;
    expect(t.frames).toBe(8);
    expect(t.root.note).toBe("[1, 2, 4, 5, 7]");
    expect(t.root.noteAt).toBe(7);
    for (const n of nodes(t.root)) expect(JSON.parse(n.note!)).toEqual([...JSON.parse(n.label)].sort((a, b) => a - b));
  });

  it("rectree(2, 2, 16) has five levels of equal cost and the Θ(n log n) line", () => {
    const t = run("rectree", [2, 2, 16]) as Tree;
    expect(t.frames).toBe(6);
    expect(t.levels!.slice(0, 5).map((l) => l.label.replace(/.* = /, ""))).toEqual(Array(5).fill("16$"));
    expect(t.levels![5]).toEqual({ label: "total $80$ over 5 levels; every level costs the same, so $T(n) = \\Theta(n \\log n)$", at: 5 });
    expect(nodes(t.root).filter((n) => n.children.length === 0)).toHaveLength(16);
  });

  it.each([
    [[3, 2, 512], {}, "the tree would have 19683 leaves; choose a smaller n"],
    [[2, 2, 12], {}, "rectree needs n to be a power of b: 12 is not a power of 2"],
    [[0, 2, 8], {}, "rectree needs whole numbers a ≥ 1, b ≥ 2, n ≥ 1"],
    [[2, 1.5, 8], {}, "rectree needs whole numbers a ≥ 1, b ≥ 2, n ≥ 1"],
    [["fibonacci", 10], {}, "Fibonacci takes n from 0 to 7 here (without memoisation)"],
    [["fibonacci", 15], { memo: 1 }, "Fibonacci takes n from 0 to 14 here (with memoisation)"],
    [["binomial", 5], { k: 6 }, "the binomial coefficient takes 0 ≤ k ≤ n ≤ 7 here"],
    [["hanoi", 6], {}, "the towers of Hanoi take 1 to 5 discs here"],
    [["fast_power", 1001], {}, "fast powering takes an exponent from 0 to 1000 here"],
    [["ackermann", 2], {}, 'no function "ackermann": fibonacci, binomial, hanoi or fast_power'],
  ])("%j %j: %s", (args, named, message) => {
    const name = typeof args[0] === "string" ? "calltree" : "rectree";
    expect(() => run(name, args, named as Record<string, number>)).toThrow(message);
  });

  it("calltree of Fibonacci writes each value as it returns and compares with and without memoisation", () => {
    const plain = run("calltree", ["fibonacci", 6]) as Tree;
    const fib = (n: number): number => (n < 2 ? n : fib(n - 1) + fib(n - 2));
    for (const n of nodes(plain.root)) expect(Number(n.note)).toBe(fib(Number(/F\((\d+)\)/.exec(n.label)![1])));
    expect(nodes(plain.root)).toHaveLength(25);
    expect(plain.levels!.at(-1)!.label).toBe("$F(6)$: 25 calls without memoisation, though only 7 are different; 11 with it.");
    const memo = run("calltree", ["fibonacci", 10], { memo: 1 }) as Tree;
    expect(nodes(memo.root).filter((n) => n.note!.endsWith("(memo)"))).toHaveLength(8);
    expect(memo.levels!.at(-1)!.label).toBe("$F(10)$: 19 calls with memoisation (11 computed, 8 looked up); 177 without.");
    expect(memo.levels!.slice(0, 2).map((l) => l.label)).toEqual(["1 call", "2 calls"]);
  });

  it("calltree counts Hanoi's moves and fast powering's halvings", () => {
    expect((run("calltree", ["hanoi", 4]) as Tree).levels!.at(-1)!.label).toBe("$H_{4}$: A → C: 15 calls make $2^{4} - 1 = 15$ moves.");
    expect((run("calltree", ["fast_power", 10]) as Tree).levels!.at(-1)!.label).toBe(
      "$x^{10}$: 6 calls, one per bit or halving, against 9 multiplications one at a time.",
    );
    expect((run("calltree", ["hanoi", 2], { counts: 0 }) as Tree).levels).toBeUndefined();
  });
});

describe("group tables", () => {
  it("every row and column of ℤ/nℤ and of its units is a permutation of the elements", () => {
    for (const n of [1, 2, 7, 12, 16]) {
      for (const op of ["add", "mul"]) {
        const t = run("cayley", [n], { op }) as Table;
        const k = t.elements.length;
        for (let i = 0; i < k; i++) {
          expect(new Set(t.cells[i]).size).toBe(k);
          expect(new Set(t.cells.map((r) => r[i])).size).toBe(k);
        }
      }
    }
  });

  it("colours one coset per step and ends with Lagrange's count", () => {
    const t = run("cayley", [12], { sub: 8 }) as Table;
    expect(t.frames.map((f) => f.note)).toEqual([
      "$\\mathbb{Z}/12\\mathbb{Z}$ under $+$: 12 elements",
      "$H = \\langle 8 \\rangle = \\{0, 4, 8\\}$",
      "$1 + H = \\{1, 5, 9\\}$",
      "$2 + H = \\{2, 6, 10\\}$",
      "$3 + H = \\{3, 7, 11\\}$",
      "4 cosets of 3 elements each: $12 = 4 \\cdot 3$",
    ]);
    expect(t.frames.at(-1)!.colors).toEqual([0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3]);
    expect((run("cayley", [8], { op: "mul", sub: 3 }) as Table).frames[2].note).toBe("$5H = \\{5, 7\\}$");
  });

  it.each([
    [[17], {}, "cayley(n): n should be a whole number from 1 to 16"],
    [[8], { op: "mul", sub: 2 }, "cayley: 2 is not an element of $(\\mathbb{Z}/8\\mathbb{Z})^\\times$"],
  ])("%j %j: %s", (args, named, message) => {
    expect(() => run("cayley", args, named)).toThrow(message);
  });
});

describe("automata", () => {
  it.each([
    ["busy_beaver_2", 4, 6],
    ["busy_beaver_3", 6, 14],
    ["busy_beaver_4", 13, 107],
  ])("%s writes %s ones in %s steps", (machine, ones, steps) => {
    expect(lastNote(run("turing", [machine]))).toMatch(new RegExp(`Halts in H after ${steps} steps: ${ones} ones on the tape\\.$`));
  });

  it("runs the other machines on their examples and keeps the tape within 20 cells", () => {
    expect(lastNote(run("turing", ["increment", "1011"]))).toMatch(/the tape reads 1100\.$/);
    expect(lastNote(run("turing", ["unary_add"]))).toMatch(/the tape holds 5 ones\.$/);
    expect(lastNote(run("turing", ["palindrome", "abba"]))).toMatch(/the input is a palindrome\.$/);
    expect(lastNote(run("turing", ["palindrome", "abab"]))).toMatch(/the input is not a palindrome\.$/);
    expect(notes(run("turing", ["busy_beaver_2"]))[0]).toMatch(/^2-state busy beaver on a blank tape/);
    for (const f of (run("turing", ["palindrome", "abbaabbaabba"]) as Trace).frames) expect(f.rows[0].cells.length).toBeLessThanOrEqual(20);
  });

  it.each([
    [["turing", "copy"], 'no machine "copy": increment, unary_add, palindrome, busy_beaver_2, busy_beaver_3, busy_beaver_4'],
    [["turing", "increment", "1021"], 'the input has "2", which this machine does not read (it reads 0, 1)'],
    [["turing", "increment", "101010101010101"], "the input takes at most 14 symbols"],
    [["dfarun", "A 0 B; A 0 A; B 0 B", "B", "0"], "A has two moves on 0: that is an NFA"],
    [["dfarun", "A eps B; B 0 A", "B", "0"], "a DFA has no ε-moves"],
    [["dfarun", "A 0 B; A 1 A", "B", "0"], "a DFA needs a move for every state and symbol; missing: B on 0, B on 1"],
    [["dfarun", "A 0 B; A 1 A; B 0 B; B 1 A", "B", "01x"], 'the input has "x", which is not in the alphabet {0, 1}'],
    [["dfarun", "A 0 B; A 1 A; B 0 B; B 1 A", "B", "0".repeat(21)], "the input takes at most 20 symbols"],
    [["dfarun", "A 0 B; A 1 A; B 0 B; B 1 A", "C", "0"], "the accepting state C has no moves"],
    [["dfarun", "A 0", "A", "0"], '"A 0" should be a move "from symbol to", like "A 0 B"'],
    [["dfarun", "A 01 B", "B", "0"], '"01" should be one letter or digit'],
    [["subset", "A 01 B", "B"], '"01" should be one letter or digit, or eps for ε'],
    [["dfarun", "state5 0 B", "B", "0"], '"state5" should be a state name of 1 to 4 letters or digits'],
    [["dfarun", " ; ", "B", "0"], 'give some moves, like "A 0 B; A 1 A"'],
    [["subset", "0 a 0; 0 b 0; 0 a 1; 1 a 2; 1 b 2; 2 a 3; 2 b 3; 3 a 4; 3 b 4; 4 a 5; 4 b 5", "5"], "the DFA would have more than 16 states; choose a smaller NFA"],
  ])("%j: %s", ([name, ...args], message) => {
    expect(() => run(name as string, args)).toThrow(message);
  });

  it("a DFA with mod=3 tells the remainder of the binary number read so far", () => {
    const moves = "0 0 0; 0 1 1; 1 0 2; 1 1 0; 2 0 1; 2 1 2";
    const all = notes(run("dfarun", [moves, "0", "110"], { mod: 3 }));
    expect(all[2]).toBe("Read 1: $\\delta(1, 1) = 0$. The input so far is 11 in binary, $3 \\equiv 0 \\pmod{3}$.");
    expect(all.at(-1)).toBe("The input ends in $0$, an accepting state: accepted.");
  });

  it("lists the first accepted words, shortest first, and typesets q0 as q₀", () => {
    const d = run("dfarun", ["q0 0 q1; q0 1 q0; q1 0 q1; q1 1 q0", "q1", "10"]) as Trace & { words: string[]; states: { tex: string }[] };
    expect(d.words).toEqual(["0", "00", "10", "000", "010", "100", "110", "0000"]);
    expect(d.states.map((s) => s.tex)).toEqual(["q_{0}", "q_{1}"]);
  });

  it("builds the subset construction breadth-first, naming new sets A, B, C, ...", () => {
    const d = run("subset", ["0 a 0; 0 b 0; 0 a 1; 1 b 2", "2"]) as Trace & { dfa: { name: string; set: string[]; moves: string[] }[] };
    expect(d.dfa).toEqual([
      { name: "A", set: ["0"], moves: ["B", "A"] },
      { name: "B", set: ["0", "1"], moves: ["B", "C"] },
      { name: "C", set: ["0", "2"], moves: ["B", "A"] },
    ]);
    expect(notes(d).at(-1)).toBe("3 DFA states; the accepting ones hold an accepting NFA state: C.");
    const eps = notes(run("subset", ["0 eps 1; 1 a 2", "2"]));
    expect(eps[0]).toBe("Start with $E(\\{0\\}) = \\{0, 1\\}$, the states reachable by ε-moves: it is $A$.");
    expect(eps).toContain("$\\delta(B, a) = E(\\mathrm{move}(B, a)) = \\emptyset$: new, so it is ∅.");
  });
});

describe("data structures", () => {
  const random = (seed: number, n: number) => {
    let x = seed;
    return Array.from({ length: n }, () => (x = (x * 1103515245 + 12345) % 2 ** 31) % 100);
  };

  it("heapops extracts in order and keeps the heap property in every frame", () => {
    for (let seed = 1; seed <= 12; seed++) {
      const keys = random(seed, 1 + (seed % 15));
      for (const kind of ["min", "max"]) {
        for (const build of ["insert", "heapify"]) {
          const d = run("heapops", keys, { kind, build, extracts: keys.length }) as Trace & { heaps: { values: number[] }[] };
          const order = [...keys].sort((a, b) => (kind === "min" ? a - b : b - a));
          expect(lastNote(d)).toMatch(new RegExp(`^Extracted \\[${order.join(", ")}\\], in ${kind === "min" ? "increasing" : "decreasing"} order;`));
          const ok = (h: number[]) => h.every((v, i) => i === 0 || (kind === "min" ? h[Math.floor((i - 1) / 2)] <= v : h[Math.floor((i - 1) / 2)] >= v));
          // A heap is whole again at each "A min-heap" frame and at each extraction's start.
          d.frames.forEach((f, k) => {
            if (/^A (min|max)-heap/.test(f.note!)) expect(ok(d.heaps[k].values)).toBe(true);
          });
        }
      }
    }
  });

  it("bst keeps its keys in search order in every version, and deletes as told", () => {
    type N = { key: number; left: N | null; right: N | null } | null;
    const inorder = (n: N): number[] => (n ? [...inorder(n.left), n.key, ...inorder(n.right)] : []);
    const d = run("bst", [50, 30, 70, 20, 40, 60, 80, 35], { delete: "30 99 50 20" }) as Trace & { versions: N[] };
    for (const v of d.versions) {
      const keys = inorder(v);
      expect(keys).toEqual([...keys].sort((a, b) => a - b));
    }
    expect(inorder(d.versions.at(-1)!)).toEqual([35, 40, 60, 70, 80]);
    expect(notes(d)).toContain("99 is not in the tree: nothing to delete.");
    expect(notes(d)).toContain("Delete 30: two children, so its in-order successor 35 takes its place.");
    expect(lastNote(d)).toBe("5 keys, height 2: the least possible is $\\lceil \\log_2(5 + 1) \\rceil - 1 = 2$, the most 4.");
    expect(() => run("bst", [1, 2, 1])).toThrow("the keys must all be different");
  });

  it("unionfind's sets are the components of the unions, whatever the ranks and compression", () => {
    const ops = "0-1, 2-3, 4-5, 1-3, ?0, 6-7, 5-7, ?6, 3-1, 8-9, ?9";
    for (const rank of [0, 1]) {
      for (const compression of ["full", "halving", "none"]) {
        const d = run("unionfind", [10, ops], { rank, compression }) as Trace;
        const parent = d.frames.at(-1)!.rows[0].cells as number[];
        const root = (x: number): number => (parent[x] === x ? x : root(parent[x]));
        const components = [[0, 1, 2, 3], [4, 5, 6, 7], [8, 9]];
        for (const c of components) expect(new Set(c.map(root)).size).toBe(1);
        expect(new Set(components.map((c) => root(c[0]))).size).toBe(3);
        expect(lastNote(d)).toMatch(/^3 sets; the tallest tree has height \d\. 19 finds climbed \d+ links? in all\.$/);
      }
    }
    expect(notes(run("unionfind", [3, ""], { rank: 1 }))[0]).toBe("3 elements, each its own set: everyone is a root (parent = itself), of rank 0.");
    expect(() => run("unionfind", [3, "0-3"])).toThrow("3 is not an element: they are 0 to 2");
    expect(() => run("unionfind", [3, "0+1"])).toThrow('"0+1" should be a union like 0-1 or a find like ?3');
  });
});
