/**
 * Quantum mechanics: the particle in a box, the harmonic oscillator,
 * tunnelling, a free wave packet, hydrogen orbitals and the Bloch sphere.
 */
import { numberList, spaceView } from "../build-kit";
import { hydrogenPsi } from "../../figure-language";
import { adaptiveIntegral } from "../numeric";
import { ScenarioError, choice, integer, list, num, number, seconds, text, yes, yesNo, type Scenario } from "../scenario";
import { bisect, fitView, fixed, p6, pcaptions, pointList } from "./physics-kit";

// The infinite square well.

const COEFFICIENTS_MESSAGE = 'coefficients are up to eight numbers, as in "1 1"';

export function wellCoefficients(given: string): number[] {
  let c: number[];
  try {
    c = numberList("coefficients", given, { max: 8, example: "1 1" });
  } catch {
    throw new ScenarioError(COEFFICIENTS_MESSAGE);
  }
  const norm = Math.hypot(...c);
  if (norm === 0) throw new ScenarioError("at least one coefficient must not be zero");
  return c.map((x) => x / norm);
}

/** ⟨x⟩ of Σ cₙψₙ at time t in the well [0, 1] (ħ = m = 1). */
export function wellMeanX(c: readonly number[], t: number): number {
  let s = 0;
  for (let m = 1; m <= c.length; m++) {
    for (let n = 1; n <= c.length; n++) {
      const cm = c[m - 1]!;
      const cn = c[n - 1]!;
      const X = m === n ? 0.5 : (m + n) % 2 === 1 ? (-8 * m * n) / (Math.PI ** 2 * (m * m - n * n) ** 2) : 0;
      s += cm * cn * X * Math.cos(((m * m - n * n) * Math.PI ** 2 * t) / 2);
    }
  }
  return s;
}

const infiniteWell: Scenario = {
  id: "infinite_well",
  title: "A particle in a box: eigenstates and a superposition in time",
  topic: "quantum mechanics",
  level: "undergraduate",
  description:
    "Eigenstates of the infinite square well ψₙ = √2 sin nπx on their levels Eₙ = n²π²ħ²/2mL², as ψ or |ψ|², and a superposition whose |Ψ|² sloshes with ⟨x⟩(t) computed from the matrix elements, returning after the revival time 4mL²/πħ; ħ = m = L = 1.",
  params: [
    choice("mode", ["levels", "superposition"], "levels", "the eigenstates on their levels, or a superposition in time"),
    integer("levels", 4, "how many levels to draw", 1, 8),
    choice("show", ["psi", "probability"], "psi", "the wavefunction, or the probability density"),
    list("coefficients", "1 1", "the superposition's c₁, c₂, … (real; normalised for you)"),
    yesNo("expectation", "yes", "mark ⟨x⟩ in the superposition"),
    seconds(10, "physics", "seconds for one revival time"),
  ],
  build(v) {
    const prob = text(v, "show") === "probability";
    if (text(v, "mode") === "levels") {
      const N = num(v, "levels");
      const view = fitView([0, 1], [0, N * N + 1.2 * N], { top: 0.15 });
      const lines = [view.line, "segment(point(0, 0), point(0, 200)) ink thick", "segment(point(1, 0), point(1, 200)) ink thick"];
      for (let n = 1; n <= N; n++) {
        const amp = 0.45 * (2 * n + 1) * (prob ? 0.5 : 1 / Math.SQRT2);
        lines.push(
          `segment(point(0, ${n * n}), point(1, ${n * n})) muted`,
          `w${n}(x) = ${n * n} + ${p6(amp)} * ${prob ? `2 sin(${n} pi x)^2` : `sqrt(2) sin(${n} pi x)`}`,
          `graph(w${n}, 0, 1) color=palette(${n - 1})`,
          `text(1, ${n * n}, "$E_${n} = ${p6((n * n * Math.PI ** 2) / 2)}$") at=right`,
        );
      }
      lines.push(...pcaptions([{ text: `levels $E_n = n^2\\pi^2/2$ (drawn at $n^2$), ${prob ? "$|\\psi_n|^2$" : "$\\psi_n$"}` }], view));
      return lines.join("\n");
    }
    const c = wellCoefficients(text(v, "coefficients"));
    const top = prob ? Math.min(2 * c.reduce((s, x) => s + Math.abs(x), 0) ** 2, 16) : 1.6 * c.reduce((s, x) => s + Math.abs(x), 0);
    const view = fitView([0, 1], [prob ? 0 : -top, top]);
    const Trev = 4 / Math.PI;
    const terms = (f: "cos" | "sin") => c.map((cn, i) => `${p6(cn)} sqrt(2) sin(${i + 1} pi x) ${f}(${p6(((i + 1) ** 2 * Math.PI ** 2) / 2)} tt)`).join(" + ");
    const lines = [
      view.line,
      `s = param(0, 1) animate ${p6(num(v, "seconds"))}s loop`,
      `tt = s * ${p6(Trev)}`,
      `re(x) = ${terms("cos")}`,
      `im(x) = -(${terms("sin")})`,
      "rho(x) = re(x)^2 + im(x)^2",
      ...(prob ? ["graph(rho, 0, 1) accent thick", "area(rho, 0, 1) fill=accent opacity=0.2"] : ["graph(re, 0, 1) accent thick", "graph(im, 0, 1) purple", "graph(rho, 0, 1) muted dashed"]),
      `segment(point(0, ${p6(view.y[0])}), point(0, ${p6(top)})) ink thick`,
      `segment(point(1, ${p6(view.y[0])}), point(1, ${p6(top)})) ink thick`,
    ];
    const pairs: string[] = [];
    for (let m = 1; m <= c.length; m++) {
      for (let n = m + 1; n <= c.length; n++) {
        if ((m + n) % 2 === 0) continue;
        const X = (-8 * m * n) / (Math.PI ** 2 * (m * m - n * n) ** 2);
        pairs.push(`${p6(2 * c[m - 1]! * c[n - 1]! * X)} cos(${p6(((n * n - m * m) * Math.PI ** 2) / 2)} tt)`);
      }
    }
    lines.push(`mx = 0.5${pairs.map((p) => ` + ${p}`).join("")}`);
    if (yes(v, "expectation")) lines.push(`segment(point(mx, ${p6(view.y[0])}), point(mx, ${p6(top)})) red dashed`, "point(mx, 0) red size=6");
    lines.push(
      ...pcaptions(
        [
          { text: `$c = (${c.map((x) => fixed(x, 3)).join(", ")})$, revival after $4/\\pi = ${fixed(Trev, 4)}$` },
          { text: "$t = #{tt:3}$, $\\langle x\\rangle = #{mx:3}$", colour: "red" },
        ],
        view,
      ),
    );
    return lines.join("\n");
  },
};

// The quantum harmonic oscillator.

/** Coefficients (in powers of x) of the normalised ψₙ without its factor e^{−x²/2}, by the Hermite recurrence. */
export function hermiteCoefficients(n: number): number[] {
  // Normalised: ψ_{n+1} = √(2/(n+1)) x ψ_n − √(n/(n+1)) ψ_{n−1}.
  let prev: number[] = [];
  let cur: number[] = [Math.PI ** -0.25];
  for (let k = 0; k < n; k++) {
    const next = new Array<number>(cur.length + 1).fill(0);
    cur.forEach((c, i) => (next[i + 1]! += Math.sqrt(2 / (k + 1)) * c));
    prev.forEach((c, i) => (next[i]! -= Math.sqrt(k / (k + 1)) * c));
    prev = cur;
    cur = next;
  }
  return cur;
}

function polynomial(coefficients: readonly number[]): string {
  // Horner's form, so that the figure evaluates few powers.
  let body = p6(coefficients[coefficients.length - 1]!);
  for (let i = coefficients.length - 2; i >= 0; i--) body = `(${body}) x + ${p6(coefficients[i]!)}`;
  return body;
}

const quantumOscillator: Scenario = {
  id: "quantum_oscillator",
  title: "The quantum harmonic oscillator: Hermite functions and a coherent state",
  topic: "quantum mechanics",
  level: "undergraduate",
  description:
    "Oscillator eigenstates from the Hermite recurrence on their levels (n + ½)ħω with the classical turning points ±√(2n + 1), one state beside the classical density 1/π√(A² − x²) with the probability outside the turning points computed, or a coherent state oscillating without spreading; ħ = m = ω = 1.",
  params: [
    choice("mode", ["levels", "single", "coherent"], "levels", "all levels, one state, or a coherent state in time"),
    integer("n", 5, "the highest level drawn, or the single state", 0, 14),
    choice("show", ["psi", "probability"], "psi", "the wavefunction, or the probability density"),
    yesNo("classical", "yes", "the classical turning points, and the classical density for one state"),
    number("alpha", 2, "for the coherent state: |α|, so ⟨E⟩ = (|α|² + ½)ħω", 0, 4),
    seconds(8, "physics", "seconds per period"),
  ],
  build(v) {
    const mode = text(v, "mode");
    const n = num(v, "n");
    const prob = text(v, "show") === "probability";
    const classical = yes(v, "classical");
    if (mode === "coherent") {
      const a = num(v, "alpha");
      const X = Math.SQRT2 * a + 4;
      const view = fitView([-X, X], [-0.2, a * a + 0.5 + 1.4]);
      const lines = [
        view.line,
        `s = param(0, 1) animate ${p6(num(v, "seconds"))}s loop`,
        "tt = 2 pi s",
        `xc = ${p6(Math.SQRT2 * a)} cos(tt)`,
        `pc = -${p6(Math.SQRT2 * a)} sin(tt)`,
        "V(x) = x^2 / 2",
        `graph(V, ${p6(-X)}, ${p6(X)}) muted`,
        `E0 = ${p6(a * a + 0.5)}`,
        `segment(point(${p6(-X)}, E0), point(${p6(X)}, E0)) muted dashed`,
        "ph(x) = pc x - tt / 2 - xc pc / 2",
        "amp(x) = pi^(-0.25) exp(-(x - xc)^2 / 2)",
        prob ? "w(x) = E0 + 1.2 amp(x)^2" : "w(x) = E0 + amp(x) cos(ph(x))",
        prob ? "graph(w) accent thick" : "graph(w) accent thick",
        ...(prob ? [] : ["wi(x) = E0 + amp(x) sin(ph(x))", "graph(wi) purple"]),
        "point(xc, E0) red size=6",
        ...(classical && a > 0 ? [`point(${p6(-Math.SQRT2 * a)}, E0) green`, `point(${p6(Math.SQRT2 * a)}, E0) green`] : []),
        ...pcaptions(
          [
            { text: `coherent state $|\\alpha| = ${p6(a)}$: $\\langle E\\rangle = ${fixed(a * a + 0.5, 3)}$, width stays $1/\\sqrt{2}$` },
            { text: "$\\langle x\\rangle = #{xc:3}$, $\\langle p\\rangle = #{pc:3}$" },
          ],
          view,
        ),
      ];
      return lines.join("\n");
    }
    const which = mode === "single" ? [n] : Array.from({ length: n + 1 }, (_, k) => k);
    const X = Math.sqrt(2 * n + 1) + 2.5;
    const amp = mode === "single" ? 2.2 : 0.6;
    const view = fitView([-X, X], [0, n + 0.5 + (mode === "single" ? 2.6 : 1)]);
    const lines = [view.line, "V(x) = x^2 / 2", `graph(V, ${p6(-X)}, ${p6(X)}) muted`];
    for (const k of which) {
      const E = k + 0.5;
      const poly = polynomial(hermiteCoefficients(k));
      lines.push(
        `p${k}(x) = (${poly}) exp(-x^2 / 2)`,
        `w${k}(x) = ${p6(E)} + ${p6(amp)} * ${prob ? `p${k}(x)^2` : `p${k}(x)`}`,
        `segment(point(${p6(-X)}, ${p6(E)}), point(${p6(X)}, ${p6(E)})) muted thin`,
        `graph(w${k}) color=palette(${k % 6})`,
      );
      if (classical) {
        const A = Math.sqrt(2 * k + 1);
        lines.push(`point(${p6(-A)}, ${p6(E)}) green`, `point(${p6(A)}, ${p6(E)}) green`);
      }
    }
    const rows = [{ text: `levels $E_n = n + \\tfrac12$, ${prob ? "$|\\psi_n|^2$" : "$\\psi_n$"}${mode === "single" ? ` for $n = ${n}$` : ` up to $n = ${n}$`}` }];
    if (mode === "single") {
      const A = Math.sqrt(2 * n + 1);
      const c = hermiteCoefficients(n);
      const psi = (x: number) => c.reduceRight((s, a) => s * x + a, 0) * Math.exp((-x * x) / 2);
      const inside = adaptiveIntegral((x) => psi(x) ** 2, -A, A);
      if (classical) {
        lines.push(
          `cl(x) = ${p6(n + 0.5)} + ${p6(amp)} / (pi sqrt(${p6(A * A)} - x^2))`,
          `graph(cl, ${p6(-A * 0.995)}, ${p6(A * 0.995)}) green dashed`,
        );
      }
      rows.push({ text: `probability outside the turning points: ${fixed(1 - inside, 4)}` });
    }
    lines.push(...pcaptions(rows, view));
    return lines.join("\n");
  },
};

// Tunnelling.

export type Barrier = "barrier" | "well" | "step";

/** T(E) of a rectangular barrier, a square well or a step (ħ = m = 1), with the limit at E = V₀. */
export function transmission(kind: Barrier, V0: number, a: number, E: number): number {
  const k = Math.sqrt(2 * E);
  if (kind === "step") {
    if (E <= V0) return 0;
    const q = Math.sqrt(2 * (E - V0));
    return (4 * k * q) / (k + q) ** 2;
  }
  const V = kind === "barrier" ? V0 : -V0;
  const d = E - V;
  if (d === 0) return 1 / (1 + (V * a * a) / 2);
  if (d < 0) {
    const kappa = Math.sqrt(-2 * d);
    return 1 / (1 + (V * V * Math.sinh(kappa * a) ** 2) / (4 * E * -d));
  }
  const q = Math.sqrt(2 * d);
  return 1 / (1 + (V * V * Math.sin(q * a) ** 2) / (4 * E * d));
}

const tunneling: Scenario = {
  id: "tunneling",
  title: "Tunnelling through a barrier, and a potential step",
  topic: "quantum mechanics",
  level: "undergraduate",
  description:
    "A particle meets a rectangular barrier, a square well or a step; the stationary state is built in the figure by matching ψ and ψ′ at each wall from the transmitted wave, T = |t|², the panel of T(E) from the exact formula against the classical step (with its limit at E = V₀), and the phase turning in time; ħ = m = 1.",
  params: [
    choice("potential", ["barrier", "well", "step"], "barrier", "a barrier of height V₀, a well of depth V₀, or a step up to V₀"),
    number("V0", 4, "the height (or depth) V₀", 0.5, 30),
    number("width", 1, "the width a of the barrier or well", 0.2, 4),
    number("energy", 0.6, "the energy E as a fraction of V₀ (a slider)", 0.02, 3),
    choice("show", ["both", "real", "probability"], "both", "Re ψ and |ψ|², or one of them"),
    yesNo("panel", "yes", "the panel of T(E)"),
    seconds(6, "physics", "seconds per turn of the phase"),
  ],
  build(v) {
    const kind = text(v, "potential") as Barrier;
    const V0 = num(v, "V0");
    const a = kind === "step" ? 0 : num(v, "width");
    const Vin = kind === "well" ? -V0 : V0;
    const k0 = Math.sqrt(2 * V0 * 0.02);
    const L = Math.max((2.5 * 2 * Math.PI) / Math.max(k0, 0.5), 4 * a, 6);
    const left = -Math.min(L, 12);
    const right = a + Math.min(L, 12) * 0.8;
    // ψ is drawn about the energy line, in the potential's units.
    const sc = V0 * 0.25;
    const view = fitView([left, right], [Math.min(0, Vin) - 1.5 * sc, Math.max(V0 * 1.2, 3 * V0 * 0.35) + 1.5 * sc]);
    const show = text(v, "show");
    const lines = [
      view.line,
      `V0 = ${p6(V0)}`,
      `a = ${p6(a)}`,
      `f = slider(${p6(num(v, "energy"))}, 0.02, 3)`,
      "E = f V0",
      "k = sqrt(2 E)",
      `s = param(0, 1) animate ${p6(num(v, "seconds"))}s loop`,
      "ph = 2 pi s",
      // Inside (or beyond a step) ψ'' = −qq ψ: cos/cosh/linear by the sign of qq.
      `qq = 2 (E - ${kind === "well" ? "-V0" : "V0"})`,
      "CC(u) = cond(qq > 0, cos(sqrt(abs(qq)) u), cond(qq < 0, cosh(sqrt(abs(qq)) u), 1))",
      "SS(u) = cond(qq > 0, sin(sqrt(abs(qq)) u) / sqrt(abs(qq)), cond(qq < 0, sinh(sqrt(abs(qq)) u) / sqrt(abs(qq)), u))",
    ];
    if (kind === "step") {
      lines.push(
        // Beyond the step: e^{iqx} above V₀, e^{−κx} below, 1 at E = V₀; ψ(0) = 1.
        "q = sqrt(abs(qq))",
        "d0r = cond(qq > 0, 0, -q)",
        "d0i = cond(qq > 0, q, 0)",
        "Ar = (1 + d0i / k) / 2",
        "Ai = (0 - d0r / k) / 2",
        "Br = (1 - d0i / k) / 2",
        "Bi = (d0r / k) / 2",
        "T = cond(qq > 0, 4 k q / (k + q)^2, 0)",
        "inR(x) = cond(qq > 0, cos(q x), cond(qq < 0, exp(-q x), 1))",
        "inI(x) = cond(qq > 0, sin(q x), 0)",
      );
    } else {
      lines.push(
        // The transmitted wave e^{ik(x − a)} at x = a, carried back through the region.
        "p0r = CC(-a)",
        "p0i = k SS(-a)",
        "d0r = -qq SS(-a)",
        "d0i = k CC(-a)",
        "Ar = (p0r + d0i / k) / 2",
        "Ai = (p0i - d0r / k) / 2",
        "Br = (p0r - d0i / k) / 2",
        "Bi = (p0i + d0r / k) / 2",
        "T = 1 / (Ar^2 + Ai^2)",
        "inR(x) = cond(x < a, CC(x - a), cos(k (x - a)))",
        "inI(x) = cond(x < a, k SS(x - a), sin(k (x - a)))",
      );
    }
    lines.push(
      "N2 = Ar^2 + Ai^2",
      // ψ divided by A, so that the incoming wave has amplitude 1.
      "lR(x) = Ar cos(k x) - Ai sin(k x) + Br cos(k x) + Bi sin(k x)",
      "lI(x) = Ar sin(k x) + Ai cos(k x) + Bi cos(k x) - Br sin(k x)",
      "zR(x) = cond(x < 0, lR(x), inR(x))",
      "zI(x) = cond(x < 0, lI(x), inI(x))",
      "uR(x) = (zR(x) Ar + zI(x) Ai) / N2",
      "uI(x) = (zI(x) Ar - zR(x) Ai) / N2",
      `re(x) = E + ${p6(sc)} (uR(x) cos(ph) + uI(x) sin(ph))`,
      `pr(x) = E + ${p6(sc * 0.5)} (uR(x)^2 + uI(x)^2)`,
      kind === "step"
        ? `polyline(point(${p6(left)}, 0), point(0, 0), point(0, V0), point(${p6(right)}, V0)) ink thick`
        : `polyline(point(${p6(left)}, 0), point(0, 0), point(0, ${kind === "well" ? "-V0" : "V0"}), point(a, ${kind === "well" ? "-V0" : "V0"}), point(a, 0), point(${p6(right)}, 0)) ink thick`,
      `segment(point(${p6(left)}, E), point(${p6(right)}, E)) muted dashed`,
      ...(show !== "probability" ? ["graph(re) accent"] : []),
      ...(show !== "real" ? ["graph(pr) purple thick"] : []),
    );
    if (yes(v, "panel")) {
      const pw = (right - left) * 0.3;
      const ph = (view.y[1] - view.y[0]) * 0.25;
      const px = right - pw;
      const py = view.y[1] - ph * 1.5;
      const formula =
        kind === "step"
          ? "cond(u > 1, 4 sqrt(u) sqrt(u - 1) / (sqrt(u) + sqrt(u - 1))^2, 0)"
          : kind === "barrier"
            ? "cond(abs(u - 1) < 1e-9, 1 / (1 + V0 a^2 / 2), cond(u < 1, 1 / (1 + sinh(sqrt(2 V0 (1 - u)) a)^2 / (4 u (1 - u))), 1 / (1 + sin(sqrt(2 V0 (u - 1)) a)^2 / (4 u (u - 1)))))"
            : "1 / (1 + sin(sqrt(2 V0 (u + 1)) a)^2 / (4 u (u + 1)))";
      lines.push(
        `TE(u) = ${formula}`,
        `pt(u) = point(${p6(px)} + u * ${p6(pw / 3)}, ${p6(py)} + TE(u) * ${p6(ph)})`,
        `rect(${p6(px)}, ${p6(py)}, ${p6(pw)}, ${p6(ph)}) fill=bg opacity=0.9 muted`,
        "graph(pt, 0.001, 3) accent n=300",
        ...(kind === "well" ? [] : [`polyline(point(${p6(px)}, ${p6(py)}), point(${p6(px + pw / 3)}, ${p6(py)}), point(${p6(px + pw / 3)}, ${p6(py + ph)}), point(${p6(px + pw)}, ${p6(py + ph)})) muted dashed`]),
        `point(${p6(px)} + f * ${p6(pw / 3)}, ${p6(py)} + T * ${p6(ph)}) red size=5`,
        `text(${p6(px)}, ${p6(py + ph)}, "T against E/V₀") at=above_right`,
      );
    }
    lines.push(
      ...pcaptions(
        [
          { text: `${kind}, $V_0 = ${p6(V0)}$${kind === "step" ? "" : `, $a = ${p6(a)}$`}: $E = #{f:3} V_0$` },
          { text: "$T = #{T:4}$, $R = #{1 - T:4}$" },
        ],
        view,
      ),
    );
    return lines.join("\n");
  },
};

// A free wave packet.

const wavePacket: Scenario = {
  id: "wave_packet",
  title: "A free Gaussian wave packet spreading",
  topic: "quantum mechanics",
  level: "undergraduate",
  description:
    "The exact free Gaussian packet moving at ħk₀/m while spreading as σ(t) = σ₀√(1 + (ħt/2mσ₀²)²), with Δx·Δp = ½√(1 + (t/2σ₀²)²) computed, Re ψ and Im ψ, and the start ghosted; ħ = m = 1.",
  params: [
    number("sigma0", 0.8, "the starting width σ₀", 0.2, 3),
    number("k0", 3, "the mean wavenumber k₀ (the packet moves at k₀)", -8, 8),
    number("tmax", 5, "how long it runs", 0.5, 20),
    choice("show", ["both", "probability", "real_imag"], "both", "which curves to draw"),
    yesNo("ghost", "yes", "ghost the starting |ψ|²"),
    seconds(8, "physics"),
  ],
  build(v) {
    const s0 = num(v, "sigma0");
    const k0 = num(v, "k0");
    const T = num(v, "tmax");
    const sT = s0 * Math.sqrt(1 + (T / (2 * s0 * s0)) ** 2);
    const ends = [-4 * s0, 4 * s0, k0 * T - 4 * sT, k0 * T + 4 * sT];
    const top = 1 / Math.sqrt(Math.sqrt(2 * Math.PI) * s0);
    const view = fitView([Math.min(...ends), Math.max(...ends)], [-top, top * top * 1.1 + 0.05]);
    const show = text(v, "show");
    const lines = [
      view.line,
      `s0 = ${p6(s0)}`,
      `k0 = ${p6(k0)}`,
      `s = param(0, 1) animate ${p6(num(v, "seconds"))}s loop`,
      `tt = s * ${p6(T)}`,
      "tau = tt / (2 s0^2)",
      "sg = s0 sqrt(1 + tau^2)",
      "amp(x) = (2 pi s0^2)^(-0.25) (1 + tau^2)^(-0.25) exp(-(x - k0 tt)^2 / (4 s0^2 (1 + tau^2)))",
      "ph(x) = (x - k0 tt)^2 tau / (4 s0^2 (1 + tau^2)) + k0 x - k0^2 tt / 2 - atan(tau) / 2",
      "re(x) = amp(x) cos(ph(x))",
      "im(x) = amp(x) sin(ph(x))",
      "rho(x) = amp(x)^2",
      "rho0(x) = (2 pi s0^2)^(-0.5) exp(-x^2 / (2 s0^2))",
    ].map((l) => l.replace(/\btau\b/g, "tq"));
    if (yes(v, "ghost")) lines.push("graph(rho0) muted dashed");
    if (show !== "probability") lines.push("graph(re) accent n=800", "graph(im) purple n=800");
    if (show !== "real_imag") lines.push("graph(rho) ink thick", "area(rho, k0 tt - 4 sg, k0 tt + 4 sg) fill=accent opacity=0.15");
    lines.push(
      ...pcaptions(
        [
          { text: `$\\sigma_0 = ${p6(s0)}$, $k_0 = ${p6(k0)}$: $t = #{tt:2}$, $\\langle x\\rangle = #{k0 tt:2}$` },
          { text: "$\\sigma(t) = #{sg:3}$, $\\Delta x\\,\\Delta p = #{sg / (2 s0):3}$ (at least ½)" },
        ],
        view,
      ),
    );
    return lines.join("\n");
  },
};

// Hydrogen orbitals.

/** ⟨r⟩ of r²R_nl² by quadrature (a₀ = 1), to check against (3n² − l(l + 1))/2. */
export function hydrogenMeanR(n: number, l: number): number {
  const R = (r: number) => hydrogenPsi(n, l, 0, r, 0, 0) / hydrogenPsi(1, 0, 0, 0, 0, 0);
  // The angular factor at θ = 0 is the same constant for every r: take the ratio of the two integrals.
  const w = (r: number) => r * r * R(r) ** 2;
  const top = 20 * n * n + 40;
  return adaptiveIntegral((r) => r * w(r), 0, top) / adaptiveIntegral(w, 0, top);
}

const SPDF = ["s", "p", "d", "f"];

const hydrogenOrbitals: Scenario = {
  id: "hydrogen_orbitals",
  title: "Hydrogen orbitals: radial distributions, angular shapes, densities",
  topic: "quantum mechanics",
  level: "graduate",
  description:
    "The radial distribution r²R_nl² from associated Laguerre polynomials with its nodes and ⟨r⟩ checked against (3n² − l(l + 1))/2, the angular part as a surface r = |Y_lm| coloured by sign, or |ψ|² on a plane through the axis computed on a grid; quantum numbers out of range are brought into range and the figure says so; a₀ = 1.",
  params: [
    choice("view", ["radial", "angular", "density"], "radial", "the radial distribution, the angular shape, or the density in a plane"),
    integer("n", 3, "the principal quantum number n", 1, 4),
    integer("l", 1, "the orbital quantum number l (at most n − 1)", 0, 3),
    integer("m", 0, "the magnetic quantum number m (|m| ≤ l): for the real orbitals, m > 0 is the cos mφ one, m < 0 the sin |m|φ one", -3, 3),
    yesNo("all_l", "yes", "in the radial view, draw every l for this n"),
    yesNo("nodes", "yes", "mark the nodes"),
  ],
  build(v) {
    const n = num(v, "n");
    const l = Math.min(num(v, "l"), n - 1);
    const m = Math.max(-l, Math.min(num(v, "m"), l));
    const notes: string[] = [];
    if (l !== num(v, "l")) notes.push(`l = ${num(v, "l")} is not below n = ${n}: drawn with l = ${l}`);
    if (m !== num(v, "m")) notes.push(`|m| = ${Math.abs(num(v, "m"))} is more than l = ${l}: drawn with m = ${m}`);
    const name = `${n}${SPDF[l]}`;
    const mode = text(v, "view");
    const noteRows = notes.map((t) => ({ text: t, colour: "red" }));
    if (mode === "density") {
      const R = 4 * n * n + 4;
      const view = fitView([-R, R], [-R, R]);
      return [
        view.line,
        `O = orbital(${n}, ${l}, ${m}, ${p6(R)})`,
        "field(O)",
        ...pcaptions([{ text: `$|\\psi|^2$ of ${name} ($m = ${m}$) on a plane through the axis` }, ...noteRows], view),
      ].join("\n");
    }
    if (mode === "angular") {
      const am = Math.abs(m);
      // The angular factor written in the figure: P_l^|m|(cos θ) sin^|m| θ and cos or sin of |m|φ, scaled to 1 at its largest.
      const legendre = associatedLegendreText(l, am);
      const azimuth = (p: number) => (m > 0 ? Math.cos(am * p) : m < 0 ? Math.sin(am * p) : 1);
      let big = 0;
      for (let i = 0; i <= 60; i++) {
        for (let j = 0; j <= 60; j++) {
          const t = (Math.PI * i) / 60;
          big = Math.max(big, Math.abs(legendreValue(l, am, Math.cos(t)) * Math.sin(t) ** am * azimuth((2 * Math.PI * j) / 60)));
        }
      }
      const scale = big > 0 ? 1 / big : 1;
      const az = m > 0 ? `cos(${am} w)` : m < 0 ? `sin(${am} w)` : "1";
      return [
        spaceView([-1.1, 1.1], [-1.1, 1.1], [-1.1, 1.1]),
        `Yf(u, w) = ${p6(scale)} (${legendre}) sin(u)^${am} * ${az}`,
        "S(u, w) = abs(Yf(u, w)) point(sin(u) cos(w), sin(u) sin(w), cos(u))",
        "surface(S, 0, pi, 0, 2 pi) n=36x48 where=(Yf(u, v) >= 0) accent",
        "surface(S, 0, pi, 0, 2 pi) n=36x48 where=(Yf(u, v) < 0) red",
        `text(-1.1, 1.1, "$|Y_{${l}${m}}|$ of ${name}: blue positive, red negative") at=below_right`,
        ...notes.map((t, i) => `text(-1.1, ${p6(0.9 - 0.2 * i)}, "${t}") red at=below_right`),
      ].join("\n");
    }
    const ls = yes(v, "all_l") ? Array.from({ length: n }, (_, k) => k) : [l];
    const top = 3 * n * n + 6 * n;
    const radial = (ll: number) => (r: number) => {
      const psi = hydrogenPsi(n, ll, 0, r, 0, 0);
      return r * r * (psi / angularAtPole(ll)) ** 2;
    };
    let ymax = 0;
    for (const ll of ls) for (let i = 1; i <= 400; i++) ymax = Math.max(ymax, radial(ll)((top * i) / 400));
    // Distributions are stretched so that the largest is about half as tall as the range is wide.
    const sy = (0.5 * top) / (ymax * 1.05);
    const scaled = fitView([0, top], [0, ymax * 1.05 * sy]);
    const lines = [scaled.line];
    for (const ll of ls) {
      const f = radial(ll);
      const pts: [number, number][] = [];
      for (let i = 0; i <= 300; i++) {
        const r = (top * i) / 300;
        pts.push([r, f(r) * sy]);
      }
      lines.push(`polyline(${pointList(pts)}) ${ll === l ? "accent thick" : `color=palette(${ll + 1}) opacity=0.6`}`);
    }
    const f = radial(l);
    const mean = hydrogenMeanR(n, l);
    if (yes(v, "nodes")) {
      const nodes: number[] = [];
      const g = (r: number) => hydrogenPsi(n, l, 0, r, 0, 0);
      for (let i = 1; i < 2000; i++) {
        const [a, b] = [(top * i) / 2000, (top * (i + 1)) / 2000];
        if (Math.sign(g(a)) !== Math.sign(g(b)) && g(a) !== 0) nodes.push(bisect(g, a, b));
      }
      nodes.forEach((r) => lines.push(`point(${p6(r)}, 0) red size=6`));
    }
    lines.push(
      `segment(point(${p6(mean)}, 0), point(${p6(mean)}, ${p6(f(mean) * sy)})) green dashed`,
      ...pcaptions(
        [
          { text: `$r^2 R_{${n}${l}}^2$ of ${name} ($a_0 = 1$)${ls.length > 1 ? `, every l for n = ${n}` : ""}` },
          { text: `$\\langle r\\rangle = ${fixed(mean, 4)}$ against $(3n^2 - l(l+1))/2 = ${fixed((3 * n * n - l * (l + 1)) / 2, 4)}$`, colour: "green" },
          ...noteRows,
        ],
        scaled,
      ),
    );
    return lines.join("\n");
  },
};

/** The angular factor of the m = 0 wave function at the pole, so that r²R² comes out of ψ at θ = 0. */
function angularAtPole(l: number): number {
  return Math.sqrt((2 * l + 1) / (4 * Math.PI));
}

/** P_l^m(x) (without sin^m) from the explicit sum of the m-th derivative of P_l. */
function legendreTerms(l: number, m: number): [number, number][] {
  const fact = (k: number): number => (k <= 1 ? 1 : k * fact(k - 1));
  const binom = (a: number, b: number) => fact(a) / (fact(b) * fact(a - b));
  const out: [number, number][] = [];
  for (let k = 0; 2 * k <= l; k++) {
    const power = l - 2 * k;
    if (power < m) continue;
    out.push([((-1) ** k * binom(l, k) * binom(2 * l - 2 * k, l)) / 2 ** l * (fact(power) / fact(power - m)), power - m]);
  }
  return out;
}

function legendreValue(l: number, m: number, x: number): number {
  return legendreTerms(l, m).reduce((s, [c, p]) => s + c * x ** p, 0);
}

function associatedLegendreText(l: number, m: number): string {
  const terms = legendreTerms(l, m);
  return terms.length === 0 ? "0" : terms.map(([c, p]) => `${p6(c)} cos(u)^${p}`).join(" + ");
}

// The Bloch sphere.

const blochSphere: Scenario = {
  id: "bloch_sphere",
  title: "A qubit on the Bloch sphere: precession, Rabi oscillation, measurement",
  topic: "quantum mechanics",
  level: "undergraduate",
  description:
    "A qubit cos(θ/2)|0⟩ + e^{iφ} sin(θ/2)|1⟩ as the point r on the Bloch sphere: Larmor precession about z, Rabi rotation about (Ω, 0, Δ) at Ω′ = √(Ω² + Δ²) from |0⟩ with the chance of |1⟩, and measurement along an axis n with probability (1 + n·r)/2; rotations by Rodrigues' formula; ħ = 1, Ω = 1.",
  params: [
    choice("mode", ["state", "larmor", "rabi", "measure"], "state", "a state, Larmor precession, Rabi oscillation, or a measurement"),
    number("theta", 60, "the polar angle θ of the state, in degrees (a slider; Rabi oscillation always starts from |0⟩)", 0, 180),
    number("phi", 75, "the phase φ, in degrees (a slider)", 0, 360),
    number("detuning", 0, "for Rabi: the detuning Δ in units of Ω (a slider)", -3, 3),
    choice("axis", ["z", "x", "y"], "z", "for measurement: the axis measured"),
    seconds(8, "physics"),
  ],
  build(v) {
    const mode = text(v, "mode");
    const axis = text(v, "axis");
    const lines = [
      spaceView([-1.3, 1.3], [-1.3, 1.3], [-1.3, 1.3]),
      "eq(w) = point(cos(w), sin(w), 0)",
      "m1(w) = point(cos(w), 0, sin(w))",
      "m2(w) = point(0, cos(w), sin(w))",
      "graph(eq, 0, 2 pi) muted n=72",
      "graph(m1, 0, 2 pi) muted n=72",
      "graph(m2, 0, 2 pi) muted n=72",
      "segment(point(-1.2, 0, 0), point(1.2, 0, 0)) muted",
      "segment(point(0, -1.2, 0), point(0, 1.2, 0)) muted",
      "segment(point(0, 0, -1.2), point(0, 0, 1.2)) muted",
      'label(point(0, 0, 1.25), "$|0\\rangle$")',
      'label(point(0, 0, -1.25), "$|1\\rangle$")',
      'label(point(1.3, 0, 0), "x")',
      'label(point(0, 1.3, 0), "y")',
      `th = slider(${p6(num(v, "theta"))}, 0, 180)`,
      `fi = slider(${p6(num(v, "phi"))}, 0, 360)`,
      `dt = slider(${p6(num(v, "detuning"))}, -3, 3)`,
      `s = param(0, 1) animate ${p6(num(v, "seconds"))}s loop`,
      "r0 = point(sin(th pi / 180) cos(fi pi / 180), sin(th pi / 180) sin(fi pi / 180), cos(th pi / 180)) hidden",
    ];
    let rows: { text: string; colour?: string }[];
    if (mode === "larmor") {
      lines.push("al = 2 pi s", "r = point(sin(th pi / 180) cos(fi pi / 180 + al), sin(th pi / 180) sin(fi pi / 180 + al), cos(th pi / 180)) hidden", "cone(w) = point(sin(th pi / 180) cos(w), sin(th pi / 180) sin(w), cos(th pi / 180))", "graph(cone, 0, 2 pi) green dashed");
      rows = [{ text: "Larmor precession about z: $\\phi = #{mod(fi + 360 s, 360):1}$°" }, { text: "$P(|1\\rangle) = #{(1 - r.z) / 2:3}$ stays fixed" }];
    } else if (mode === "rabi") {
      lines.push(
        "Wp = sqrt(1 + dt^2)",
        "n = point(1, 0, dt) / Wp",
        "al = 2 pi s * 3",
        "z0 = point(0, 0, 1)",
        "r = z0 cos(al) + cross(n, z0) sin(al) + n * dot(n, z0) (1 - cos(al)) hidden",
        "vector(point(0, 0, 0), n * 1.2) purple",
        "rb(w) = z0 cos(w) + cross(n, z0) sin(w) + n * dot(n, z0) (1 - cos(w))",
        "graph(rb, 0, 2 pi) green dashed",
      );
      rows = [{ text: "Rabi rotation about $(\\Omega, 0, \\Delta)$, $\\Omega' = #{Wp:3}$, $\\Delta = #{dt:2}$" }, { text: "$P(|1\\rangle) = #{(1 - r.z) / 2:3}$, at most #{1 / Wp^2:3}", colour: "green" }];
    } else {
      lines.push("r = r0 hidden");
      rows = [{ text: "$\\theta = #{th:1}$°, $\\phi = #{fi:1}$°" }, { text: "$P(|0\\rangle) = \\cos^2(\\theta/2) = #{(1 + r.z) / 2:3}$" }];
    }
    if (mode === "measure") {
      const n = axis === "z" ? "point(0, 0, 1)" : axis === "x" ? "point(1, 0, 0)" : "point(0, 1, 0)";
      lines.push(`na = ${n} hidden`, "pu = (1 + dot(na, r)) / 2", "vector(point(0, 0, 0), na * 1.2) purple thick", "vector(point(0, 0, 0), na * -1.2) purple", "segment(r, na * dot(na, r)) purple dashed");
      rows = [{ text: `measuring along ${axis}: $P(+) = (1 + n\\cdot r)/2 = #{pu:3}$`, colour: "purple" }, { text: "$P(-) = #{1 - pu:3}$", colour: "purple" }];
    }
    lines.push("vector(point(0, 0, 0), r) red thick", "point(r.x, r.y, r.z) red size=6");
    rows.forEach((row, i) => lines.push(`text(-1.3, ${p6(1.3 - 0.22 * i)}, "${row.text}") ${row.colour ?? ""} at=below_right`));
    return lines.join("\n");
  },
};

export const QUANTUM_SCENARIOS: readonly Scenario[] = [infiniteWell, quantumOscillator, tunneling, wavePacket, hydrogenOrbitals, blochSphere];

