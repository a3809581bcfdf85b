/**
 * Signals, cryptography and computer arithmetic: convolution, the DFT,
 * sampling and aliasing, modular exponentiation in RSA and Diffie–Hellman,
 * floating-point numbers and two's complement.
 */
import { floatEncoding } from "../../figure-language";
import { realFormula } from "../../figure-language";
import { isPrime, modInverse, modPow } from "../../figure-language";
import { c5, decimal, numberList, r3 } from "../build-kit";
import { choice, expr, integer, list, num, number, pace, ScenarioError, seconds, text, yes, yesNo, type Scenario, type ScenarioValues } from "../scenario";
import { csList, paceSeconds, plainNote, produce, producerCall, traceBottom, traceExtent, csRowView } from "./cs-kit";

// --------------------------------------------------------------- convolution

const SHAPES: Readonly<Record<string, string>> = {
  box: "cond(abs(x) <= 1, 1, 0)",
  triangle: "max(1 - abs(x), 0)",
  decay: "cond(x >= 0, exp(-x), 0)",
  gaussian: "exp(-x^2)",
  ramp: "cond(x >= 0 && x <= 1, x, 0)",
  two_boxes: "cond(abs(x + 1.5) <= 0.5 || abs(x - 1.5) <= 0.5, 1, 0)",
};

const convolution: Scenario = {
  id: "convolution",
  title: "Convolution: a flipped kernel sliding along a signal",
  topic: "signal processing",
  level: "undergraduate",
  description:
    "The kernel g flipped and slid along the signal f, their product shaded and its area tracing (f ∗ g)(t) = ∫ f(x) g(t − x) dx below as t moves (a box, a triangle, a decaying exponential, a Gaussian, a ramp, two boxes or your own functions), or the discrete y[n] = Σ x[k] h[n − k] built output by output with each sum written out.",
  params: [
    choice("mode", ["continuous", "discrete"], "continuous", "functions and an integral, or lists and a sum"),
    choice("f", [...Object.keys(SHAPES), "custom"], "box", "continuous: the signal f"),
    expr("f_custom", "cond(abs(x) <= 1, 1 - x^2, 0)", "continuous: your own f(x)"),
    choice("g", [...Object.keys(SHAPES), "custom"], "decay", "continuous: the kernel g"),
    expr("g_custom", "cond(abs(x) <= 0.5, 1, 0)", "continuous: your own g(x)"),
    list("x", "1 2 3 2 1 0 -1", "discrete: the signal x[0], x[1], … (at most 12)"),
    list("h", "1 0.5 0.25", "discrete: the kernel h[0], h[1], … (at most 8)"),
    seconds(10, "mathematics", "how long one slide takes"),
  ],
  build(v) {
    return text(v, "mode") === "discrete" ? discreteConvolution(v) : continuousConvolution(v);
  },
};

function continuousConvolution(v: ScenarioValues): string {
  const ftext = text(v, "f") === "custom" ? text(v, "f_custom") : SHAPES[text(v, "f")]!;
  const gtext = text(v, "g") === "custom" ? text(v, "g_custom") : SHAPES[text(v, "g")]!;
  const ff = realFormula(ftext, ["x"]);
  const gf = realFormula(gtext, ["x"]);
  const safe = (y: number) => (Number.isFinite(y) ? y : 0);
  // (f ∗ g)(t) on [−5, 5] by the midpoint rule with 400 panels over [−6, 6].
  const xs = Array.from({ length: 400 }, (_, k) => -6 + (12 * (k + 0.5)) / 400);
  const fv = xs.map((x) => safe(ff.number([x])));
  const ts = Array.from({ length: 201 }, (_, k) => -5 + (10 * k) / 200);
  const cv = ts.map((t) => (12 / 400) * xs.reduce((acc, x, k) => acc + fv[k]! * safe(gf.number([t - x])), 0));
  const top = Math.max(1.2, ...fv, ...xs.map((x) => safe(gf.number([x]))));
  const ctop = Math.max(1e-9, ...cv.map(Math.abs));
  const scale = (0.9 * top) / ctop;
  const lines = [
    `view x -5..5, y ${r3(-1.25 * top - 0.3)}..${r3(1.45 * top)} size 680x440`,
    `f(x) = ${ftext}`,
    `g(x) = ${gtext}`,
    `t = param(-5, 5) animate ${decimal(num(v, "seconds"))}s loop`,
    "h(x) = f(x) * g(t - x)",
    `CT = ${csList(ts)}`,
    `CV = ${csList(cv.map((c) => -1.15 * top + c * scale))}`,
    // f and g do not move: drawn once as polylines; the shifted kernel and the product follow t.
    `polyline(${ts.map((t) => `point(${c5(t)}, ${c5(safe(ff.number([t])))})`).join(", ")}) accent width=2`,
    `polyline(${ts.map((t) => `point(${c5(t)}, ${c5(safe(gf.number([t])))})`).join(", ")}) secondary dotted`,
    "k(x) = g(t - x)",
    "graph(k, -5, 5) secondary width=2",
    "area(h, -5, 5) fill=purple opacity=0.35",
    `segment(point(-5, ${c5(-1.15 * top)}), point(5, ${c5(-1.15 * top)})) muted`,
    `polyline([point(CT[i], CV[i]) for i in range(0, max(2, min(201, floor((t + 5) * 20) + 1)))]) purple thick`,
    `cnow = sum([f(-6 + 12 * (k + 0.5) / 400) * g(t + 6 - 12 * (k + 0.5) / 400) for k in range(0, 400)]) * 12 / 400`,
    `point(t, ${c5(-1.15 * top)} + cnow * ${c5(scale)}) purple size=5`,
    `text(-4.9, ${c5(1.42 * top)}, "$f$ in blue, the kernel $g(t - x)$ flipped and shifted, $f * g$ below") ink at=below_right`,
    // The caption moves in steps of 0.1 in t, so its text changes a few times a second, not every frame.
    "tq = round(t * 10) / 10",
    "cq = sum([f(-6 + 12 * (k + 0.5) / 400) * g(tq + 6 - 12 * (k + 0.5) / 400) for k in range(0, 400)]) * 12 / 400",
    `text(-4.9, ${c5(1.27 * top)}, "t = #{tq:1}, (f * g)(t) = #{cq:2}") ink at=below_right`,
  ];
  return lines.join("\n");
}

function discreteConvolution(v: ScenarioValues): string {
  const x = numberList("x", text(v, "x"), { max: 12, example: "1 2 3 2 1" });
  const h = numberList("h", text(v, "h"), { max: 8, example: "1 0.5 0.25" });
  const L = x.length + h.length - 1;
  const y = Array.from({ length: L }, (_, n) => x.reduce((acc, xk, k) => acc + (n - k >= 0 && n - k < h.length ? xk * h[n - k]! : 0), 0));
  const big = Math.max(1e-9, ...x.map(Math.abs), ...h.map(Math.abs));
  const ybig = Math.max(1e-9, ...y.map(Math.abs));
  const lines = [
    `view x -${decimal(h.length + 0.5)}..${decimal(L + 0.5)}, y -6.6..3.2 size 680x440 noaxes`,
    `X = ${csList(x.map((a) => a / big))}`,
    `H = ${csList(h.map((a) => a / big))}`,
    `Y = ${csList(y.map((a) => a / ybig))}`,
    `n = param(0, ${L - 1}, 1) animate ${decimal(num(v, "seconds"))}s loop`,
    `segment(point(-${decimal(h.length)}, 1.6), point(${L}, 1.6)) muted`,
    `for k in range(0, ${x.length}):`,
    "  segment(point(k, 1.6), point(k, 1.6 + 1.2 * X[k])) accent width=2",
    "  point(k, 1.6 + 1.2 * X[k]) accent",
    `segment(point(-${decimal(h.length)}, -1.2), point(${L}, -1.2)) muted`,
    `for j in range(0, ${h.length}):`,
    "  segment(point(n - j, -1.2), point(n - j, -1.2 + 1.2 * H[j])) secondary width=2",
    "  point(n - j, -1.2 + 1.2 * H[j]) secondary",
    `segment(point(-${decimal(h.length)}, -5.2), point(${L}, -5.2)) muted`,
    `for m in range(0, n + 1):`,
    "  segment(point(m, -5.2), point(m, -5.2 + 1.6 * Y[m])) purple width=2",
    "  point(m, -5.2 + 1.6 * Y[m]) purple",
    `text(-${decimal(h.length + 0.4)}, 3.1, "$x[k]$ above, $h[n - k]$ flipped and shifted, $y[n] = \\sum_k x[k]\\,h[n - k]$ below") ink at=below_right`,
    `text(-${decimal(h.length + 0.4)}, 2.5, "n = #{n:0}") ink at=below_right`,
  ];
  y.forEach((yn, n) => {
    const terms = x.flatMap((xk, k) => (n - k >= 0 && n - k < h.length ? [`${decimal(xk)} \\cdot ${decimal(h[n - k]!)}`] : []));
    lines.push(`text(-${decimal(h.length + 0.4)}, -2.9, "$y[${n}] = ${terms.join(" + ")} = ${c5(yn)}$") ink at=below_right when n == ${n}`);
  });
  return lines.join("\n");
}

// ---------------------------------------------------------------------- DFT

const SIGNALS = ["two_tones", "square", "chirp", "impulse", "custom"] as const;
const SIGNAL_TEXT: Record<string, string> = {
  two_tones: "cos(2 pi f1 t) + a2 * cos(2 pi f2 t)",
  square: "cond(sin(2 pi f1 t) >= 0, 1, -1)",
  chirp: "sin(2 * pi * (f1 * t + (f2 - f1) * t^2 / 2))",
  impulse: "cond(abs(t * N - round(f1)) < 0.5, 1, 0)",
};
const WINDOWS: Record<string, string> = {
  rectangular: "1",
  hann: "0.5 - 0.5 cos(2 pi k / N)",
  hamming: "0.54 - 0.46 cos(2 pi k / N)",
  blackman: "0.42 - 0.5 cos(2 pi k / N) + 0.08 cos(4 pi k / N)",
};

const dftSpectrum: Scenario = {
  id: "dft_spectrum",
  title: "The DFT of a signal: spectrum, leakage and windows",
  topic: "signal processing",
  level: "undergraduate",
  description:
    "N samples of a signal over one window 0 ≤ t < 1, weighed by a window (rectangular, Hann, Hamming, Blackman), and the magnitudes of its discrete Fourier transform computed live as the frequencies slide, as amplitudes or in decibels: two tones, a square wave, a chirp, an impulse or your own signal; a tone between bins leaks into its neighbours.",
  params: [
    choice("signal", SIGNALS, "two_tones", "the signal over one window, 0 ≤ t < 1"),
    expr("custom", "sin(6 pi t) + 0.5 sin(14 pi t)^3", "custom: the signal in t, for 0 ≤ t < 1"),
    choice("N", ["16", "32", "64", "128"], "64", "the number of samples"),
    number("f1", 5, "the first frequency, in cycles per window (a slider)", 0, 64),
    number("f2", 12.5, "the second frequency (two tones; where the chirp ends)", 0, 64),
    number("a2", 0.5, "two tones: the amplitude of the second", 0, 1),
    choice("window", ["rectangular", "hann", "hamming", "blackman"], "rectangular", "the window the samples are weighed by"),
    choice("scale", ["linear", "db"], "linear", "magnitudes as amplitudes, or in decibels"),
  ],
  build(v) {
    const N = Number(text(v, "N"));
    const signal = text(v, "signal") === "custom" ? text(v, "custom") : SIGNAL_TEXT[text(v, "signal")]!;
    const db = text(v, "scale") === "db";
    const half = N / 2;
    const w = 10 / half;
    return [
      "view x -0.6..10.6, y -6.4..3.6 size 680x560 noaxes",
      `N = ${N}`,
      `f1 = slider(${decimal(num(v, "f1"))}, 0, 64)`,
      `f2 = ${decimal(num(v, "f2"))}`,
      `a2 = ${decimal(num(v, "a2"))}`,
      `sig(t) = ${signal}`,
      `win(k) = ${WINDOWS[text(v, "window")]}`,
      "S = [win(k) * sig(k / N) for k in range(0, N)]",
      `RE = [sum([S[k] * cos(2 pi j k / N) for k in range(0, N)]) for j in range(0, ${half + 1})]`,
      `IM = [sum([S[k] * sin(2 pi j k / N) for k in range(0, N)]) for j in range(0, ${half + 1})]`,
      `MG = [sqrt(RE[j]^2 + IM[j]^2) / N for j in range(0, ${half + 1})]`,
      "top = max(max(MG), 0.000001)",
      // Stems and bars are each one comb-shaped line: two shapes a frame instead of a hundred.
      `segment(point(0, 1.4), point(10, 1.4)) muted`,
      `polyline([point(10 * floor(i / 3) / N, 1.4 + cond(mod(i, 3) == 1, 0.9 * S[floor(i / 3)], 0)) for i in range(0, 3 * N)]) accent`,
      `segment(point(0, -6), point(10, -6)) muted`,
      `H = [${db ? "5.5 * max(0, 1 + 20 * log(max(MG[j], 0.000001) / top) / log(10) / 80)" : "5.5 * MG[j] / top"} for j in range(0, ${half + 1})]`,
      `polyline([point(${c5(w)} * floor(i / 3), -6 + cond(mod(i, 3) == 1, H[floor(i / 3)], 0)) for i in range(0, ${3 * (half + 1)})]) purple opacity=0.7 width=${c5(Math.max(1.5, Math.min(6, (0.4 * 640) / (half + 1))))}`,
      `text(0, 3.5, "${N} samples of the signal, weighed by the ${text(v, "window")} window; f1 on the slider, in cycles per window") ink at=below_right`,
      `text(0, -0.5, "$|X_j| / N$ for $j = 0, \\ldots, ${half}$ ${db ? "in decibels, 80 dB below the peak at the bottom" : "as amplitudes"}") ink at=below_right`,
    ].join("\n");
  },
};

// ------------------------------------------------------------ sampling

const samplingAliasing: Scenario = {
  id: "sampling_aliasing",
  title: "Sampling and aliasing: the Nyquist rate",
  topic: "signal processing",
  level: "undergraduate",
  description:
    "A cosine of f₀ Hz sampled at f_s samples a second: above the Nyquist rate 2f₀ the Whittaker–Shannon sinc interpolation rebuilds it from its samples; below it the samples fit an alias of frequency |f₀ − f_s·round(f₀/f_s)|, drawn in red; the spectrum shows the signal's lines, their copies every f_s and the band |f| < f_s/2 shaded.",
  params: [
    number("f0", 7, "the signal frequency in hertz (a slider)", 0.2, 20),
    number("fs", 8, "the sampling rate in samples a second (a slider)", 1, 40),
    number("phase", 0, "the phase of the cosine", 0, 6.28),
    number("duration", 2, "how many seconds are drawn", 0.5, 4),
    yesNo("reconstruction", "no", "rebuild the signal from its samples by sinc interpolation"),
    yesNo("spectrum", "yes", "the spectrum with its copies and the Nyquist band"),
  ],
  build(v) {
    const T = num(v, "duration");
    const spectrum = yes(v, "spectrum");
    const bottom = spectrum ? -5.2 : -1.6;
    const lines = [
      `view x ${r3(-0.05 * T)}..${r3(1.05 * T)}, y ${bottom}..2.2 size 680x${spectrum ? 520 : 320} noaxes`,
      `f0 = slider(${decimal(num(v, "f0"))}, 0.2, 20)`,
      `fs = slider(${decimal(num(v, "fs"))}, 1, 40)`,
      `ph = ${decimal(num(v, "phase"))}`,
      "sig(x) = cos(2 pi f0 x + ph)",
      "fa = abs(f0 - fs * round(f0 / fs))",
      "sa = cond(f0 - fs * round(f0 / fs) >= 0, 1, -1)",
      "alias(x) = cos(2 pi fa x + sa * ph)",
      `segment(point(0, 0), point(${decimal(T)}, 0)) muted`,
      `graph(sig, 0, ${decimal(T)}) accent width=2`,
      `graph(alias, 0, ${decimal(T)}) red dashed when f0 > fs / 2`,
      `for k in range(0, floor(${decimal(T)} * fs) + 1):`,
      "  segment(point(k / fs, 0), point(k / fs, sig(k / fs))) muted",
      "  point(k / fs, sig(k / fs)) ink size=4",
    ];
    if (yes(v, "reconstruction")) {
      lines.push(
        "sinc(u) = cond(abs(u) < 0.000001, 1, sin(pi u) / (pi u))",
        `rec(x) = sum([sig(k / fs) * sinc(fs * x - k) for k in range(-8, floor(${decimal(T)} * fs) + 9)])`,
        `graph(rec, 0, ${decimal(T)}) green`,
      );
    }
    lines.push(
      `text(${c5(-0.04 * T)}, 2.15, "a cosine of f0 hertz sampled fs times a second (the two sliders)") ink at=below_right`,
      `text(${c5(-0.04 * T)}, 1.7, "fs > 2 f0, above the Nyquist rate: the samples fix the signal") green at=below_right when f0 < fs / 2`,
      `text(${c5(-0.04 * T)}, 1.7, "fs < 2 f0, below the Nyquist rate: the samples also fit the alias in red") red at=below_right when f0 >= fs / 2`,
    );
    if (spectrum) {
      // The spectrum: frequencies from −60 to 60 Hz mapped across the view, lines at ±f₀ + m f_s.
      const sx = (f: string) => `(${decimal(T / 2)} + ${c5(T / 125)} * (${f}))`;
      lines.push(
        `segment(point(${sx("-60")}, -4.6), point(${sx("60")}, -4.6)) muted`,
        `rect(${sx("-fs / 2")}, -4.6, ${c5(T / 125)} * fs, 2) fill=green opacity=0.12 width=0`,
        "for m in range(-6, 7):",
        `  segment(point(${sx("f0 + m * fs")}, -4.6), point(${sx("f0 + m * fs")}, -3)) accent width=2 opacity=(cond(m == 0, 1, 0.35)) when abs(f0 + m * fs) <= 60`,
        `  segment(point(${sx("-f0 + m * fs")}, -4.6), point(${sx("-f0 + m * fs")}, -3)) accent width=2 opacity=(cond(m == 0, 1, 0.35)) when abs(-f0 + m * fs) <= 60`,
        `text(${c5(-0.04 * T)}, -2.3, "spectrum, −60 to 60 Hz: the lines $\\pm f_0$, their copies every $f_s$, and the band $|f| < f_s/2$") muted at=below_right`,
      );
    }
    return lines.join("\n");
  },
};

// ----------------------------------------------------- modular exponentiation

interface Protocol {
  readonly b: number;
  readonly e: number;
  readonly m: number;
  readonly lines: string[];
}

/** The numbers of the chosen protocol and the power to draw. */
export function protocol(v: ScenarioValues): Protocol {
  const use = text(v, "use");
  if (use === "custom") {
    const b = num(v, "base");
    const e = num(v, "exponent");
    const m = num(v, "modulus");
    const r = modPow(BigInt(b), BigInt(e), BigInt(m));
    return { b, e, m, lines: [`${b}^${e} mod ${m} = ${r}.`] };
  }
  if (use === "diffie_hellman") {
    const p = num(v, "dh_p");
    if (p < 2 || p > 99999 || !isPrime(p)) throw new ScenarioError("Diffie–Hellman needs a prime p, at most 99999");
    const g = num(v, "dh_g");
    const a = num(v, "alice");
    const bob = num(v, "bob");
    if (g < 1 || a < 1 || bob < 1 || a > 131071 || bob > 131071) throw new ScenarioError("g and the two secrets are whole numbers from 1");
    const P = BigInt(p);
    const A = modPow(BigInt(g), BigInt(a), P);
    const B = modPow(BigInt(g), BigInt(bob), P);
    const shared = modPow(B, BigInt(a), P);
    return {
      b: Number(B),
      e: a,
      m: p,
      lines: [
        `Public prime p = ${p}, base g = ${g}.`,
        `Alice's secret a = ${a}: she sends A = g^a mod p = ${g}^${a} mod ${p} = ${A}.`,
        `Bob's secret b = ${bob}: he sends B = g^b mod p = ${g}^${bob} mod ${p} = ${B}.`,
        `Shared secret: B^a mod p = ${B}^${a} mod ${p} = ${shared} = A^b mod p = ${modPow(A, BigInt(bob), P)}.`,
      ],
    };
  }
  const p = num(v, "p");
  const q = num(v, "q");
  if (p < 2 || q < 2 || p === q || p > 99999 || q > 99999 || !isPrime(p) || !isPrime(q)) throw new ScenarioError("RSA needs two different primes p and q");
  const n = p * q;
  if (n > 99999) throw new ScenarioError(`n = pq = ${n} is too large to draw here: keep it at most 99999`);
  const phi = (p - 1) * (q - 1);
  const e = num(v, "e");
  const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));
  if (e <= 1 || gcd(((e % phi) + phi) % phi, phi) !== 1) throw new ScenarioError(`e = ${e} must be more than 1 and share no factor with φ(n) = ${phi}`);
  const msg = num(v, "message");
  if (msg < 0 || msg > n - 1) throw new ScenarioError(`the message must be a whole number from 0 to n − 1 = ${n - 1}`);
  const d = Number(modInverse(BigInt(e), BigInt(phi)));
  const c = Number(modPow(BigInt(msg), BigInt(e), BigInt(n)));
  const back = Number(modPow(BigInt(c), BigInt(d), BigInt(n)));
  const lines = [
    `p = ${p}, q = ${q}, n = pq = ${n}, φ(n) = (p − 1)(q − 1) = ${phi}.`,
    `Public key (n, e) = (${n}, ${e}); private exponent d = e⁻¹ mod φ(n) = ${d}.`,
    `Encryption: c = m^e mod n = ${msg}^${e} mod ${n} = ${c}.`,
    `Decryption: c^d mod n = ${c}^${d} mod ${n} = ${back}.`,
  ];
  return use === "rsa_decrypt" ? { b: c, e: d, m: n, lines } : { b: msg, e: e % 131072, m: n, lines };
}

const modularExponentiation: Scenario = {
  id: "modular_exponentiation",
  title: "Modular exponentiation by square-and-multiply (RSA, Diffie–Hellman)",
  topic: "cryptography",
  level: "undergraduate",
  description:
    "bᵉ mod m by square-and-multiply, reading the bits of e from the left, or from the right multiplying in b, b², b⁴, …, in about 2 log₂ e multiplications; set in RSA (n = pq, d = e⁻¹ mod φ(n), encryption and decryption) or Diffie–Hellman with every number of the protocol computed, or for any b, e and m.",
  params: [
    choice("use", ["rsa_encrypt", "rsa_decrypt", "diffie_hellman", "custom"], "rsa_encrypt", "RSA encryption or decryption, the Diffie–Hellman shared secret, or your own numbers"),
    choice("method", ["ltr", "rtl"], "ltr", "read the bits of e from the left or from the right"),
    integer("p", 61, "RSA: the prime p"),
    integer("q", 53, "RSA: the prime q (pq at most 99999)"),
    integer("e", 17, "RSA: the public exponent e, sharing no factor with φ(n)"),
    integer("message", 65, "RSA: the message m, below n"),
    integer("dh_p", 23, "Diffie–Hellman: the public prime p"),
    integer("dh_g", 5, "Diffie–Hellman: the public base g"),
    integer("alice", 6, "Diffie–Hellman: Alice's secret a"),
    integer("bob", 15, "Diffie–Hellman: Bob's secret b"),
    integer("base", 7, "custom: the base b", 0, 99999),
    integer("exponent", 560, "custom: the exponent e", 0, 131071),
    integer("modulus", 561, "custom: the modulus m", 2, 99999),
    pace(0.9),
  ],
  build(v) {
    const { b, e, m, lines } = protocol(v);
    const named = { method: text(v, "method") };
    const ds = produce("modexp", [b, e, m], named);
    const { cells } = traceExtent(ds);
    const bottom = traceBottom(ds) - 0.5 * lines.length - 0.4;
    const view = csRowView([-1.4, Math.max(cells + 1.6, 16)], [bottom, 1.2]);
    const frames = ds.type === "trace" ? ds.frames.length : 1;
    return [
      view.line,
      producerCall("T", "modexp", [b, e, m], named),
      `s = step(T) animate ${paceSeconds(frames, num(v, "pace"))}s`,
      "array(T, s, 0, 0)",
      ...lines.map((l, k) => `text(-1.2, ${c5(traceBottom(ds) + 0.3 - 0.5 * k)}, "${l.replace(/"/g, "'")}") muted at=below_right`),
    ].join("\n");
  },
  facts(v) {
    return protocol(v).lines.join("\n");
  },
};

// -------------------------------------------------------------- floating point

const FORMAT_NAMES: Record<string, string> = {
  half: "IEEE 754 half precision (16 bits)",
  bfloat16: "bfloat16 (16 bits, 8-bit exponent)",
  single: "IEEE 754 single precision (32 bits)",
  double: "IEEE 754 double precision (64 bits)",
};

const KIND_TEXT: Record<string, string> = {
  normal: "a normal number",
  subnormal: "a subnormal number",
  zero: "zero",
  infinity: "an infinity",
  nan: "not a number (NaN)",
};

export function encodingOf(v: ScenarioValues) {
  const xText = text(v, "x").trim();
  const value = realFormula(xText, []).number([]);
  const decimalText = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(xText) ? xText : undefined;
  return floatEncoding(decimalText, value, text(v, "format"), text(v, "rounding"));
}

const floatingPoint: Scenario = {
  id: "floating_point",
  title: "Floating-point numbers: the bits of a number, and its rounding error",
  topic: "computer arithmetic",
  level: "undergraduate",
  description:
    "A number stored as an IEEE 754 half, single or double float or as a bfloat16: its sign, exponent and fraction bits, the exact value stored, the rounding error in units of the last place and relative to x, and the nearest floats on a number line; decimals are read exactly and every rounding mode is computed with whole-number arithmetic.",
  params: [
    expr("x", "0.1", "the number: a decimal like 0.1 (read exactly), or an expression like 1/3, pi, 2^-149, 1/0"),
    choice("format", ["half", "bfloat16", "single", "double"], "single", "the format: 16, 16 (8-bit exponent), 32 or 64 bits"),
    choice("rounding", ["nearest", "zero", "up", "down"], "nearest", "round to nearest (ties to even), toward zero, toward +∞ or toward −∞"),
    yesNo("neighbours", "yes", "the floats nearest x, on a number line"),
  ],
  build(v) {
    const enc = encodingOf(v);
    const bits = [String(enc.sign), ...enc.exponentBits, ...enc.fractionBits];
    const total = bits.length;
    const cell = 64 / Math.max(total, 16);
    const lines = ["view x -1..66, y -9..4.4 size 680x450 noaxes"];
    bits.forEach((bit, i) => {
      const colour = i === 0 ? "red" : i <= enc.exponentBits.length ? "green" : "accent";
      lines.push(`rect(${c5(i * cell)}, 2.1, ${c5(cell)}, ${c5(Math.min(cell, 2))}) ${colour} fill=${colour} opacity=0.15 width=1`);
      lines.push(`label(point(${c5((i + 0.5) * cell)}, ${c5(2.1 + Math.min(cell, 2) / 2)}), "${bit}") size=${total > 32 ? 10 : 14}`);
    });
    const exact = enc.exact.length > 60 ? `${enc.exact.slice(0, 60)}…` : enc.exact;
    lines.push(
      `text(0, 4.3, "${FORMAT_NAMES[enc.format]}: ${KIND_TEXT[enc.kind]}") ink at=below_right`,
      `text(0, 1.5, "sign red, exponent green (biased ${enc.biasedExponent}), fraction blue") muted at=above_right`,
      `text(0, 0.9, "stored: ${exact}") ink at=below_right`,
      `text(0, -0.1, "error: ${Number.isFinite(enc.ulpError) ? enc.ulpError.toPrecision(6) : "none"} ulp, relative ${Number.isFinite(enc.relativeError) ? enc.relativeError.toPrecision(6) : "none"}; one ulp is $2^{${enc.lastPlace}}$") ink at=below_right`,
    );
    if (yes(v, "neighbours") && (enc.kind === "normal" || enc.kind === "subnormal" || enc.kind === "zero")) {
      const below = enc.neighbours.below.slice(0, 4);
      const above = enc.neighbours.above.slice(0, 4);
      const span = Math.max(...below.map(Math.abs), ...above.map(Math.abs), 1e-300);
      const at = (d: number) => 32 + (28 * d) / span;
      lines.push("segment(point(2, -5), point(62, -5)) muted");
      for (const d of [...below.map((b) => -Math.abs(b)), 0, ...above.map(Math.abs)]) {
        lines.push(`segment(point(${c5(at(d))}, -5.5), point(${c5(at(d))}, -4.5)) ${d === 0 ? "accent thick" : "ink"}`);
      }
      const xOffset = Number.isFinite(enc.ulpError) ? enc.ulpError * 2 ** enc.lastPlace : 0;
      if (Number.isFinite(at(xOffset))) lines.push(`point(${c5(at(xOffset))}, -5) red size=6`);
      lines.push('text(2, -6, "the floats nearest the stored value (blue); x in red") muted at=below_right');
    }
    return lines.join("\n");
  },
  facts(v) {
    const enc = encodingOf(v);
    return [
      `${FORMAT_NAMES[enc.format]}.`,
      `Sign ${enc.sign}, exponent ${enc.exponentBits}, fraction ${enc.fractionBits}: ${KIND_TEXT[enc.kind]}.`,
      `Stored exactly: ${enc.exact}.`,
      `Error: ${Number.isFinite(enc.ulpError) ? enc.ulpError : "none"} ulp, ${Number.isFinite(enc.relativeError) ? enc.relativeError : "none"} relative to x.`,
      `One ulp is 2^${enc.lastPlace}.`,
    ].join("\n");
  },
};

// --------------------------------------------------------- two's complement

const twosComplement: Scenario = {
  id: "twos_complement",
  title: "Two's complement: the n-bit wheel and overflow",
  topic: "computer arithmetic",
  level: "school",
  description:
    "The 2ⁿ bit patterns of an n-bit register round a wheel with their signed and unsigned values; adding b walks b steps round it, subtracting adds the two's complement of b; signed overflow crosses the red line between the largest and smallest signed values, a carry out crosses the top; the column sum with its carries and both verdicts are computed.",
  params: [
    integer("bits", 4, "the register width n", 3, 8),
    integer("a", 5, "the first number (a slider; kept within the signed range)", -128, 127),
    integer("b", 4, "the second number (a slider)", -128, 127),
    choice("operation", ["add", "subtract"], "add", "a + b, or a − b as a plus the two's complement of b"),
    yesNo("unsigned", "yes", "the unsigned values too"),
    number("seconds", 6, "how long the walk round the wheel takes", 1, 30),
  ],
  build(v) {
    const n = num(v, "bits");
    const M = 2 ** n;
    const half = M / 2;
    const sub = text(v, "operation") === "subtract";
    const R = 3.2;
    const lines = [
      "view x -4.6..13.9, y -4.6..4.9 size 680x350 noaxes",
      `av = slider(${num(v, "a")}, -128, 127, 1)`,
      `bv = slider(${num(v, "b")}, -128, 127, 1)`,
      `A = max(${-half}, min(${half - 1}, av))`,
      `B = max(${-half}, min(${half - 1}, bv))`,
      `ua = mod(A, ${M})`,
      `ub = mod(${sub ? "-B" : "B"}, ${M})`,
      `ur = mod(ua + ub, ${M})`,
      `sr = ur - ${M} * cond(ur >= ${half}, 1, 0)`,
      `t = param(0, 1) animate ${decimal(num(v, "seconds"))}s loop`,
      `ang(u) = pi / 2 - 2 pi u / ${M}`,
      `circle(point(0, 0), ${R}) muted`,
      `segment(point(${c5(1.08 * R * Math.cos(Math.PI / 2 - (2 * Math.PI * (half - 0.5)) / M))}, ${c5(1.08 * R * Math.sin(Math.PI / 2 - (2 * Math.PI * (half - 0.5)) / M))}), point(0, 0)) red dashed`,
      `segment(point(${c5(1.08 * R * Math.cos(Math.PI / 2 + Math.PI / M))}, ${c5(1.08 * R * Math.sin(Math.PI / 2 + Math.PI / M))}), point(0, 0)) orange dotted`,
    ];
    const fontSize = n >= 7 ? 8 : n >= 6 ? 10 : 12;
    const step = n >= 7 ? M / 32 : 1;
    for (let u = 0; u < M; u += step) {
      const a = Math.PI / 2 - (2 * Math.PI * u) / M;
      const signed = u >= half ? u - M : u;
      const bitsText = u.toString(2).padStart(n, "0");
      lines.push(`point(${c5(R * Math.cos(a))}, ${c5(R * Math.sin(a))}) muted size=2.5`);
      lines.push(`label(point(${c5((R + 0.75) * Math.cos(a))}, ${c5((R + 0.75) * Math.sin(a))}), "${bitsText}") size=${fontSize}`);
      lines.push(`label(point(${c5((R - 0.6) * Math.cos(a))}, ${c5((R - 0.6) * Math.sin(a))}), "${signed}${yes(v, "unsigned") && signed < 0 ? ` (${u})` : ""}") ${signed < 0 ? "red" : "accent"} size=${fontSize}`);
    }
    lines.push(
      `point(${R} * cos(ang(ua)), ${R} * sin(ang(ua))) accent size=7`,
      `point(${R} * cos(ang(ua + t * ub)), ${R} * sin(ang(ua + t * ub))) purple size=8`,
      `polyline([point(${R - 0.25} * cos(ang(ua + t * ub * j / 60)), ${R - 0.25} * sin(ang(ua + t * ub * j / 60))) for j in range(0, 61)]) purple width=2`,
    );
    const bitOf = (x: string, k: number) => `mod(floor(${x} / ${2 ** k}), 2)`;
    const row = (x: string) => Array.from({ length: n }, (_, i) => `#{${bitOf(x, n - 1 - i)}:0}`).join(" ");
    const carryRow = Array.from({ length: n }, (_, i) => {
      const k = n - 1 - i;
      return `#{cond(mod(ua, ${2 ** (k + 1)}) + mod(ub, ${2 ** (k + 1)}) >= ${2 ** (k + 1)}, 1, 0):0}`;
    }).join(" ");
    lines.push(
      `text(5.2, 4.8, "carries out: ${carryRow}") muted at=below_right`,
      `text(5.2, 4.1, "  ${row("ua")}   a = #{A:0}") ink at=below_right`,
      `text(5.2, 3.4, "+ ${row("ub")}   ${sub ? "two's complement of b = #{-B:0}" : "b = #{B:0}"}") ink at=below_right`,
      `text(5.2, 2.7, "= ${row("ur")}   #{sr:0} signed${yes(v, "unsigned") ? ", #{ur:0} unsigned" : ""}") accent at=below_right`,
      `text(5.2, 1.6, "overflow: ${sub ? "a − b" : "a + b"} = #{A ${sub ? "-" : "+"} B:0} is out of range") red at=below_right when A ${sub ? "-" : "+"} B > ${half - 1} || A ${sub ? "-" : "+"} B < ${-half}`,
      `text(5.2, 1.6, "no signed overflow") green at=below_right when A ${sub ? "-" : "+"} B <= ${half - 1} && A ${sub ? "-" : "+"} B >= ${-half}`,
      `text(5.2, 0.9, "carry out of the top bit: #{cond(ua + ub >= ${M}, 1, 0):0}") orange at=below_right`,
      `text(5.2, -0.2, "range: ${-half} to ${half - 1} signed, 0 to ${M - 1} unsigned") muted at=below_right`,
    );
    return lines.join("\n");
  },
};

export const CS_SIGNAL_SCENARIOS: readonly Scenario[] = [
  convolution, dftSpectrum, samplingAliasing, modularExponentiation, floatingPoint, twosComplement,
];

export { plainNote, producerCall };
