/**
 * Scenarios of turning and summing: the unit circle, a square wave from
 * rotating circles, sequences with their ε and N, partial sums of series and
 * Fourier series.
 */
import { captions, equalScaleHeight, m7, sampledRange, viewLine, type Range, type ViewFrame } from "../build-kit";
import { numericFunction } from "../numeric";
import { ScenarioError, choice, expr, integer, num, number, preset, text, yes, yesNo, type Scenario } from "../scenario";

const unitCircle: Scenario = {
  id: "unit_circle",
  title: "The unit circle: sine and cosine",
  topic: "trigonometry",
  level: "school",
  description:
    "A point turning on the unit circle, one turn every few seconds, with its projections cos θ and sin θ, the angle marked and its values in captions.",
  params: [number("seconds", 10, "time for one full turn")],
  build(v) {
    // A turn needs some time to be seen; a fence may give none.
    const seconds = Math.min(Math.max(num(v, "seconds"), 1), 600);
    const x: Range = [-1.8, 1.8];
    const y: Range = [-1.35, 1.9];
    const height = equalScaleHeight(x, y);
    const frame: ViewFrame = { x, y, width: 640, height };
    return [
      viewLine(x, y, { size: [640, height], grid: true }),
      `t = param(0, 1) animate ${m7(seconds)}s loop`,
      "th = 2 * pi * t",
      "O = point(0, 0) hidden",
      "circle(O, 1) muted",
      "P = point(cos(th), sin(th)) accent",
      "segment(O, P) thick",
      "segment(O, point(cos(th), 0)) red thick",
      "segment(point(cos(th), 0), P) green thick",
      "anglemark(point(1, 0), O, P) accent",
      ...captions(
        [{ text: "$\\theta = #{th:2}$" }, { text: "$\\cos\\theta = #{cos(th):3}$", colour: "red" }, { text: "$\\sin\\theta = #{sin(th):3}$", colour: "green" }],
        frame,
      ),
    ].join("\n");
  },
};

const epicycles: Scenario = {
  id: "epicycles",
  title: "A square wave from rotating circles",
  topic: "analysis",
  level: "undergraduate",
  description:
    "The first n terms of the square wave's Fourier series, 4/π Σ sin((2k − 1)t)/(2k − 1), as circles riding on circles; the height of the last tip is traced out to the right as time runs.",
  params: [integer("terms", 4, "how many terms of the series at the start", 1, 12)],
  build(v) {
    const x: Range = [-1.8, 9];
    const y: Range = [-1.7, 2.1];
    const height = equalScaleHeight(x, y);
    const frame: ViewFrame = { x, y, width: 640, height, axes: false };
    return [
      viewLine(x, y, { size: [640, height], noaxes: true }),
      `n = slider(${num(v, "terms")}, 1, 12, 1)`,
      "t = param(0, 1) animate 8s loop",
      "th = 2 * pi * t",
      "w(s) = sum([4 / pi / (2 * k + 1) * sin((2 * k + 1) * s) for k in range(0, n)])",
      "tips = cumsum([point(4 / pi / (2 * k + 1) * cos((2 * k + 1) * th), 4 / pi / (2 * k + 1) * sin((2 * k + 1) * th)) for k in range(0, n)])",
      "for k in range(0, n):",
      "  circle(cond(k == 0, point(0, 0), tips[k - 1]), 4 / pi / (2 * k + 1)) muted",
      "  segment(cond(k == 0, point(0, 0), tips[k - 1]), tips[k]) accent",
      "T = tips[n - 1]",
      "segment(T, point(2.2, w(th))) muted dashed",
      "polyline([point(2.2 + j / 40, w(th - j / 40)) for j in range(0, 272)]) secondary thick",
      "segment(point(2.2, -1.3), point(8.9, -1.3)) muted",
      ...captions([{ text: "$n = #{n:0}$ terms of $\\frac{4}{\\pi}\\sum \\frac{\\sin((2k-1)t)}{2k-1}$" }], frame),
    ].join("\n");
  },
};

// Sequences.

const SEQUENCES = {
  compound_interest: { a: "(1 + 1 / n)^n", L: "e" },
  sin_over_n: { a: "sin(n) / n", L: "0" },
  alternating: { a: "(-1)^n / n", L: "0" },
  nth_root: { a: "n^(1 / n)", L: "1" },
  harmonic_minus_log: { a: "HH[n - 1] - ln(n)", L: "GAMMA" },
  divergent: { a: "(-1)^n", L: "0" },
} as const;

const HARMONIC = [
  "HH = cumsum([1 / k for k in range(1, 4002)])",
  "GAMMA = HH[999] - ln(1000) - 1 / 2000 + 1 / 12000000 - 1 / 120000000000000",
];

const sequenceConvergence: Scenario = {
  id: "sequence_convergence",
  title: "Convergence of a sequence: ε and N",
  topic: "analysis",
  level: "undergraduate",
  description:
    "Terms aₙ against n with the band L ± ε and the least N from which every term stays in the band, checked up to n = 4000: terms outside the band in red, those from N on in green.",
  params: [
    preset("preset", SEQUENCES, "compound_interest", "the sequence"),
    expr("a", "n / (n + 1)", "aₙ as an expression in n, for the custom preset"),
    expr("limit", "1", "the claimed limit L, for the custom preset"),
    number("epsilon", 0.05, "ε at the start (a slider)", 0.001, 1),
    integer("terms", 60, "how many terms are drawn", 10, 400),
    choice("axis", ["linear", "log"], "linear", "n on a linear or a logarithmic axis"),
  ],
  build(v) {
    const name = text(v, "preset");
    const chosen = name === "custom" ? { a: text(v, "a"), L: text(v, "limit") } : SEQUENCES[name as keyof typeof SEQUENCES];
    const harmonic = name === "harmonic_minus_log";
    const eps = num(v, "epsilon");
    const terms = num(v, "terms");
    const log = text(v, "axis") === "log";
    // Build-time values size the view; the figure computes its own.
    const H: number[] = [];
    if (harmonic) for (let k = 1, s = 0; k <= 4001; k++) H.push((s += 1 / k));
    const gamma = harmonic ? H[999]! - Math.log(1000) - 1 / 2000 + 1 / 12000000 - 1 / 120000000000000 : 0;
    const L = harmonic ? gamma : numericFunction(chosen.L, [])();
    if (!Number.isFinite(L)) throw new ScenarioError("the limit must be a number");
    const an = harmonic ? (n: number) => H[n - 1]! - Math.log(n) : numericFunction(chosen.a, ["n"]);
    const values: number[] = [L - 1.5 * eps, L + 1.5 * eps];
    for (let n = 1; n <= terms; n++) values.push(an(n));
    const y = sampledRange(values);
    const at = (n: string) => (log ? `log(${n})` : n);
    const x: Range = log ? [-0.1, Math.log10(terms) + 0.1] : [0, terms + 1];
    const frame: ViewFrame = { x, y, width: 640, height: 400 };
    return [
      viewLine(x, y, { grid: true }),
      ...(harmonic ? HARMONIC : []),
      `u(n) = ${chosen.a}`,
      `L = ${harmonic ? "GAMMA" : chosen.L}`,
      `eps = slider(${m7(eps)}, 0.001, 1)`,
      "N = max([cond(abs(u(n) - L) >= eps || u(n) != u(n), n + 1, 1) for n in range(1, 4001)])",
      `rect(${m7(x[0])}, L - eps, ${m7(x[1] - x[0])}, 2 * eps) fill=green opacity=0.12 width=0`,
      `segment(point(${m7(x[0])}, L), point(${m7(x[1])}, L)) green dashed`,
      `for k in range(1, ${terms + 1}):`,
      `  point(${at("k")}, u(k)) red size=2.5 when abs(u(k) - L) >= eps`,
      `  point(${at("k")}, u(k)) green size=2.5 when k >= N && abs(u(k) - L) < eps`,
      `  point(${at("k")}, u(k)) accent size=2.5 when k < N && abs(u(k) - L) < eps`,
      `segment(point(${at("N")}, ${m7(y[0])}), point(${at("N")}, ${m7(y[1])})) green dashed when N <= ${terms}`,
      ...captions(
        [
          { text: "$L = #{L:4}$, $\\varepsilon = #{eps:3}$" },
          [
            { text: "every term from $N = #{N:0}$ on lies in the band (checked to $n = 4000$)", when: "N <= 4000" },
            { text: "no N up to 4000: terms keep leaving the band", when: "N > 4000", colour: "red" },
          ],
        ],
        frame,
      ),
    ].join("\n");
  },
};

// Series.

const SERIES = {
  geometric: { term: "r^n", start: 0, limit: "cond(abs(r) < 1, 1 / (1 - r), 0 / 0)" },
  harmonic: { term: "1 / n", start: 1, limit: "0 / 0" },
  alternating_harmonic: { term: "(-1)^(n + 1) / n", start: 1, limit: "ln(2)" },
  p_series: {
    term: "1 / n^p",
    start: 1,
    limit:
      "cond(p > 1, sum([k^(-p) for k in range(1, 10)]) + 10^(1 - p) / (p - 1) + 10^(-p) / 2 + p * 10^(-p - 1) / 12 - p * (p + 1) * (p + 2) * 10^(-p - 3) / 720, 0 / 0)",
  },
  leibniz: { term: "(-1)^n / (2 * n + 1)", start: 0, limit: "pi / 4" },
  exponential: { term: "x^n / gamma(n + 1)", start: 0, limit: "exp(x)" },
} as const;

const seriesPartialSums: Scenario = {
  id: "series_partial_sums",
  title: "Partial sums of a series",
  topic: "analysis",
  level: "undergraduate",
  description:
    "Partial sums Sₙ as a staircase whose steps are the terms, beside the sum where the series converges: geometric, harmonic, alternating harmonic with its error bound, p-series with ζ(p) by Euler–Maclaurin, Leibniz's π/4, the exponential series, or a term of your own.",
  params: [
    preset("series", SERIES, "p_series", "which series"),
    expr("term", "1 / (n * (n + 1))", "the n-th term, for the custom series"),
    integer("start", 1, "the first n of the custom series", 0, 1),
    expr("limit", "1", "the sum of the custom series (write 0/0 if unknown)"),
    number("r", 0.6, "the ratio r of the geometric series at the start (a slider)", -0.95, 1.2),
    number("p", 2, "the exponent p of the p-series at the start (a slider)", 0.5, 4),
    number("x", 1, "x in the exponential series at the start (a slider)", -3, 3),
    integer("terms", 20, "how many partial sums are drawn", 4, 100),
  ],
  build(v) {
    const name = text(v, "series");
    const chosen =
      name === "custom"
        ? { term: text(v, "term"), start: num(v, "start"), limit: text(v, "limit") }
        : SERIES[name as keyof typeof SERIES];
    const T = num(v, "terms");
    const sliders = { r: num(v, "r"), p: num(v, "p"), x: num(v, "x") };
    const term = numericFunction(chosen.term, ["n"], sliders);
    const sums: number[] = [];
    let s = 0;
    for (let i = 0; i < T; i++) sums.push((s += term(chosen.start + i)));
    const limit = numericFunction(chosen.limit, [], sliders)();
    const y = sampledRange([...sums, 0, ...(Number.isFinite(limit) ? [limit] : [])]);
    const x: Range = [-0.5, T + 1];
    const frame: ViewFrame = { x, y, width: 640, height: 400 };
    const used = (slider: "r" | "p" | "x") => new RegExp(`\\b${slider}\\b`).test(`${chosen.term} ${chosen.limit}`);
    const bounds = { r: [-0.95, 1.2], p: [0.5, 4], x: [-3, 3] } as const;
    return [
      viewLine(x, y, { grid: true }),
      ...(["r", "p", "x"] as const)
        .filter(used)
        .map((k) => `${k} = slider(${m7(sliders[k])}, ${bounds[k][0]}, ${bounds[k][1]})`),
      `a(n) = ${chosen.term}`,
      `S = cumsum([a(${chosen.start} + i) for i in range(0, ${T})])`,
      `L = ${chosen.limit}`,
      `for i in range(0, ${T}):`,
      "  segment(point(i, cond(i == 0, 0, S[max(i - 1, 0)])), point(i, S[i])) secondary",
      "  segment(point(i, S[i]), point(i + 1, S[i])) accent thick",
      `segment(point(0, L), point(${T + 1}, L)) green dashed when L == L`,
      ...captions(
        [
          { text: `$S_{${T}} = #{S[${T - 1}]:6}$` },
          [
            { text: "sum $#{L:6}$, off by $#{abs(L - S[" + (T - 1) + "]):6}$", when: "L == L" },
            { text: "no finite sum is drawn", when: "L != L" },
          ],
        ],
        frame,
      ),
    ].join("\n");
  },
};

// Fourier series.

const WAVES = {
  square: "sign(x)",
  sawtooth: "x",
  triangle: "abs(x)",
  rectified_sine: "abs(sin(x))",
  pulse: "cond(abs(x) < pi / 2, 1, 0)",
  parabola: "x^2",
} as const;

/** a0 and the pairs a_k, b_k of f on (−π, π] by the midpoint rule on 4096 points. */
function fourierCoefficients(f: (x: number) => number, count: number): { a: number[]; b: number[] } {
  const M = 4096;
  const xs = Array.from({ length: M }, (_, j) => -Math.PI + ((j + 0.5) * 2 * Math.PI) / M);
  const fx = xs.map(f);
  if (fx.some((v) => !Number.isFinite(v))) throw new ScenarioError("f must be finite on (−π, π]");
  const a: number[] = [];
  const b: number[] = [];
  for (let k = 0; k <= count; k++) {
    let sa = 0;
    let sb = 0;
    for (let j = 0; j < M; j++) {
      sa += fx[j]! * Math.cos(k * xs[j]!);
      sb += fx[j]! * Math.sin(k * xs[j]!);
    }
    a.push((sa * 2) / M);
    b.push((sb * 2) / M);
  }
  return { a, b };
}

function waveOf(v: Parameters<Scenario["build"]>[0]): string {
  const wave = text(v, "wave");
  return wave === "custom" ? text(v, "f") : WAVES[wave as keyof typeof WAVES];
}

const fourierSeries: Scenario = {
  id: "fourier_series",
  title: "Fourier series and the Gibbs phenomenon",
  topic: "analysis",
  level: "undergraduate",
  description:
    "A 2π-periodic function and its partial sum S_N with the spectrum √(a_k² + b_k²) below; coefficients by the midpoint rule on 4096 points, the RMS error by Parseval, the Gibbs overshoot of about 9 % of a jump; Fejér or Lanczos smoothing.",
  params: [
    preset("wave", WAVES, "square", "the function on (−π, π], repeated with period 2π"),
    expr("f", "x * (pi - abs(x))", "f(x) on (−π, π], for the custom wave"),
    integer("terms", 7, "N, the number of terms at the start (a slider)", 1, 60),
    choice("smoothing", ["none", "fejer", "lanczos"], "none", "factors on the terms: none, Fejér (1 − k/(N+1)) or Lanczos σ (sinc)"),
    choice("spectrum", ["linear", "log", "none"], "linear", "the coefficient spectrum below the graph, on a linear or log scale"),
    yesNo("term", "no", "draw the last term added, a_N cos Nx + b_N sin Nx"),
    yesNo("play", "no", "let the clock add terms one by one instead of the slider"),
    integer("periods", 2, "how many periods are drawn", 1, 4),
  ],
  build(v) {
    const f = waveOf(v);
    const fn = numericFunction(f, ["x"]);
    const { a, b } = fourierCoefficients(fn, 60);
    const periods = num(v, "periods");
    const half = Math.PI * periods;
    const values: number[] = [];
    for (let j = 0; j <= 400; j++) values.push(fn(-Math.PI + (2 * Math.PI * j) / 400));
    const [lo, hi] = sampledRange(values, 0.2);
    const spectrum = text(v, "spectrum");
    const amps = a.map((ak, k) => Math.hypot(ak, b[k]!));
    const ampMax = Math.max(...amps.slice(1), 1e-12);
    // The spectrum sits in a band under the graph.
    const band = spectrum === "none" ? 0 : 0.45 * (hi - lo);
    const y: Range = [lo - band, hi + 0.12 * (hi - lo)];
    const x: Range = [-half, half];
    const frame: ViewFrame = { x, y, width: 640, height: 460 };
    const factor = { none: "1", fejer: "(1 - k / (N + 1))", lanczos: "cond(k == 0, 1, sin(pi * k / (N + 1)) / (pi * k / (N + 1)))" }[
      text(v, "smoothing") as "none" | "fejer" | "lanczos"
    ];
    const play = yes(v, "play");
    const level = (amp: string) =>
      spectrum === "log"
        ? `${m7(lo - band)} + ${m7(band * 0.85)} * max(0, 1 + log(max(${amp}, 1e-300) / ${m7(ampMax)}) / 6)`
        : `${m7(lo - band)} + ${m7(band * 0.85)} * ${amp} / ${m7(ampMax)}`;
    const lines = [
      viewLine(x, y, { size: [640, 460], grid: true }),
      `f(x) = ${f}`,
      `A = [${a.map(m7).join(", ")}]`,
      `B = [${b.map(m7).join(", ")}]`,
      ...(play
        ? ["t = param(0, 1) animate 12s loop", `N = max(1, min(60, floor(1 + t * ${num(v, "terms")})))`]
        : [`N = slider(${num(v, "terms")}, 1, 60, 1)`]),
      "g(x) = f(x - 2 * pi * floor((x + pi) / (2 * pi)))",
      `S(x) = A[0] / 2 + sum([${factor} * (A[k] * cos(k * x) + B[k] * sin(k * x)) for k in range(1, N + 1)])`,
      "graph g muted thick",
      "graph S accent thick",
      ...(yes(v, "term") ? ["c(x) = A[N] * cos(N * x) + B[N] * sin(N * x)", "graph c secondary dashed"] : []),
      ...(spectrum === "none"
        ? []
        : [
            `for k in range(1, 61):`,
            `  segment(point(${m7(-half)} + k * ${m7((2 * half) / 62)}, ${m7(lo - band)}), point(${m7(-half)} + k * ${m7((2 * half) / 62)}, ${level("sqrt(A[k]^2 + B[k]^2)")})) purple thick when k <= N`,
            `  segment(point(${m7(-half)} + k * ${m7((2 * half) / 62)}, ${m7(lo - band)}), point(${m7(-half)} + k * ${m7((2 * half) / 62)}, ${level("sqrt(A[k]^2 + B[k]^2)")})) muted when k > N`,
          ]),
      "E = sqrt(max(0, integral(f(x)^2, -pi, pi) / pi - A[0]^2 / 2 - sum([A[k]^2 + B[k]^2 for k in range(1, N + 1)])) / 2)",
      ...captions([{ text: "$N = #{N:0}$, RMS error $#{E:4}$" }], frame),
    ];
    return lines.join("\n");
  },
  facts(v) {
    const f = waveOf(v);
    const { a, b } = fourierCoefficients(numericFunction(f, ["x"]), 8);
    const d = (x: number) => x.toPrecision(12);
    const pairs = Array.from({ length: 8 }, (_, i) => `a${i + 1} = ${d(a[i + 1]!)}, b${i + 1} = ${d(b[i + 1]!)}`);
    return `Fourier coefficients of f(x) = ${f} on (−π, π] (midpoint rule, 4096 points): a0 = ${d(a[0]!)}; ${pairs.join("; ")}`;
  },
};

export const SERIES_SCENARIOS: readonly Scenario[] = [unitCircle, epicycles, sequenceConvergence, seriesPartialSums, fourierSeries];
