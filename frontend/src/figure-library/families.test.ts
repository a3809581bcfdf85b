import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { compileFigure, parseFigure, startValues, type Shape } from "../figure-language";
import { FigureLibrary, LIBRARY_ORDER, figureFromFence, missingScenarios, normaliseScenarioParams, scenarioById, sliderGroupOf } from ".";
import type { Scenario, ScenarioParam } from ".";
import oracles from "./fixtures/algebra-oracles.json";
import { DIFFERENTIAL_GEOMETRY_SCENARIOS } from "./scenarios/differential-geometry";
import { GEOMETRY_SCENARIOS, pathNumber } from "./scenarios/geometry";
import { KNOT_CACHE_LIMIT, knotCacheSize } from "./scenarios/knots";
import { NUMBER_THEORY_SCENARIOS } from "./scenarios/number-theory";
import { PROBABILITY_SCENARIOS } from "./scenarios/probability";
import { TOPOLOGY_SCENARIOS } from "./scenarios/topology";

const OURS: readonly Scenario[] = [
  ...GEOMETRY_SCENARIOS,
  ...PROBABILITY_SCENARIOS,
  ...NUMBER_THEORY_SCENARIOS,
  ...DIFFERENTIAL_GEOMETRY_SCENARIOS,
  ...TOPOLOGY_SCENARIOS,
];

const valuesOf = (id: string, given: Record<string, unknown> = {}) => normaliseScenarioParams(scenarioById(id)!, given);
const build = (id: string, given: Record<string, unknown> = {}) => scenarioById(id)!.build(valuesOf(id, given));
const facts = (id: string, given: Record<string, unknown> = {}) => scenarioById(id)!.facts!(valuesOf(id, given));

/** The fence's figure run at its start: its problems and shapes. */
function run(id: string, given: Record<string, string> = {}, body = "") {
  const made = figureFromFence(body, { scenario: id, ...given });
  if ("error" in made) throw new Error(made.error);
  const parsed = parseFigure(made.source);
  const frame = compileFigure(parsed.ir).run(startValues(parsed.ir));
  return { errors: [...parsed.errors, ...frame.errors], shapes: frame.shapes };
}

const texts = (shapes: readonly Shape[]) => shapes.filter((s) => s.kind === "text").map((s) => (s as { text: string }).text);

/** Two values of a plane figure at its start, read through a label placed at (a, b) by a line of the fence. */
function read(id: string, given: Record<string, string>, a: string, b = "0"): [number, number] {
  const { errors, shapes } = run(id, given, `label(point(${a}, ${b}), "read")`);
  expect(errors).toEqual([]);
  const label = shapes.filter((s) => s.kind === "text").at(-1) as unknown as { at: { x: number; y: number } };
  return [label.at.x, label.at.y];
}

describe("messages for options that cannot be drawn", () => {
  test.each([
    ["growing_bars", { values: "3 -1 2" }, "values must not be negative"],
    ["growing_bars", { values: "3 one 2" }, 'values must be numbers, as in "3 1 4 1 5 9 2 6"'],
    ["growing_bars", { values: Array.from({ length: 17 }, () => "1").join(" ") }, "values takes at most 16 numbers"],
    ["bayes_update", { data: "1 0 2" }, "data must be at most 400 flips, each 0 or 1"],
    ["bayes_update", { data: Array.from({ length: 401 }, () => "1").join(" ") }, "data must be at most 400 flips, each 0 or 1"],
    ["dihedral_symmetry", { word: "r q s" }, '"q" is not r, r^k, s or t'],
    ["dihedral_symmetry", { word: " , " }, "the word needs at least one letter: r, r^k, s or t"],
    ["dihedral_symmetry", { word: "r r r r r r r r r r r r r" }, "the word has at most 12 letters"],
    ["cayley_graph", { word: "a d" }, "the word is made of a, b, c (one for each generator), each perhaps followed by ^-1"],
    ["cayley_graph", { word: "a^2" }, "the word is made of a, b, c (one for each generator), each perhaps followed by ^-1"],
    ["polynomial_shapes", { lead: "0" }, "the leading coefficient must not be 0"],
    ["polynomial_shapes", { kind: "coefficients", coefficients: "0 1 2" }, "the leading coefficient must not be 0"],
    ["polynomial_shapes", { kind: "quadratic", a: "0" }, "a must not be 0 for a quadratic"],
    ["polynomial_shapes", { roots: "1 2 3 4 5 6 7 8 9 10 11" }, "roots takes at most 10 numbers"],
    ["polynomial_shapes", { kind: "coefficients", coefficients: "1 2 3 4 5 6 7 8 9 10 11 12" }, "coefficients takes at most 11 numbers"],
    ["markov_chain", { chain: "custom", matrix: "1 0; 0 0" }, "row 2 of the matrix is all zeros: a state must go somewhere"],
    ["markov_chain", { chain: "custom", matrix: "0.5 0.5; -1 2" }, "row 2 of the matrix has a negative entry"],
    ["markov_chain", { chain: "custom", matrix: "1 0 0; 0 1" }, 'matrix must be square, 1 to 8 rows of as many numbers, rows separated by ";", as in "0.9 0.1; 0.5 0.5"'],
    ["distributions", { param2: "0" }, "σ must be above 0"],
    ["distributions", { dist: "binomial", param2: "1.5" }, "p must be between 0 and 1"],
    ["distributions", { dist: "geometric", param1: "-0.2" }, "p must be between 0 and 1 (and above 0)"],
    ["distributions", { dist: "beta", param1: "-1" }, "α must be above 0"],
    ["distributions", { param1: "mu" }, "param1 must be a number"],
    ["covering_space", { loop: "custom", x: "cos(tau s) - 1", y: "sin(tau s)" }, "the path passes through the origin, where it has no direction on the circle"],
    ["covering_space", { loop: "custom", x: "1 / (s - 0.5)", y: "1" }, "the path must give numbers x(s), y(s) for s from 0 to 1"],
    ["parallel_transport_sphere", { loop: "custom", lon: "300 s", lat: "30" }, "the loop must end where it starts: lon(1), lat(1) as at s = 0"],
    ["parallel_transport_sphere", { loop: "custom", lon: "360 s", lat: "ln(s - 0.5)" }, "the loop must give numbers lon(s), lat(s) for s from 0 to 1"],
    ["elliptic_curve", { field: "finite", a: "-3", b: "2" }, "the curve is singular"],
    ["elliptic_curve", { field: "finite", a: "2", b: "2", p: "5" }, "the curve is singular"],
    ["frenet_frame", { a: "2", b: "1" }, "b must be greater than a"],
    ["triangle_centers", { show: "centroid, incentre" }, 'show takes words from circumcircle, incircle, centroid, orthocenter, euler, as in "circumcircle, centroid"; "incentre" is not one'],
  ])("%s with %j: %s", (id, given, message) => {
    expect(() => build(id, given)).toThrow(message);
    expect(figureFromFence("", { scenario: id, ...given })).toEqual({ error: message });
  });

  test("a number with more divisors than can be drawn is refused by name", () => {
    const s = scenarioById("divisor_lattice")!;
    expect(() => s.build({ ...valuesOf("divisor_lattice"), n: 15120 })).toThrow("15120 has 80 divisors; at most 72 can be drawn");
  });
});

/** A valid value of one option, drawn at random. */
function arbitraryValue(p: ScenarioParam): fc.Arbitrary<string | number> {
  if (p.type === "choice") return fc.constantFrom(...(p.choices ?? []));
  if (p.type === "integer") return fc.integer({ min: p.min ?? -5, max: p.max ?? 5 });
  if (p.type === "number") {
    const lo = p.min ?? -3;
    const hi = p.max ?? 3;
    return fc.double({ min: lo, max: hi, noNaN: true });
  }
  return fc.constant(p.default);
}

/** Messages a valid choice of options may still meet: a curve singular mod p, a leading coefficient of 0. */
const REACHABLE = new Set(["the curve is singular", "the leading coefficient must not be 0", "a must not be 0 for a quadratic"]);

describe("random valid options", () => {
  test.each(OURS.map((s) => [s.id, s] as const))("%s builds, parses and runs at its start", (_, s) => {
    const record = fc.record(Object.fromEntries(s.params.map((p) => [p.name, arbitraryValue(p)])));
    fc.assert(
      fc.property(record, (given) => {
        let source: string;
        try {
          source = s.build(normaliseScenarioParams(s, given));
        } catch (err) {
          expect(REACHABLE, String(err)).toContain((err as Error).message);
          return;
        }
        const parsed = parseFigure(source);
        expect(parsed.errors).toEqual([]);
        expect(compileFigure(parsed.ir).run(startValues(parsed.ir)).errors).toEqual([]);
      }),
      { numRuns: 3, seed: 4242 },
    );
  });
});

describe("slider groups", () => {
  test.each([
    [{ group: "g" }, "g"],
    [{ scenario: "riemann_sum", group: "g" }, "g"],
    [{ scenario: "cayley_graph", group: "S3" }, undefined],
    [{ scenario: "nope", group: "g" }, "g"],
    [{ group: " " }, undefined],
    [{}, undefined],
  ])("%j joins %j", (attributes, group) => {
    expect(sliderGroupOf(attributes as Record<string, string>)).toBe(group);
  });

  test("the cayley_graph fence reads group as its own option", () => {
    const { errors, shapes } = run("cayley_graph", { group: "S3" });
    expect(errors).toEqual([]);
    expect(texts(shapes).some((t) => t.includes("$S_3$: order 6"))).toBe(true);
  });
});

describe("faults mended", () => {
  test("a start past the chain's states is the last state", () => {
    expect(facts("markov_chain", { chain: "weather", start: "7" })).toContain("the class reached from state 1");
    expect(build("markov_chain", { chain: "weather", start: "7" })).toContain("PI = [[0, 1], ");
  });

  test("a singular real curve says so and draws no sum", () => {
    const singular = run("elliptic_curve", { a: "-3", b: "2" });
    expect(singular.errors).toEqual([]);
    expect(texts(singular.shapes)).toContain("the curve is singular: $4a^3 + 27b^2 = 0$");
    const smooth = run("elliptic_curve", {});
    expect(texts(smooth.shapes).some((t) => t.startsWith("the curve is singular"))).toBe(false);
  });

  test("the indexes of P and Q wrap round the points of the curve", () => {
    const count = oracles.curves[0]!.count;
    const wrapped = build("elliptic_curve", { field: "finite", P: String(3 + count), Q: String(8 + 2 * count) });
    expect(wrapped).toBe(build("elliptic_curve", { field: "finite", P: "3", Q: "8" }));
  });

  test.each([
    ["20", "ulam(21,"],
    ["151", "ulam(151,"],
    ["400", "ulam(401,"],
  ])("an Ulam square of side %s is drawn with %s", (size, made) => {
    expect(build("prime_spirals", { size })).toContain(made);
  });

  test("the knot diagrams kept are bounded, the oldest dropped", () => {
    for (let p = 1; p <= 7; p++) for (let q = 1; q <= 7; q++) build("knot_diagrams", { knot: "torus", p: String(p), q: String(q) });
    for (let n = 1; n <= 8; n++) build("knot_diagrams", { knot: "twist", n: String(n) });
    expect(knotCacheSize()).toBe(KNOT_CACHE_LIMIT);
  });
});

describe("knots against their tables", () => {
  const caption = (given: Record<string, string>) => build("knot_diagrams", given).split("\n").find((l) => l.includes("determinant"));
  const cases: [Record<string, string>, number][] = [
    ...Object.entries(oracles.knots.torus).map(([pq, d]) => [{ knot: "torus", p: pq.split(",")[0]!, q: pq.split(",")[1]! }, d] as [Record<string, string>, number]),
    ...Object.entries(oracles.knots.twist).map(([n, d]) => [{ knot: "twist", n }, d] as [Record<string, string>, number]),
    ...Object.entries(oracles.knots.two_bridge).map(([fraction, d]) => [{ knot: "two_bridge", fraction }, d] as [Record<string, string>, number]),
    [{ knot: "trefoil" }, 3],
    [{ knot: "figure_eight" }, 5],
    [{ knot: "unknot" }, 1],
    [{ knot: "unknot_kink" }, 1],
  ];
  test.each(cases)("%j has determinant %d, tricolourable exactly when 3 divides it", (given, determinant) => {
    const line = caption(given)!;
    expect(line).toContain(`determinant ${determinant}, ${determinant % 3 === 0 ? "tricolourable" : "not tricolourable"}`);
  });

  test("torus (2, 4) is a link of two components, with no diagram", () => {
    const text = build("knot_diagrams", { knot: "torus", p: "2", q: "4" });
    expect(text).toContain("a link of 2 components, not a knot");
    expect(text).not.toContain("determinant");
    expect(facts("knot_diagrams", { knot: "torus", p: "2", q: "4" })).toContain("a link of 2 components, whose colouring facts are not given");
  });

  test("(2, 3) is named 3₁ and its facts give determinant 3 and tricolourable", () => {
    const f = facts("knot_diagrams", { knot: "torus", p: "2", q: "3" });
    expect(f).toContain("torus knot 3_1");
    expect(f).toContain("Determinant 3 ");
    expect(f).toContain("tricolourable.");
  });

  test.each([
    ["8 8", "[8] = 8/1"],
    ["0 x", "[3, 1, 2] = 11/3"],
    ["", "[3, 1, 2] = 11/3"],
    ["2 -3 3", "[2, -3, 3] = 13/8"],
  ])("the fraction %j is read as %s", (fraction, name) => {
    expect(build("knot_diagrams", { knot: "two_bridge", fraction })).toContain(name);
  });
});

describe("number theory and algebra against PARI/GP, NetworkX and SymPy", () => {
  test.each(oracles.curves)("y² = x³ + $a x + $b over 𝔽_$p: point count and orders of points", ({ a, b, p, count, orders }) => {
    const given = { field: "finite", a: String(a), b: String(b), p: String(p) };
    expect(build("elliptic_curve", given)).toContain(`${count} points`);
    for (const i of [0, 1, Math.floor(orders.length / 2), orders.length - 1]) {
      expect(build("elliptic_curve", { ...given, operation: "multiples", P: String(i) })).toContain(`has order ${orders[i]}:`);
    }
  });

  test("continued fractions and gcds of Euclid's rectangles", () => {
    expect(facts("euclid_rectangles")).toBe(`Quotients (continued fraction): [${oracles.numberTheory.contfrac_47_17.join(", ")}]. gcd = 1.`);
    expect(facts("euclid_rectangles", { rectangle: "gcd_six" })).toBe(
      `Quotients (continued fraction): [${oracles.numberTheory.contfrac_78_30.join(", ")}]. gcd = ${oracles.numberTheory.gcd_78_30}.`,
    );
  });

  test("divisor counts and prime counts", () => {
    expect(build("divisor_lattice", { n: "10080" })).toContain(`10080 has ${oracles.numberTheory.numdiv_10080} divisors`);
    expect(build("divisor_lattice", { n: "60" })).toContain(`60 has ${oracles.numberTheory.numdiv_60} divisors`);
    expect(build("prime_spirals", { spiral: "sacks", N: "5000" })).toContain(`$\\pi(5000) = ${oracles.numberTheory.primepi_5000}$`);
    expect(build("prime_spirals", { spiral: "sacks", N: "20000" })).toContain(`$\\pi(20000) = ${oracles.numberTheory.primepi_20000}$`);
  });

  test("the gcd and lcm of two divisors multiply to their product", () => {
    const [g, l] = read("divisor_lattice", { n: "360", a: "24", b: "45" }, "g", "l");
    expect([g, l]).toEqual([3, 360]);
  });

  test.each([
    ["petersen", { family: "petersen" }],
    ["complete_6", { family: "complete", n: "6" }],
    ["cycle_7", { family: "cycle", n: "7" }],
    ["wheel_5", { family: "wheel", n: "5" }],
    ["complete_bipartite_3_4", { family: "complete_bipartite", m: "3", n: "4" }],
    ["hypercube_3", { family: "hypercube", n: "3" }],
    ["grid_3_4", { family: "grid", m: "3", n: "4" }],
  ] as const)("%s: degrees, chromatic number and Euler trail", (name, given) => {
    const oracle = oracles.graphs[name];
    const f = facts("graph_families", given);
    expect(f).toContain(`Degree sequence: ${oracle.degrees.join(", ")}.`);
    if (oracle.chromatic !== null) expect(f).toContain(`Chromatic number: ${oracle.chromatic} `);
    expect(f).toContain(oracle.euler === "none" ? "Euler trail: none." : `Euler ${oracle.euler}:`);
  });

  test.each([
    ["S3", {}, oracles.groups.S3],
    ["A4", {}, oracles.groups.A4],
    ["S4", {}, oracles.groups.S4],
    ["klein", {}, oracles.groups.klein],
    ["quaternion", {}, oracles.groups.quaternion],
    ...Object.entries(oracles.groups.dihedral).map(([n, order]) => ["dihedral", { n }, order] as const),
  ] as [string, Record<string, string>, number][])("the group %s %j has order %d", (group, given, order) => {
    expect(build("cayley_graph", { group, ...given })).toContain(`: order ${order};`);
  });

  test("polynomial roots by Aberth's iteration, grouped by multiplicity", () => {
    expect(facts("polynomial_shapes")).toContain("Real roots: -2, 1 (multiplicity 2), 3; complex roots: none.");
    expect(facts("polynomial_shapes", { kind: "coefficients", coefficients: "1 0 1" })).toContain("complex roots: 0 ± 1i.");
    expect(facts("polynomial_shapes", { kind: "chebyshev", n: "3" })).toContain("Discriminant: 432.");
  });
});

describe("probability and statistics against mpmath", () => {
  test.each([
    ["normal_1sd", {}],
    ["normal_mu1_sigma2_0_3", { param1: "1", param2: "2", from: "0", to: "3" }],
    ["exponential_1_0.5_2", { dist: "exponential", param1: "1", from: "0.5", to: "2" }],
    ["gamma_2_1.5_1_4", { dist: "gamma", from: "1", to: "4" }],
    ["gamma_0.5_1_0_1", { dist: "gamma", param1: "0.5", param2: "1", from: "0", to: "1" }],
    ["beta_2_5_0.1_0.4", { dist: "beta", from: "0.1", to: "0.4" }],
    ["beta_0.5_0.5_0_0.2", { dist: "beta", param1: "0.5", param2: "0.5", from: "0", to: "0.2" }],
    ["student_t_5_-1_1", { dist: "student_t", from: "-1", to: "1" }],
    ["chi_squared_4_1_5", { dist: "chi_squared", from: "1", to: "5" }],
    ["binomial_10_0.4_3_5", { dist: "binomial", from: "3", to: "5" }],
    ["poisson_3_2_4", { dist: "poisson", from: "2", to: "4" }],
    ["uniform_0_1_0.2_0.5", { dist: "uniform", from: "0.2", to: "0.5" }],
  ] as const)("P(a ≤ X ≤ b) for %s", (name, given) => {
    const [P] = read("distributions", given, "P");
    expect(P).toBeCloseTo(oracles.intervals[name], 5);
  });

  test.each(Object.entries(oracles.tQuantiles).flatMap(([nu, byLevel]) => Object.entries(byLevel).map(([level, q]) => [Number(nu), Number(level), q] as const)))(
    "the t quantile with %d degrees of freedom at level %d",
    (nu, level, q) => {
      const [found] = read("confidence_intervals", { method: "t", n: String(nu + 1), level: String(level) }, "q");
      expect(Math.abs(found - q) / q).toBeLessThan(1e-5);
    },
  );

  test.each([
    ["wald", "0.9"],
    ["wald", "0.95"],
    ["wilson", "0.9"],
    ["wilson", "0.95"],
  ] as const)("%s intervals for a proportion at level %s", (method, level) => {
    const byCount = oracles.proportions[level][method] as Record<string, number[]>;
    for (let j = 0; j < 5; j++) {
      const given = { population: "bernoulli", proportion: method, n: "40", level };
      const [mean] = read("confidence_intervals", given, `M[${j}]`);
      const [lo, hi] = read("confidence_intervals", given, `LO[${j}]`, `HI[${j}]`);
      const [expectedLo, expectedHi] = byCount[String(Math.round(mean * 40))]!;
      expect(lo).toBeCloseTo(expectedLo!, 6);
      expect(hi).toBeCloseTo(expectedHi!, 6);
    }
  });

  test.each(oracles.power)("z-test power and the n for 80 % power: $test, d = $d, n = $n, α = $alpha", ({ test: alternative, d, n, alpha, power, n80 }) => {
    const [found, need] = read("hypothesis_test", { test: alternative, d: String(d), n: String(n), alpha: String(alpha) }, "power", "need");
    expect(found).toBeCloseTo(power, 6);
    expect(need).toBe(n80);
  });

  test("the weather chain settles to (5/6, 1/6)", () => {
    expect(facts("markov_chain", { chain: "weather" })).toContain("Limit from the start: (0.8333, 0.1667).");
  });
});

describe("parallel transport", () => {
  const degrees = (f: string, label: RegExp) => Number(label.exec(f)![1]);
  test.each([
    [{ loop: "latitude" }],
    [{ loop: "latitude", angle: "70", start_angle: "20" }],
    [{ loop: "octant" }],
    [{ loop: "lune_triangle", angle: "50" }],
    [{ loop: "small_circle", angle: "20" }],
    [{ loop: "custom" }],
  ])("%j: the holonomy is the enclosed area mod 2π", (given) => {
    const f = facts("parallel_transport_sphere", given);
    const holonomy = degrees(f, /by transport\): (-?[\d.]+)°/);
    const area = (degrees(f, /left of the loop: (-?[\d.]+)/) * 180) / Math.PI;
    const gap = (((holonomy - area) % 360) + 540) % 360 - 180;
    expect(Math.abs(gap)).toBeLessThan(0.05);
  });

  test("round a latitude the area is the cap's, 2π(1 − sin φ)", () => {
    const f = facts("parallel_transport_sphere", { angle: "35" });
    expect(Number(/left of the loop: ([\d.]+)/.exec(f)![1])).toBeCloseTo(2 * Math.PI * (1 - Math.sin((35 * Math.PI) / 180)), 4);
  });
});

describe("geometry", () => {
  /** The angle at a of the hyperbolic triangle abc: a moved to 0 by a Möbius map, where geodesics through it are straight. */
  function discAngle(a: [number, number], b: [number, number], c: [number, number]): number {
    const move = ([x, y]: [number, number]): [number, number] => {
      // (z − a) / (1 − conj(a) z)
      const [nx, ny] = [x - a[0], y - a[1]];
      const [dx, dy] = [1 - (a[0] * x + a[1] * y), -(a[0] * y - a[1] * x)];
      const d = dx * dx + dy * dy;
      return [(nx * dx + ny * dy) / d, (ny * dx - nx * dy) / d];
    };
    const [p, q] = [move(b), move(c)];
    return Math.acos((p[0] * q[0] + p[1] * q[1]) / (Math.hypot(...p) * Math.hypot(...q)));
  }

  test("the disc triangle's angles are those at its corners moved to the centre, and fall short of π", () => {
    const [A, B, C]: [number, number][] = [[-0.45, -0.3], [0.5, -0.2], [0.05, 0.55]];
    const [al, be] = read("hyperbolic_plane", {}, "al", "be");
    const [ga, area] = read("hyperbolic_plane", {}, "ga", "pi - al - be - ga");
    expect(al).toBeCloseTo(discAngle(A, B, C), 6);
    expect(be).toBeCloseTo(discAngle(B, C, A), 6);
    expect(ga).toBeCloseTo(discAngle(C, A, B), 6);
    expect(area).toBeGreaterThan(0);
  });

  test.each(["octant", "small", "wide", "near_hemisphere", "thin"])("the %s spherical triangle's excess is its area", (triangle) => {
    const { errors, shapes } = run("spherical_triangle", { triangle });
    expect(errors).toEqual([]);
    const numbers = texts(shapes)
      .filter((t) => t.includes("= "))
      .map((t) => Number(/= (-?[\d.]+)\$/.exec(t)![1]));
    expect(numbers).toHaveLength(2);
    expect(numbers[0]).toBeCloseTo(numbers[1]!, 3);
    if (triangle === "octant") expect(numbers[0]).toBeCloseTo(Math.PI / 2, 3);
  });

  test("a tiling's path numbers read as the value rounded to 5 significant digits", () => {
    const rounded = (x: number) => (Math.abs(x) < 1e-9 ? "0" : String(Number(x.toPrecision(5))));
    // Ties and their neighbours, powers of ten and their neighbours, the ends of the written-out range.
    const edges = [
      0, -0, 5e-10, 1.5e-9, 1e-4, 9.99995e-5, 1e-4 * (1 - 1e-16), 1, 10, 999.995, 1000, 9999.95, 9999.96, 1e4, 123456.7,
      1.00005, 1.000049999999, 0.123455, 0.0012345, 0.0001, 0.00010000000000000002, 2.5e-3, 99999.5, NaN, Infinity,
    ];
    for (const x of edges) for (const v of [x, -x, x * (1 + Number.EPSILON), x * (1 - Number.EPSILON)]) expect(pathNumber(v), String(v)).toBe(rounded(v));
    for (let m = 10000; m < 100000; m += 37) for (const k of [1, 3, 5, 8]) expect(pathNumber((m + 0.5) / 10 ** k)).toBe(rounded((m + 0.5) / 10 ** k));
    fc.assert(fc.property(fc.double({ min: -2e4, max: 2e4, noNaN: true }), (x) => pathNumber(x) === rounded(x)), { numRuns: 20000 });
  });

  test("the truncated cube has 24 corners, 36 edges and 14 faces; the rectified one 12, 24 and 14", () => {
    expect(texts(run("platonic_solids", { cut: "0.3" }).shapes).join(" ")).toContain("$V = 24$, $E = 36$, $F = 14$");
    expect(texts(run("platonic_solids", { cut: "0.5" }).shapes).join(" ")).toContain("$V = 12$, $E = 24$, $F = 14$");
    expect(texts(run("platonic_solids", { solid: "icosahedron", show: "solid" }).shapes).join(" ")).toContain("$V - E + F = 12 - 30 + 20 = 2$");
  });
});

test("every id of the library's order has its record", () => {
  expect(missingScenarios()).toEqual([]);
  expect(FigureLibrary.map((s) => s.id)).toEqual([...LIBRARY_ORDER]);
});

describe("the reference page's examples", () => {
  test.each(["growing_bars", "sierpinski"])("%s draws at its defaults", (id) => {
    const { errors, shapes } = run(id);
    expect(errors).toEqual([]);
    expect(shapes.length).toBeGreaterThan(0);
  });

  test("the Sierpiński triangle at depth k has 3ᵏ filled triangles", () => {
    for (const depth of [0, 2, 5]) {
      const { shapes } = run("sierpinski", { depth: String(depth) });
      expect(shapes.filter((s) => s.kind === "polyline" && s.closed).length).toBe(3 ** depth);
    }
  });
});

