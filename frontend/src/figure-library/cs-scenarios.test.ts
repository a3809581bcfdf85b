// The computer-science figures: their exact layouts and messages, their
// facts against known answers and against independent libraries (the
// fixtures in fixtures/, made by make-cs-oracles.py), and random options.
import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { compileFigure, parseFigure, startValues } from "../figure-language";
import { floatEncoding } from "../figure-language";
import { knnPoints, knnShares, KNN_KS } from "../figure-language";
import { seededRandom } from "../figure-language";
import { scenarioById } from "./library";
import { normaliseScenarioParams } from "./normalise";
import type { Scenario } from "./scenario";
import { lcg, nameTex, paceSeconds } from "./scenarios/cs-kit";
import { CS_SCENARIOS } from "./scenarios/cs-index";
import oracles from "./fixtures/cs-oracles.json";
import knnInput from "./fixtures/cs-knn-points.json";

const get = (id: string): Scenario => scenarioById(id)!;
const build = (id: string, given: Record<string, unknown> = {}) => get(id).build(normaliseScenarioParams(get(id), given));
const facts = (id: string, given: Record<string, unknown> = {}) => get(id).facts!(normaliseScenarioParams(get(id), given));

/** The problems of a built figure at its start values. */
function problems(source: string): string[] {
  const parsed = parseFigure(source);
  const frame = compileFigure(parsed.ir).run(startValues(parsed.ir));
  return [...parsed.errors, ...frame.errors].map((e) => e.message);
}

describe("shared helpers", () => {
  test("the generator works in exact integers: seed 1 gives 1103527590, 377401575, 662824084, 1147902781", () => {
    const g = lcg(1);
    expect([g.nextInt(), g.nextInt(), g.nextInt(), g.nextInt()]).toEqual([1103527590, 377401575, 662824084, 1147902781]);
    // The same seed gives the same draws, read as x / 2³¹.
    expect(lcg(7).next()).toBe(lcg(7).next());
    expect(lcg(1).next()).toBe(1103527590 / 2 ** 31);
  });

  test.each([
    [4, 0.6, "3"],
    [40, 0.6, "24"],
    [7, 0.77, "5.39"],
    [1000, 3, "3000"],
  ])("%d steps at pace %d play in %s seconds", (steps, pace, seconds) => {
    expect(paceSeconds(steps, pace)).toBe(seconds);
  });

  test.each([
    ["q0", "q_{0}"],
    ["A", "A"],
    ["12", "12"],
    ["odd", "\\mathrm{odd}"],
    ["hasA", "\\mathrm{hasA}"],
    ["r10", "r_{10}"],
    ["st1", "\\mathrm{st}_{1}"],
  ])("the state %s is written %s", (name, tex) => {
    expect(nameTex(name)).toBe(tex);
  });
});

describe("sorting_trace and binary_heap as laid down", () => {
  test("sorting_trace writes the dataset, the step slider and the array", () => {
    expect(build("sorting_trace").split("\n")).toEqual([
      "view x -1.4..9.6, y -5.3..1.2 noaxes size 680x402",
      "T = mergesort(5, 2, 4, 7, 1, 3, 2, 6)",
      "s = step(T) animate 40s",
      "array(T, s, 0, 0)",
    ]);
    expect(build("sorting_trace", { algorithm: "countingsort", values: "3 9 1" }).split("\n")[0]).toBe(
      "view x -1.4..11.6, y -7.9..1.2 noaxes size 680x476",
    );
    expect(build("sorting_trace", { values: "1 2 3" })).toContain("animate 15s");
  });

  test("binary_heap lays the tree over the array, with 0 or 2 decimals", () => {
    const lines = build("binary_heap").split("\n");
    expect(lines[0]).toBe("view x -1.4..11.5, y -4.3..6.35 noaxes size 680x560");
    expect(lines[1]).toBe('T = heapops(5, 3, 8, 1, 9, 2, 7, 6, 4, kind="min", build="insert", extracts=3)');
    expect(lines[3]).toBe("f = floor(s)");
    expect(lines[4]).toBe("nx = [4.5, 2.25, 6.75, 1.125, 3.375, 5.625, 7.875, 0.5625, 1.6875]");
    expect(lines).toContain('  label(point(nx[i], ny[i]), "#{hv[f][i]:0}") at=center');
    expect(build("binary_heap", { extracts: 0 }).split("\n")[0]).toContain("y -1.7..");
    expect(build("binary_heap", { values: "1.5 2 3" })).toContain('"#{hv[f][i]:2}"');
    // More extractions than values: the heap is emptied, not refused.
    expect(build("binary_heap", { values: "3 1 2", extracts: 15 })).toContain('extracts=3)');
    expect(facts("binary_heap", { values: "3 1 2", extracts: 15 })).toMatch(/^Final heap array \[\]; extracted 1, 2, 3;/);
  });

  test("binary_heap's facts, with and without extractions", () => {
    expect(facts("binary_heap")).toBe("Final heap array [4, 6, 5, 7, 9, 8]; extracted 1, 2, 3; 10 swaps, 23 comparisons.");
    expect(facts("binary_heap", { extracts: 0 })).toMatch(/^Final heap array \[1, 3, 2, 4, 9, 8, 7, 6, 5\]; extracted nothing; \d+ swaps, \d+ comparisons\.$/);
  });
});

describe("messages", () => {
  test.each([
    ["sorting_trace", { values: Array.from({ length: 17 }, (_, i) => i).join(" ") }, "values takes at most 16 numbers"],
    ["sorting_trace", { values: "5 x 2" }, 'values must be numbers, as in "5 2 4 7"'],
    ["sorting_trace", { algorithm: "countingsort", values: "3 25" }, "counting sort"],
    ["growth_rates", { functions: "cubes, squares" }, 'name some functions, as in "n, n log n, n^2"'],
    ["activation_functions", { functions: "linear" }, 'name some functions, as in "sigmoid, relu"'],
    ["modular_exponentiation", { p: 61, q: 61 }, "RSA needs two different primes p and q"],
    ["modular_exponentiation", { p: 60 }, "RSA needs two different primes p and q"],
    ["modular_exponentiation", { p: 499, q: 503 }, "n = pq = 250997 is too large to draw here: keep it at most 99999"],
    ["modular_exponentiation", { e: 13 }, "e = 13 must be more than 1 and share no factor with φ(n) = 3120"],
    ["modular_exponentiation", { e: 1 }, "e = 1 must be more than 1 and share no factor with φ(n) = 3120"],
    ["modular_exponentiation", { message: 3233 }, "the message must be a whole number from 0 to n − 1 = 3232"],
    ["modular_exponentiation", { use: "diffie_hellman", dh_p: 21 }, "Diffie–Hellman needs a prime p, at most 99999"],
    ["modular_exponentiation", { use: "diffie_hellman", dh_p: 100003 }, "Diffie–Hellman needs a prime p, at most 99999"],
    ["modular_exponentiation", { use: "diffie_hellman", alice: 0 }, "g and the two secrets are whole numbers from 1"],
    ["gradient_descent", { start: "1 2 3" }, 'start should be two numbers, as in "-1.5, 2", or auto'],
    ["gradient_descent", { start: "a, b" }, 'start should be two numbers, as in "-1.5, 2", or auto'],
    ["gradient_descent", { surface: "custom", f: "sqrt(-1 - x^2)" }, "f gives no numbers on this range"],
    ["bias_variance", { truth: "custom", f: "1 / x" }, "f gives no number somewhere in [−1, 1]"],
    ["graph_algorithms", { graph: "custom", edges: "A-B:4, B>C:1" }, 'use "-" for every edge (undirected) or ">" for every edge (directed), not both'],
    ["dfa_run", { preset: "custom", moves: "A 0 A; A 0 B" }, "A has two moves on 0: that is an NFA"],
    ["turing_machine", { machine: "increment", input: "10x1" }, 'the input has "x"'],
  ])("%s with %j says %s", (id, given, message) => {
    expect(() => build(id, given)).toThrow(message);
  });

  test("activation_functions' doc line names the ten functions", () => {
    const doc = get("activation_functions").params.find((p) => p.name === "functions")!.doc;
    expect(doc).toBe("which to draw, from sigmoid, tanh, relu, leaky_relu, elu, gelu, softplus, swish, mish, step");
  });
});

describe("edge cases", () => {
  test("prim on a directed edge list spans the undirected graph and says that directions are ignored", () => {
    const given = { algorithm: "prim", graph: "custom", edges: "A>B:4, B>C:1, C>A:2, C>D:5" };
    expect(facts("graph_algorithms", given)).toContain("A spanning tree ignores directions");
    expect(facts("graph_algorithms", given)).toMatch(/weight 8\b/);
    const source = build("graph_algorithms", given);
    expect(source).toContain("A-B:4, B-C:1, C-A:2, C-D:5");
    expect(problems(source)).toEqual([]);
  });

  test("dijkstra on a graph with negative weights draws the graph with the reason", () => {
    const source = build("graph_algorithms", { graph: "bellman_ford" });
    expect(source).toContain("Dijkstra's algorithm needs weights that are not negative");
    expect(problems(source)).toEqual([]);
  });

  test("Fibonacci without memoisation at n = 9 draws n = 7", () => {
    expect(build("recursion_call_tree", { n: 9 })).toContain('T = calltree("fibonacci", 7,');
    expect(facts("recursion_call_tree", { n: 9 })).toMatch(/^F\(7\) = 13\./);
    expect(build("recursion_call_tree", { n: 9, memo: "yes" })).toContain('T = calltree("fibonacci", 9,');
  });

  test("recursion_tree rounds n down to a power of b and to at most 256 leaves", () => {
    expect(build("recursion_tree", { n: 100 })).toContain("rectree(2, 2, 64,");
    expect(build("recursion_tree", { a: 6, b: 2, n: 4096 })).toContain("rectree(6, 2, 8,");
  });
});

describe("facts against known answers", () => {
  test.each([
    [{ problem: "lcs" }, /length 4/],
    [{ problem: "knapsack" }, /\b9\b/],
    [{ problem: "coins" }, /2 coins.*greedy.*3 coins/i],
  ])("dynamic_programming %j", (given, answer) => {
    expect(facts("dynamic_programming", given)).toMatch(answer);
  });

  test("the KMP table of ABABCABAB and every match", () => {
    expect(facts("string_matching")).toBe("Matches at shifts 10.\n23 letter comparisons.\nFailure table π = [0, 0, 1, 2, 0, 1, 2, 3, 4].");
    expect(facts("string_matching", { method: "rabin_karp", modulus: 2 })).toMatch(/letter comparisons, [1-9]\d* spurious hits\.$/);
    for (const method of ["naive", "rabin_karp"]) expect(facts("string_matching", { method })).toMatch(/^Matches at shifts 10\./);
    expect(facts("string_matching", { text: "AAAAA", pattern: "AA" })).toMatch(/^Matches at shifts 0, 1, 2, 3\./);
  });

  test("RSA with 61 and 53, Diffie–Hellman with 23, 5, 6 and 15, and 7^560 mod 561", () => {
    const rsa = facts("modular_exponentiation");
    expect(rsa).toContain("n = pq = 3233");
    expect(rsa).toContain("d = e⁻¹ mod φ(n) = 2753");
    expect(rsa).toContain("65^17 mod 3233 = 2790");
    expect(rsa).toContain("2790^2753 mod 3233 = 65");
    const dh = facts("modular_exponentiation", { use: "diffie_hellman" });
    expect(dh).toContain("= 8.");
    expect(dh).toContain("= 19.");
    expect(dh).toContain("Shared secret: B^a mod p = 19^6 mod 23 = 2 = A^b mod p = 2.");
    expect(facts("modular_exponentiation", { use: "custom" })).toBe("7^560 mod 561 = 1.");
    expect(build("modular_exponentiation", { use: "rsa_decrypt" })).toContain('modexp(2790, 2753, 3233, method="ltr")');
  });

  test.each([
    ["busy_beaver_2", "Halts in state H after 6 steps.", 4],
    ["busy_beaver_3", "Halts in state H after 14 steps.", 6],
    ["busy_beaver_4", "Halts in state H after 107 steps.", 13],
  ])("%s: %s with %d ones", (machine, halts, ones) => {
    const text = facts("turing_machine", { machine });
    expect(text).toContain(halts);
    expect(text).toContain(`; ${ones} ones.`);
  });

  test("0.1 in single precision is 0x3DCCCCCD", () => {
    const text = facts("floating_point");
    expect(text).toContain("Sign 0, exponent 01111011, fraction 10011001100110011001101: a normal number.");
    expect(parseInt("0" + "01111011" + "10011001100110011001101", 2).toString(16)).toBe("3dcccccd");
  });

  test.each([
    ["1/3", "half", "Sign 0, exponent 01101, fraction 0101010101: a normal number."],
    ["2^-149", "half", "Sign 0, exponent 00000, fraction 0000000000: zero."],
    ["2^-149", "single", "Sign 0, exponent 00000000, fraction 00000000000000000000001: a subnormal number."],
    ["1/0", "half", "Sign 0, exponent 11111, fraction 0000000000: an infinity."],
    ["-0", "bfloat16", "Sign 1, exponent 00000000, fraction 0000000: zero."],
    ["0/0", "half", "Sign 0, exponent 11111, fraction 1000000000: not a number (NaN)."],
  ])("floating_point stores %s in %s", (x, format, line) => {
    expect(facts("floating_point", { x, format }).split("\n")[1]).toBe(line);
    expect(problems(build("floating_point", { x, format }))).toEqual([]);
  });

  test("the subset construction of (a|b)*abb has five states, one accepting", () => {
    const text = facts("nfa_subset_construction");
    expect(text).toMatch(/^The DFA has 5 states: /);
    expect(text.match(/\(accepting\)/g)).toHaveLength(1);
  });

  test("the DFA of multiples of 3 accepts 110 and rejects 111", () => {
    expect(facts("dfa_run", { input: "110" })).toContain("Accepted.");
    expect(facts("dfa_run", { input: "111" })).toContain("Rejected.");
  });
});

describe("bias and variance", () => {
  const rows = (given: Record<string, unknown>) =>
    facts("bias_variance", given)
      .split("\n")
      .filter((l) => l.startsWith("degree"))
      .map((l) => l.match(/-?\d+\.\d+/g)!.map(Number));

  test("a plain fit's variance is σ² (d + 1) / n, as the penalised computation finds with a tiny penalty", () => {
    const plain = rows({});
    plain.forEach(([, , , variance], d) => expect(variance).toBeCloseTo((0.25 ** 2 * (d + 1)) / 15, 4));
    const penalised = rows({ ridge: 0.000001 });
    penalised.forEach((r, d) => expect(r[3]).toBeCloseTo(plain[d]![3]!, 3));
  });

  test("a penalty lowers the variance and raises the bias of a high degree", () => {
    const [, , biasPlain, varPlain] = rows({})[12]!;
    const [, , biasRidge, varRidge] = rows({ ridge: 1 })[12]!;
    expect(varRidge).toBeLessThan(varPlain!);
    expect(biasRidge).toBeGreaterThan(biasPlain!);
  });
});

describe("against independent libraries", () => {
  /** "name 3, other 5" into a map. */
  const distances = (text: string) => Object.fromEntries([...text.matchAll(/(\w+) (-?\d+)/g)].map((m) => [m[1], Number(m[2])]));

  interface GraphOracle {
    name: string;
    edges: string;
    source: string;
    bfs: Record<string, number>;
    dijkstra?: Record<string, number>;
    bellman_ford: Record<string, number> | "negative cycle";
    mst: number;
  }
  const graphs = oracles.graphs as unknown as GraphOracle[];
  test.each(graphs.map((g) => [g.name, g] as const))("graph_algorithms on %s agrees with networkx", (_, g) => {
    const given = { graph: "custom", edges: g.edges, source: g.source };
    const pick = (text: string) => distances(text.split("\n")[0]!.split(":").slice(1).join(":"));
    const others = (d: Record<string, number>) => Object.fromEntries(Object.entries(d).filter(([v]) => v !== g.source));
    // The BFS tree's depths are the fewest edges from the source.
    const tree = facts("graph_algorithms", { ...given, algorithm: "bfs" }).split("BFS tree: ")[1]!.replace(/\.$/, "").split(", ");
    const depth: Record<string, number> = { [g.source]: 0 };
    const edges = tree.map((edge) => edge.split(/–|→/).map((w) => w.trim()));
    for (let round = 0; round < edges.length; round++) {
      for (const [u, v] of edges) if (depth[u!] !== undefined && depth[v!] === undefined) depth[v!] = depth[u!]! + 1;
    }
    expect(depth).toEqual(g.bfs);
    if (g.dijkstra) expect(pick(facts("graph_algorithms", { ...given, algorithm: "dijkstra" }))).toEqual(others(g.dijkstra));
    const bf = facts("graph_algorithms", { ...given, algorithm: "bellman_ford" });
    if (g.bellman_ford === "negative cycle") expect(bf).toMatch(/negative cycle/);
    else expect(pick(bf)).toEqual(others(g.bellman_ford));
    for (const algorithm of ["prim", "kruskal"]) {
      expect(facts("graph_algorithms", { ...given, algorithm })).toMatch(new RegExp(`weight ${g.mst}\\b`));
    }
  });

  test("floating_point's stored values agree with gmpy2 in every format and rounding", () => {
    const wrong: string[] = [];
    for (const c of oracles.floats) {
      const enc = floatEncoding(c.x, Number(c.x), c.format, c.rounding);
      const stored = enc.kind === "infinity" ? (enc.sign ? "-infinity" : "infinity") : enc.exact;
      if (stored !== c.stored && !(Number(stored) === 0 && Number(c.stored) === 0)) wrong.push(`${c.x} ${c.format} ${c.rounding}: ${stored} ≠ ${c.stored}`);
    }
    expect(wrong).toEqual([]);
    expect(oracles.floats.length).toBeGreaterThan(300);
  });

  test("knn vote shares agree with scikit-learn on the figure's own points", () => {
    for (const [k, c] of knnInput.entries()) {
      const v = normaliseScenarioParams(get("knn_classifier"), c.options);
      const train = knnPoints(v.data as "moons", v.n as number, v.noise as number, seededRandom(v.seed as number));
      expect(train).toEqual(c.train);
      const shares = knnShares(train, c.queries, c.metric as "euclidean", KNN_KS);
      KNN_KS.forEach((kk, i) => {
        const expected = oracles.knn[k]!.shares[String(kk) as "1"]!;
        expected.forEach((share, q) => expect(shares[i]![q], `${c.name} k=${kk} query ${q}`).toBeCloseTo(share, 12));
      });
    }
  });
});

describe("bad lists and texts", () => {
  const TEXTS = ["", " ", "x", "-1", "1e308", "-1e308", "1,,2", '"', "\\", "A-B:1e999", ";;;", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "A>B:-5, B>A:-5", "q0 eps q0", "?9", "a".repeat(300)];
  test.each(CS_SCENARIOS.filter((s) => s.params.some((p) => p.type === "list")).map((s) => [s.id, s] as const))(
    "%s answers every odd list with a figure or its own message",
    (_, s) => {
      for (const p of s.params.filter((q) => q.type === "list")) {
        for (const given of TEXTS) {
          let source: string;
          try {
            source = s.build(normaliseScenarioParams(s, { [p.name]: given }));
          } catch (err) {
            const message = (err as Error).message;
            expect(message, `${p.name}=${JSON.stringify(given)}`).not.toMatch(/undefined|NaN|is not a function|Cannot read|Maximum call stack/);
            expect(message.length).toBeGreaterThan(0);
            continue;
          }
          expect(problems(source), `${p.name}=${JSON.stringify(given)}`).toEqual([]);
        }
      }
    },
  );
});

describe("random options", () => {
  test("every computer-science scenario builds from random valid options, or names what is wrong", () => {
    const arbitrary = (s: Scenario) =>
      fc.record(
        Object.fromEntries(
          s.params
            .filter((p) => p.type !== "list" && p.type !== "expr")
            .map((p) => [
              p.name,
              p.type === "choice"
                ? fc.constantFrom(...p.choices!)
                : p.type === "integer"
                  ? // Long trainings are left to the harness's corner sweep: the suite stays quick.
                    fc.integer({ min: Math.max(p.min ?? -50, -1000), max: Math.min(p.max ?? 200, p.name === "epochs" ? 300 : 1000) })
                  : fc.double({ min: p.min ?? -50, max: p.max ?? 50, noNaN: true }),
            ]),
        ),
      );
    for (const s of CS_SCENARIOS) {
      fc.assert(
        fc.property(arbitrary(s), (given) => {
          let source: string;
          try {
            source = s.build(normaliseScenarioParams(s, given));
          } catch (err) {
            // A refusal is the scenario's or a producer's own message, never a crash of the code.
            expect(err).toBeInstanceOf(Error);
            expect((err as Error).message).not.toMatch(/undefined|NaN|is not a function|Cannot read/);
            return;
          }
          expect(problems(source), `${s.id} ${JSON.stringify(given)}`).toEqual([]);
        }),
        { numRuns: 3, seed: 26 },
      );
    }
  });
});
