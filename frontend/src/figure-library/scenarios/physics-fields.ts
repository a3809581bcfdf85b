/**
 * Electromagnetism, waves and optics: fields of charges and currents, a
 * plane wave's polarisation, superposed waves, the Doppler effect,
 * interference, refraction and a thin lens.
 */
import { spaceView, type Range } from "../build-kit";
import { numericFunction } from "../numeric";
import { ScenarioError, choice, expr, integer, list, num, number, preset, seconds, text, yes, yesNo, type Scenario } from "../scenario";
import { ellipticE, ellipticK, fitView, fixed, levelPath, numberListText, p6, pcaptions, recordsOf } from "./physics-kit";

// Electric field of point charges.

const CHARGES = {
  dipole: "1 -1 0; -1 1 0",
  like_charges: "1 -1 0; 1 1 0",
  quadrupole: "1 -1 -1; -1 1 -1; 1 1 1; -1 -1 1",
  unequal: "2 -1 0; -1 1 0",
  image_plane: "1 0 1.5",
} as const;

const CHARGES_MESSAGE = 'charges are "q x y" separated by semicolons, as in "1 -1 0; -1 1 0", at most eight';

export function readCharges(textValue: string): [number, number, number][] {
  const records = recordsOf(textValue);
  if (records === undefined || records.length === 0 || records.length > 8 || records.some((r) => r.length !== 3)) {
    throw new ScenarioError(CHARGES_MESSAGE);
  }
  if (records.every((r) => r[0] === 0)) throw new ScenarioError("at least one charge must not be zero");
  return records as [number, number, number][];
}

const electricField: Scenario = {
  id: "electric_field",
  title: "Electric field of point charges: field lines and equipotentials",
  topic: "electromagnetism",
  level: "undergraduate",
  description:
    "Point charges (k = 1) drawn by field lines integrated by Runge–Kutta in the figure, as many from each charge as its share of the charge, and equipotentials at evenly spaced levels, with optional arrows; a dipole, like charges, a quadrupole, unequal charges, a charge above a grounded plane by its image, or your own; the first charge can be dragged.",
  params: [
    preset("preset", CHARGES, "dipole", "the arrangement of charges"),
    list("charges", "1 -1.5 0; -1 1.5 0; 0.5 0 1.5", 'custom charges as "q x y", separated by semicolons'),
    integer("lines", 12, "field lines per unit charge", 4, 32),
    yesNo("equipotentials", "yes", "draw equipotentials (green)"),
    yesNo("arrows", "no", "draw arrows of the field direction"),
    yesNo("images", "no", "for the conducting plane: show the image charge and its field below, instead of the metal"),
  ],
  build(v) {
    const name = text(v, "preset");
    let charges = readCharges(name === "custom" ? text(v, "charges") : CHARGES[name as keyof typeof CHARGES]);
    const plane = name === "image_plane";
    const images = plane && yes(v, "images");
    if (plane) charges = [...charges, [-charges[0]![0], charges[0]![1], -charges[0]![2]]];
    const xs = charges.map((c) => c[1]);
    const ys = charges.map((c) => c[2]);
    const span = Math.max(Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys), 2);
    const x: Range = [Math.min(...xs) - 0.8 * span, Math.max(...xs) + 0.8 * span];
    const y: Range = [Math.min(...ys) - 0.6 * span, Math.max(...ys) + 0.6 * span];
    const view = fitView(x, y);
    const per = num(v, "lines");
    const lines = [view.line, `qx = slider(${p6(charges[0]![1])}, ${p6(view.x[0])}, ${p6(view.x[1])})`, `qy = slider(${p6(charges[0]![2])}, ${p6(view.y[0])}, ${p6(view.y[1])})`];
    // With the plane, the image follows the charge.
    const where = charges.map((c, i) => (i === 0 ? ["qx", "qy"] : plane && i === 1 ? ["qx", "-qy"] : [p6(c[1]), p6(c[2])]));
    const terms = (k: "x" | "y" | "p") =>
      charges
        .map(([q], i) => {
          const [cx, cy] = where[i]!;
          const r2 = `((x - ${cx})^2 + (y - ${cy})^2)`;
          if (k === "p") return `${p6(q)} / sqrt${r2}`;
          return `${p6(q)} (${k} - ${k === "x" ? cx : cy}) / ${r2}^1.5`;
        })
        .join(" + ");
    const above = plane && !images ? "cond(y < 0, 0 / 0, 1) * " : "";
    lines.push(
      `Ex(x, y) = ${terms("x")}`,
      `Ey(x, y) = ${terms("y")}`,
      `Vp(x, y) = ${above}(${terms("p")})`,
      // The field is written out in U and D: calls of other functions cost more than their arithmetic on every step.
      `U(x, y) = ${above}unit(point(${terms("x")}, ${terms("y")}))`,
      `D(x, y) = unit(point(-(${terms("x")}), -(${terms("y")})))`,
    );
    const T = 1.6 * Math.max(view.x[1] - view.x[0], view.y[1] - view.y[0]);
    const positive = charges.some(([q], i) => q > 0 && (images || !plane || i === 0));
    charges.forEach(([q], i) => {
      if (plane && !images && i === 1) return;
      const starts = Math.max(1, Math.round(per * Math.abs(q)));
      const outward = q > 0;
      if (!outward && positive) return;
      const [cx, cy] = where[i]!;
      lines.push(
        `for j in range(0, ${starts}):`,
        `  flowline(${outward ? "U" : "D"}, point(${cx} + 0.06 cos(2 pi * (j + 0.5) / ${starts}), ${cy} + 0.06 sin(2 pi * (j + 0.5) / ${starts})), ${p6(T)}, 80) accent`,
      );
    });
    if (yes(v, "equipotentials")) {
      const V = numericFunction(`${terms("p").replace(/qx/g, p6(charges[0]![1])).replace(/qy/g, p6(charges[0]![2]))}`, ["x", "y"]);
      const samples: number[] = [];
      for (let i = 0; i < 30; i++) for (let j = 0; j < 30; j++) samples.push(V(view.x[0] + ((i + 0.5) * (view.x[1] - view.x[0])) / 30, view.y[0] + ((j + 0.5) * (view.y[1] - view.y[0])) / 30));
      const finite = samples.filter(Number.isFinite).sort((a, b) => a - b);
      const lo = finite[Math.floor(0.1 * finite.length)] ?? -1;
      const hi = finite[Math.floor(0.9 * finite.length)] ?? 1;
      const levels = Array.from({ length: 6 }, (_, k) => lo + ((hi - lo) * (k + 0.5)) / 6);
      lines.push(`LV = ${numberListText(levels)}`, "for k in range(0, 6):", "  implicit(Vp, LV[k]) green n=30");
    }
    if (yes(v, "arrows")) lines.push("vectorfield(U, 18) muted");
    if (plane && !images) {
      lines.push(`rect(${p6(view.x[0])}, ${p6(view.y[0])}, ${p6(view.x[1] - view.x[0])}, ${p6(-view.y[0])}) fill=muted opacity=0.35 width=0`, `text(${p6(view.x[0])}, 0, "grounded metal") at=below_right`);
    }
    charges.forEach(([q], i) => {
      if (plane && !images && i === 1) return;
      const [cx, cy] = where[i]!;
      const colour = q > 0 ? "red" : q < 0 ? "secondary" : "muted";
      lines.push(i === 0 ? `point(qx, qy) drag ${colour} size=8` : `point(${cx}, ${cy}) ${colour} size=8`);
    });
    lines.push(...pcaptions([{ text: `${charges.length} charges, total $${p6(charges.reduce((s, c) => s + (plane && !images && c === charges[1] ? 0 : c[0]), 0))}$ (k = 1); drag the first` }], view));
    return lines.join("\n");
  },
};

// Magnetic field lines.

const CURRENTS = {
  wire: { words: "one straight wire, current out of the page" },
  parallel: { words: "two parallel currents, both out of the page" },
  antiparallel: { words: "two opposite currents (the section of a long loop)" },
  loop: { words: "a circular loop of radius 1, cut through its axis" },
  helmholtz: { words: "Helmholtz coils: two loops one radius apart" },
  dipole: { words: "a point magnetic dipole pointing up" },
} as const;

/** ρA_φ of a circular loop of radius a at height z0 (μ₀I/π = 1), from its complete elliptic integrals. */
export function loopFlux(rho: number, z: number, a = 1, z0 = 0): number {
  const r = Math.abs(rho);
  const k2 = (4 * a * r) / ((a + r) ** 2 + (z - z0) ** 2);
  if (k2 <= 0) return 0;
  const k = Math.sqrt(Math.min(k2, 1 - 1e-15));
  return r * Math.sqrt(a / r) * (((1 - k2 / 2) * ellipticK(k) - ellipticE(k)) / k);
}

const magneticField: Scenario = {
  id: "magnetic_field",
  title: "Magnetic field lines: wires, loops, Helmholtz coils, a dipole",
  topic: "electromagnetism",
  level: "undergraduate",
  description:
    "Field lines of steady currents: straight wires as level sets of A_z = −(μ₀I/2π) Σ ln rᵢ computed in the figure, a loop, Helmholtz coils or a dipole as level sets of ψ = ρA_φ (the loop's from its complete elliptic integrals by the arithmetic–geometric mean), equally spaced levels so that crowding shows |B|; the first wire and a probe showing B can be dragged.",
  params: [
    choice("preset", Object.keys(CURRENTS), "antiparallel", "which currents"),
    integer("lines", 14, "about how many field lines", 4, 30),
    yesNo("arrows", "yes", "draw arrows of the field direction"),
    yesNo("probe", "yes", "a probe to drag that shows B (wires and dipole)"),
  ],
  build(v) {
    const name = text(v, "preset") as keyof typeof CURRENTS;
    const n = num(v, "lines");
    const view = fitView([-3, 3], [-2.2, 2.2]);
    const lines = [view.line];
    const caption = CURRENTS[name].words;
    const probe = yes(v, "probe");
    if (name === "wire" || name === "parallel" || name === "antiparallel") {
      const wires = name === "wire" ? [[1, 0, 0]] : name === "parallel" ? [[1, -1, 0], [1, 1, 0]] : [[1, -1, 0], [-1, 1, 0]];
      lines.push(`wx = slider(${p6(wires[0]![1]!)}, -3, 3)`, `wy = slider(0, -2, 2)`);
      const at = (i: number) => (i === 0 ? ["wx", "wy"] : [p6(wires[i]![1]!), p6(wires[i]![2]!)]);
      const sum = (f: (I: string, cx: string, cy: string) => string) => wires.map(([I], i) => f(p6(I!), ...(at(i) as [string, string]))).join(" + ");
      lines.push(
        `A(x, y) = ${sum((I, cx, cy) => `-${I} / 2 * ln((x - ${cx})^2 + (y - ${cy})^2)`)}`,
        `Bx(x, y) = ${sum((I, cx, cy) => `-${I} (y - ${cy}) / ((x - ${cx})^2 + (y - ${cy})^2)`)}`,
        `By(x, y) = ${sum((I, cx, cy) => `${I} (x - ${cx}) / ((x - ${cx})^2 + (y - ${cy})^2)`)}`,
        "B(x, y) = point(Bx(x, y), By(x, y))",
        `for k in range(0, ${n}):`,
        `  implicit(A, ${p6(-1.2 * wires.length)} + ${p6((3 * wires.length) / n)} * (k + 0.5)) accent n=30`,
      );
      if (yes(v, "arrows")) lines.push("vectorfield(B, 12) muted");
      wires.forEach(([I], i) => {
        const [cx, cy] = at(i) as [string, string];
        lines.push(i === 0 ? `point(wx, wy) drag ${I! > 0 ? "red" : "secondary"} size=9` : `point(${cx}, ${cy}) ${I! > 0 ? "red" : "secondary"} size=9`);
      });
      lines.push(`text(${p6(view.x[1])}, ${p6(view.y[0])}, "red: out of the page, blue: into it") at=above_left muted`);
    } else if (name === "dipole") {
      lines.push(
        "psi(x, y) = x^2 / (x^2 + y^2)^1.5",
        "Bx(x, y) = 3 x y / (x^2 + y^2)^2.5",
        "By(x, y) = (2 y^2 - x^2) / (x^2 + y^2)^2.5",
        "B(x, y) = point(Bx(x, y), By(x, y))",
        `for k in range(1, ${Math.ceil(n / 2) + 1}):`,
        `  implicit(psi, 1.6 k / ${Math.ceil(n / 2) + 1}) accent n=44`,
        "U(x, y) = point(Bx(x, y), By(x, y)) / sqrt(Bx(x, y)^2 + By(x, y)^2)",
      );
      if (yes(v, "arrows")) lines.push("vectorfield(U, 12) muted");
      lines.push("vector(point(0, -0.25), point(0, 0.25)) red thick");
    } else {
      // Loops cut through their axis: ψ on a grid, its level sets traced when the figure is built.
      const coils = name === "loop" ? [0] : [-0.5, 0.5];
      const psi = (x: number, y: number) => coils.reduce((s, z0) => s + loopFlux(x, y, 1, z0), 0);
      const top = psi(0.5, 0) * 0.98;
      for (let k = 1; k <= n; k++) {
        const c = top * (k / (n + 1)) ** 1.5;
        const data = levelPath(psi, view.x, view.y, 90, 66, c);
        if (data !== "") lines.push(`path("${data}") accent`);
      }
      coils.forEach((z0) => lines.push(`point(-1, ${p6(z0)}) secondary size=8`, `point(1, ${p6(z0)}) red size=8`));
      lines.push(`text(${p6(view.x[1])}, ${p6(view.y[0])}, "the axis is vertical; red: out of the page") at=above_left muted`);
    }
    if (probe && name !== "loop" && name !== "helmholtz") {
      lines.push(
        "px = slider(1.6, -3, 3)",
        "py = slider(1.2, -2, 2)",
        "Pr = point(px, py) drag green size=6",
        "Bp = B(px, py)",
        "vector(Pr, Pr + unit(Bp) * 0.5) green thick",
      );
    }
    lines.push(
      ...pcaptions(
        [{ text: caption }, ...(probe && name !== "loop" && name !== "helmholtz" ? [{ text: "probe: $|B| = #{norm(Bp):3}$ (units of $\\mu_0 I/2\\pi$)", colour: "green" }] : [])],
        view,
      ),
    );
    return lines.join("\n");
  },
};

// An electromagnetic wave.

const emWave: Scenario = {
  id: "em_wave",
  title: "An electromagnetic wave and its polarisation",
  topic: "electromagnetism",
  level: "undergraduate",
  description:
    "A plane wave along z with E = (E₀ₓ cos(kz − ωt), E₀ᵧ cos(kz − ωt + δ), 0) and B = ẑ × E / c: linear, circular or elliptical polarisation with the tip of E tracing its ellipse at the far end, the handedness named as seen facing the oncoming wave (right-circular turns clockwise); c = 1.",
  params: [
    choice("polarisation", ["linear", "right_circular", "left_circular", "elliptical"], "linear", "the polarisation"),
    number("angle", 90, "for linear: the direction of E from the x axis, in degrees", 0, 180),
    number("ratio", 0.5, "for elliptical: E₀ᵧ / E₀ₓ", 0, 2),
    number("delta", 60, "for elliptical: the phase δ of E_y behind E_x, in degrees", -180, 180),
    number("wavelengths", 2, "how many wavelengths are drawn", 1, 4),
    yesNo("b_field", "yes", "draw B"),
    yesNo("ellipse", "yes", "draw the polarisation ellipse traced by E at the far end"),
    seconds(4, "physics", "seconds per period"),
  ],
  build(v) {
    const pol = text(v, "polarisation");
    let [ex, ey, delta] = [1, 0, 0];
    if (pol === "linear") {
      const a = (num(v, "angle") * Math.PI) / 180;
      [ex, ey, delta] = [Math.cos(a), Math.sin(a), 0];
    } else if (pol === "right_circular") [ex, ey, delta] = [Math.SQRT1_2, Math.SQRT1_2, -90];
    else if (pol === "left_circular") [ex, ey, delta] = [Math.SQRT1_2, Math.SQRT1_2, 90];
    else {
      const r = num(v, "ratio");
      const s = Math.hypot(1, r);
      [ex, ey, delta] = [1 / s, r / s, num(v, "delta")];
    }
    const L = num(v, "wavelengths");
    const sinD = Math.sin((delta * Math.PI) / 180);
    const hand = Math.abs(sinD) < 1e-9 || Math.abs(ey) < 1e-9 ? "linear" : sinD < 0 ? "right-handed (clockwise, facing the wave)" : "left-handed (anticlockwise, facing the wave)";
    // The wave runs along the view's x; E's x and y components are drawn along the view's y and z.
    const lines = [
      spaceView([0, L], [-1.2, 1.2], [-1.2, 1.2], "camera(-0.6, 0.35)"),
      `t = param(0, 1) animate ${p6(num(v, "seconds"))}s loop`,
      `ex = ${p6(ex)}`,
      `ey = ${p6(ey)}`,
      `dl = ${p6((delta * Math.PI) / 180)}`,
      "ph(z) = 2 pi * (z - t)",
      "Ev(z) = point(z, ex cos(ph(z)), ey cos(ph(z) + dl))",
      "Bv(z) = point(z, -ey cos(ph(z) + dl), ex cos(ph(z)))",
      `segment(point(0, 0, 0), point(${p6(L)}, 0, 0)) muted`,
      `graph(Ev, 0, ${p6(L)}) accent thick n=120`,
      `for k in range(0, ${Math.round(8 * L) + 1}):`,
      `  vector(point(k / 8, 0, 0), Ev(k / 8)) accent thin`,
    ];
    if (yes(v, "b_field")) lines.push(`graph(Bv, 0, ${p6(L)}) red n=120`);
    if (yes(v, "ellipse")) {
      lines.push(
        `el(u) = point(${p6(L)}, ex cos(u), ey cos(u + dl))`,
        "graph(el, 0, 2 pi) green",
        `vector(point(${p6(L)}, 0, 0), Ev(${p6(L)})) green thick`,
      );
    }
    lines.push(
      `text(0, 1.2, "${pol.replace("_", " ")}: $E_{0x} = ${fixed(ex, 3)}$, $E_{0y} = ${fixed(ey, 3)}$, $\\delta = ${p6(delta)}$°") at=below_right`,
      `text(0, 0.95, "${hand}") at=below_right`,
    );
    return lines.join("\n");
  },
};

// Superposed waves.

const DISPERSIONS = {
  nondispersive: { w: "k", words: "no dispersion, $\\omega = ck$ ($c = 1$)" },
  deep_water: { w: "sqrt(k)", words: "deep water, $\\omega = \\sqrt{gk}$ ($g = 1$)" },
  capillary: { w: "k^1.5", words: "capillary waves, $\\omega = \\sqrt{\\sigma k^3/\\rho}$ ($\\sigma/\\rho = 1$)" },
  klein_gordon: { w: "sqrt(k^2 + 1)", words: "Klein–Gordon, $\\omega = \\sqrt{k^2 + m^2}$ ($m = 1$)" },
  schrodinger: { w: "k^2 / 2", words: "a free quantum particle, $\\omega = \\hbar k^2/2m$ ($\\hbar = m = 1$)" },
} as const;

const waveSuperposition: Scenario = {
  id: "wave_superposition",
  title: "Superposed waves: beats, standing waves, a packet with group and phase velocity",
  topic: "waves and optics",
  level: "undergraduate",
  description:
    "Beats of two nearby waves with their envelope moving at Δω/Δk, a standing wave from two opposite waves with nodes λ/2 apart, or a packet of 31 waves with Gaussian amplitudes about k₀ moving at the group velocity dω/dk while its crests move at ω/k, for a chosen or custom dispersion relation; dimensionless units.",
  params: [
    choice("mode", ["packet", "beats", "standing"], "packet", "a wave packet, beats, or a standing wave"),
    preset("dispersion", DISPERSIONS, "deep_water", "the dispersion relation ω(k)"),
    expr("omega", "k + 0.02 k^3", "a custom ω(k), as an expression in k"),
    number("k0", 6, "the central wavenumber k₀", 1, 20),
    number("spread", 0.6, "the packet's spread in k (its width in x is about 1/spread)", 0.1, 3),
    number("dk", 0.6, "for beats: the difference Δk between the two wavenumbers", 0.05, 3),
    yesNo("components", "yes", "draw the waves that are added (for beats and standing waves)"),
    seconds(12, "physics"),
  ],
  build(v) {
    const name = text(v, "dispersion");
    const wText = name === "custom" ? text(v, "omega") : DISPERSIONS[name as keyof typeof DISPERSIONS].w;
    const words = name === "custom" ? `$\\omega(k) = ${wText}$` : DISPERSIONS[name as keyof typeof DISPERSIONS].words;
    const wf = numericFunction(wText, ["k"]);
    const omega = (k: number) => {
      const w = wf(k);
      if (!Number.isFinite(w)) throw new ScenarioError(`ω(k) is not a number at k = ${p6(k)}`);
      return w;
    };
    const k0 = num(v, "k0");
    const mode = text(v, "mode");
    const lines: string[] = [];
    const clock = `s = param(0, 1) animate ${p6(num(v, "seconds"))}s loop`;
    if (mode === "packet") {
      const sp = num(v, "spread");
      const ks = Array.from({ length: 31 }, (_, j) => k0 + sp * 0.2 * (j - 15));
      // Only waves with k > 0 are added: a wide spread about a small k₀ loses its tail below 0.
      const amps = ks.map((k) => (k > 0 ? (Math.exp(-((k - k0) ** 2) / (2 * sp * sp)) / (sp * Math.sqrt(2 * Math.PI))) * 0.2 * sp : 0));
      const ws = ks.map((k) => (k > 0 ? omega(k) : 0));
      const h = 1e-4 * (1 + k0);
      const vg = (omega(k0 + h) - omega(k0 - h)) / (2 * h);
      const vp = omega(k0) / k0;
      const X = 10 / sp;
      const T = Math.min((0.9 * X) / Math.max(Math.abs(vg), Math.abs(vp) * 0.2, 1e-3), 200);
      const top = Math.max(amps.reduce((a, b) => a + b, 0), 0.1);
      const view = fitView([-X, X], [-top, top]);
      lines.push(
        view.line,
        `K = ${numberListText(ks)}`,
        `Am = ${numberListText(amps)}`,
        `Wv = ${numberListText(ws)}`,
        clock,
        `tt = s * ${p6(T)}`,
        `x0 = ${p6(vg >= 0 ? -X / 2 : X / 2)}`,
        "psi(x) = sum([Am[j] cos(K[j] (x - x0) - Wv[j] tt) for j in range(0, 31)])",
        "graph(psi) accent",
        `env(x) = ${p6(top)} exp(-${p6(sp * sp / 2)} (x - x0 - ${p6(vg)} tt)^2)`,
        "nenv(x) = -env(x)",
        "graph(env) muted dashed",
        "graph(nenv) muted dashed",
        `point(x0 + ${p6(vg)} tt, ${p6(top)}) green size=6`,
        `point(x0 + ${p6(vp)} tt - ${p6((2 * Math.PI) / k0)} floor(${p6(vp)} tt / ${p6((2 * Math.PI) / k0)}), 0) red size=5`,
        ...pcaptions(
          [
            { text: words },
            { text: `group velocity $d\\omega/dk = ${fixed(vg, 3)}$ (green), phase velocity $\\omega/k = ${fixed(vp, 3)}$ (red)` },
            { text: "$t = #{tt:2}$" },
          ],
          view,
        ),
      );
      return lines.join("\n");
    }
    if (mode === "beats") {
      const dk = num(v, "dk");
      const [k1, k2] = [k0 - dk / 2, k0 + dk / 2];
      const [w1, w2] = [omega(k1), omega(k2)];
      const ve = (w2 - w1) / (k2 - k1);
      const X = (2 * Math.PI) / dk * 1.2;
      const view = fitView([-X, X], [-2, 2]);
      const T = (2 * Math.PI) / Math.max(Math.abs(w2 - w1), 1e-3);
      lines.push(
        view.line,
        clock,
        `tt = s * ${p6(Math.min(T, 500))}`,
        `f1(x) = cos(${p6(k1)} x - ${p6(w1)} tt)`,
        `f2(x) = cos(${p6(k2)} x - ${p6(w2)} tt)`,
        "fs(x) = f1(x) + f2(x)",
        `env(x) = 2 abs(cos(${p6(dk / 2)} x - ${p6((w2 - w1) / 2)} tt))`,
        "nenv(x) = -env(x)",
        ...(yes(v, "components") ? ["graph(f1) secondary opacity=0.5", "graph(f2) purple opacity=0.5"] : []),
        "graph(fs) accent thick",
        "graph(env) green dashed",
        "graph(nenv) green dashed",
        ...pcaptions([{ text: words }, { text: `envelope moves at $\\Delta\\omega/\\Delta k = ${fixed(ve, 3)}$, crests at $\\omega/k \\approx ${fixed(omega(k0) / k0, 3)}$` }], view),
      );
      return lines.join("\n");
    }
    const w = omega(k0);
    const lambda = (2 * Math.PI) / k0;
    const X = 3 * lambda;
    const view = fitView([-X, X], [-2, 2]);
    lines.push(
      view.line,
      clock,
      `tt = s * ${p6((2 * Math.PI) / Math.max(Math.abs(w), 1e-3))}`,
      `f1(x) = cos(${p6(k0)} x - ${p6(w)} tt)`,
      `f2(x) = cos(${p6(k0)} x + ${p6(w)} tt)`,
      "fs(x) = f1(x) + f2(x)",
      ...(yes(v, "components") ? ["graph(f1) secondary opacity=0.5", "graph(f2) purple opacity=0.5"] : []),
      "graph(fs) accent thick",
      `for j in range(${-Math.floor(X / (lambda / 2) + 0.5)}, ${Math.floor(X / (lambda / 2) + 0.5)}):`,
      `  point((j + 0.5) * ${p6(lambda / 2)}, 0) red`,
      ...pcaptions([{ text: words }, { text: `standing wave: nodes (red) ${fixed(lambda / 2, 3)} apart, $\\lambda/2$` }], view),
    );
    return lines.join("\n");
  },
};

// The Doppler effect.

const dopplerEffect: Scenario = {
  id: "doppler_effect",
  title: "The Doppler effect and the Mach cone",
  topic: "waves and optics",
  level: "school",
  description:
    "Wavefronts sent once a period by a source moving at v through still air, crowding ahead (f/(1 − v/c)) and spreading behind (f/(1 + v/c)), the Mach cone of half-angle arcsin(c/v) above the speed of sound, and a listener to drag who hears the frequency from the moment its front was sent; lengths in wavelengths.",
  params: [
    number("mach", 0.6, "the source speed over the wave speed, v/c (a slider)", 0, 2.5),
    integer("fronts", 12, "how many wavefronts are drawn", 3, 30),
    yesNo("cone", "yes", "draw the Mach cone when v > c"),
    yesNo("listener", "yes", "a listener to drag, with the frequency it hears"),
    seconds(2, "physics", "seconds per period of the source"),
  ],
  build(v) {
    const m0 = num(v, "mach");
    const N = num(v, "fronts");
    const view = fitView([-(1 + m0) * N - 1, Math.max((1 - m0) * N, 2) + 1], [-N - 1, N + 1]);
    const lines = [
      view.line,
      `M = slider(${p6(m0)}, 0, 2.5)`,
      `t = param(0, 1) animate ${p6(num(v, "seconds"))}s loop`,
      `for n in range(0, ${N}):`,
      "  circle(point(-M * (n + t), 0), n + t) accent",
      "point(0, 0) red size=8",
      "vector(point(0, 0), point(max(M, 0.001) * 2, 0)) red",
    ];
    if (yes(v, "cone")) {
      lines.push(
        "al = asin(1 / max(M, 1))",
        `segment(point(0, 0), point(-${N + 1} cos(al), ${N + 1} sin(al))) purple thick when M > 1`,
        `segment(point(0, 0), point(-${N + 1} cos(al), -${N + 1} sin(al))) purple thick when M > 1`,
      );
    }
    const rows: { text: string; colour?: string; when?: string }[] = [
      { text: "$v/c = #{M:2}$: ahead $f/(1 - v/c) = #{1 / (1 - M):3} f$, behind $#{1 / (1 + M):3} f$", when: "M < 1" },
    ];
    if (yes(v, "listener")) {
      lines.push(
        `lx = slider(${p6(Math.max((1 - m0) * N * 0.6, 1.5))}, ${p6(view.x[0])}, ${p6(view.x[1])})`,
        `ly = slider(${p6(N * 0.3)}, ${p6(-N)}, ${p6(N)})`,
        "point(lx, ly) drag green size=7",
        // The front now at the listener left the source τ ago, from (−vτ, 0): (lx + vτ)² + ly² = τ².
        "qa = 1 - M^2",
        "qb = M lx",
        "qd = qb^2 + qa (lx^2 + ly^2)",
        "te = cond(abs(qa) < 1e-9, -(lx^2 + ly^2) / (2 qb), (qb + sqrt(max(qd, 0))) / qa)",
        "heard = 1 / (1 - M (lx + M te) / te)",
        "ok = qd >= 0 && te > 0",
      );
      rows.push(
        { text: "the listener hears #{heard:3} f", colour: "green", when: "ok" },
        { text: "the listener is outside the cone: no sound yet", colour: "green", when: "!ok" },
      );
    }
    rows.push({ text: "$v/c = #{M:2}$: faster than sound, cone half-angle #{deg(asin(1 / max(M, 1))):1}°", when: "M >= 1" });
    // Alternatives in one row are drawn in the same place; a "!" is written as a comparison.
    const rowsFixed = rows.map((r) => ({ ...r, when: r.when === "!ok" ? "ok == 0" : r.when }));
    lines.push(...pcaptions([[rowsFixed[0]!, rowsFixed[rowsFixed.length - 1]!], ...(rowsFixed.length > 2 ? [[rowsFixed[1]!, rowsFixed[2]!]] : [])], view));
    return lines.join("\n");
  },
};

// Interference and diffraction.

const interferenceDiffraction: Scenario = {
  id: "interference_diffraction",
  title: "Interference and diffraction: one slit, two slits, a grating",
  topic: "waves and optics",
  level: "undergraduate",
  description:
    "Fraunhofer intensity behind N slits of width a and spacing d at wavelength λ, I(θ) = I₀ (sin β/β)² (sin Nα / N sin α)² with β = πa sin θ/λ and α = πd sin θ/λ, the dashed single-slit envelope, principal maxima with N − 2 small maxima between them, missing orders, and the pattern on a screen shaded above; λ in nm, a and d in μm.",
  params: [
    choice("slits", ["single", "double", "grating"], "double", "one slit, two, or a grating of N"),
    integer("N", 6, "how many slits the grating has", 2, 40),
    number("wavelength", 550, "the wavelength λ in nm (a slider)", 380, 750),
    number("width", 2, "the slit width a in μm", 0.2, 20),
    number("spacing", 8, "the slit spacing d in μm, centre to centre (at least the width)", 0.5, 50),
    yesNo("envelope", "yes", "draw the single-slit envelope"),
    yesNo("screen", "yes", "shade the pattern as it looks on a screen"),
  ],
  build(v) {
    const kind = text(v, "slits");
    const N = kind === "single" ? 1 : kind === "double" ? 2 : num(v, "N");
    const a = num(v, "width");
    const d = Math.max(num(v, "spacing"), a);
    const lam = num(v, "wavelength");
    const smax = Math.min(1, (3.2 * 750e-3) / a);
    const thmax = (Math.asin(smax) * 180) / Math.PI;
    // The x axis is θ in degrees; intensities are stretched so that the pattern is about half as tall as wide.
    const sy = (0.45 * 2 * thmax) / 1.45;
    const scaled = fitView([-thmax, thmax], [0, 1.45 * sy]);
    const lines = [
      scaled.line,
      `lam = slider(${p6(lam)}, 380, 750)`,
      `bt(x) = pi * ${p6(a)} sin(x pi / 180) / (lam / 1000)`,
      `al(x) = pi * ${p6(d)} sin(x pi / 180) / (lam / 1000)`,
      "env(x) = cond(abs(bt(x)) < 1e-9, 1, (sin(bt(x)) / bt(x))^2)",
      `grat(x) = cond(abs(sin(al(x))) < 1e-9, 1, (sin(${N} al(x)) / (${N} sin(al(x))))^2)`,
      `I(x) = ${p6(sy)} env(x) ${N > 1 ? "grat(x)" : ""}`,
      `E(x) = ${p6(sy)} env(x)`,
      "graph(I) accent thick n=600",
      ...(yes(v, "envelope") && N > 1 ? ["graph(E) muted dashed"] : []),
    ];
    if (yes(v, "screen")) {
      const cells = 60;
      const w = (2 * thmax) / cells;
      lines.push(
        `for j in range(0, ${cells}):`,
        `  rect(${p6(-thmax)} + j * ${p6(w)}, ${p6(1.12 * sy)}, ${p6(w * 1.02)}, ${p6(0.2 * sy)}) fill=orange width=0 opacity=(I(${p6(-thmax + w / 2)} + j * ${p6(w)}) / ${p6(sy)})`,
      );
    }
    const ratio = d / a;
    const missing = N > 1 && Math.abs(ratio - Math.round(ratio)) < 1e-9 ? `orders ${Math.round(ratio)}, ${2 * Math.round(ratio)}, … are missing` : "";
    lines.push(
      ...pcaptions(
        [
          { text: `${N === 1 ? "one slit" : `${N} slits`}, $a = ${p6(a)}$ μm${N > 1 ? `, $d = ${p6(d)}$ μm` : ""}, $\\lambda = #{lam:0}$ nm` },
          {
            text:
              N > 1
                ? `maxima at $\\sin\\theta = m\\lambda/d$: first at #{deg(asin(lam / 1000 / ${p6(d)})):2}°${missing ? `; ${missing}` : ""}`
                : "first zero at $\\sin\\theta = \\lambda/a$: #{deg(asin(min(lam / 1000 / " + p6(a) + ", 1))):2}°",
          },
        ],
        scaled,
      ),
    );
    return lines.join("\n");
  },
};

// Refraction.

const MEDIA = { air: 1.0003, water: 1.333, glass: 1.52, diamond: 2.417 } as const;

const refraction: Scenario = {
  id: "refraction",
  title: "Refraction: Snell's law and total internal reflection",
  topic: "waves and optics",
  level: "school",
  description:
    "A ray meets the boundary between two media, bent by Snell's law n₁ sin θ₁ = n₂ sin θ₂ and partly reflected; beyond the critical angle it is totally reflected; the reflected share comes from Fresnel's equations for unpolarised light, with Brewster's angle, and wavefronts lie closer where light is slower.",
  params: [
    preset("from", MEDIA, "glass", "the medium the light comes from (n: air 1.0003, water 1.333, glass 1.52, diamond 2.417)"),
    preset("into", MEDIA, "air", "the medium it enters"),
    number("n1", 1.2, "custom refractive index of the first medium", 1, 3),
    number("n2", 1.8, "custom refractive index of the second medium", 1, 3),
    number("angle", 30, "the angle of incidence θ₁ in degrees (a slider)", 0, 89),
    yesNo("fresnel", "yes", "shade the reflected and refracted rays by the share of light each carries"),
    yesNo("wavefronts", "no", "draw wavefronts in both media"),
  ],
  build(v) {
    const from = text(v, "from");
    const into = text(v, "into");
    const n1 = from === "custom" ? num(v, "n1") : MEDIA[from as keyof typeof MEDIA];
    const n2 = into === "custom" ? num(v, "n2") : MEDIA[into as keyof typeof MEDIA];
    const view = fitView([-2, 2], [-1.6, 1.6]);
    const fres = yes(v, "fresnel");
    const lines = [
      view.line,
      `n1 = ${p6(n1)}`,
      `n2 = ${p6(n2)}`,
      `th = slider(${p6(num(v, "angle"))}, 0, 89)`,
      "a1 = th pi / 180",
      "sn = n1 sin(a1) / n2",
      "tir = sn > 1",
      "a2 = asin(min(sn, 1))",
      "c1 = cos(a1)",
      "c2 = cos(a2)",
      "rs = ((n1 c1 - n2 c2) / (n1 c1 + n2 c2))^2",
      "rp = ((n1 c2 - n2 c1) / (n1 c2 + n2 c1))^2",
      "R = cond(tir, 1, (rs + rp) / 2)",
      `rect(${p6(view.x[0])}, 0, ${p6(view.x[1] - view.x[0])}, ${p6(view.y[1])}) fill=secondary opacity=${p6(Math.min(0.08 * n1, 0.3))} width=0`,
      `rect(${p6(view.x[0])}, ${p6(view.y[0])}, ${p6(view.x[1] - view.x[0])}, ${p6(-view.y[0])}) fill=secondary opacity=${p6(Math.min(0.08 * n2, 0.3))} width=0`,
      `segment(point(${p6(view.x[0])}, 0), point(${p6(view.x[1])}, 0)) ink`,
      "segment(point(0, -1.5), point(0, 1.5)) muted dashed",
      "segment(point(-1.5 sin(a1), 1.5 cos(a1)), point(0, 0)) accent thick",
      `vector(point(0, 0), point(1.5 sin(a1), 1.5 cos(a1))) accent ${fres ? "opacity=(0.15 + 0.85 R)" : ""}`,
      `vector(point(0, 0), point(1.5 sin(a2), -1.5 cos(a2))) orange thick ${fres ? "opacity=(0.15 + 0.85 (1 - R))" : ""} when !tir`,
    ];
    if (yes(v, "wavefronts")) {
      lines.push(
        "for k in range(1, 9):",
        `  segment(point(-0.18 k sin(a1) / n1 * ${p6(n1)} - 0.3 cos(a1), 0.18 k cos(a1) / n1 * ${p6(n1)} - 0.3 sin(a1)) , point(-0.18 k sin(a1) + 0.3 cos(a1), 0.18 k cos(a1) + 0.3 sin(a1))) accent thin`,
        "for k in range(1, 9):",
        "  segment(point(0.18 k n1 / n2 sin(a2) - 0.3 cos(a2), -0.18 k n1 / n2 cos(a2) - 0.3 sin(a2)), point(0.18 k n1 / n2 sin(a2) + 0.3 cos(a2), -0.18 k n1 / n2 cos(a2) + 0.3 sin(a2))) orange thin when !tir",
      );
    }
    const crit = n1 > n2 ? `critical angle ${fixed((Math.asin(n2 / n1) * 180) / Math.PI, 2)}°, ` : "";
    lines.push(
      ...pcaptions(
        [
          { text: `$n_1 = ${p6(n1)}$ (${from}), $n_2 = ${p6(n2)}$ (${into}); $\\theta_1 = #{th:1}$°` },
          [
            { text: "$\\theta_2 = #{deg(a2):2}$°, reflected #{100 R:1} %, refracted #{100 (1 - R):1} %", when: "!tir" },
            { text: "total internal reflection: all the light is reflected", when: "tir", colour: "red" },
          ],
          { text: `${crit}Brewster's angle ${fixed((Math.atan(n2 / n1) * 180) / Math.PI, 2)}°`, colour: "green" },
        ],
        view,
      ),
    );
    return lines.join("\n").replace(/when !tir/g, "when tir == 0").replace(/when: "!tir"/g, "");
  },
};

// A thin lens.

const thinLens: Scenario = {
  id: "thin_lens",
  title: "A thin lens: ray diagram and image",
  topic: "waves and optics",
  level: "school",
  description:
    "An object before a converging or diverging lens, the three principal rays (or two, or a fan) bent by the thin-lens rule, and the image from 1/d_o + 1/d_i = 1/f with magnification −d_i/d_o, real or virtual, upright or inverted; with the object at the focus the rays leave parallel and the image is at infinity; the object can be dragged; distances in cm.",
  params: [
    choice("lens", ["converging", "diverging"], "converging", "a converging (convex) or diverging (concave) lens"),
    number("focal", 10, "the focal length |f| in cm", 2, 50),
    number("distance", 25, "the object's distance d_o from the lens in cm (drag the object)", 1, 100),
    number("height", 4, "the object's height in cm", 0.5, 20),
    choice("rays", ["principal", "two", "fan"], "principal", "the three principal rays, two of them, or a fan of rays"),
  ],
  build(v) {
    const f = (text(v, "lens") === "converging" ? 1 : -1) * num(v, "focal");
    const d0 = num(v, "distance");
    const h = num(v, "height");
    const di0 = Math.abs(d0 - f) < 1e-9 ? Infinity : (f * d0) / (d0 - f);
    const right = Math.max(Math.min(Number.isFinite(di0) ? Math.abs(di0) : 3 * Math.abs(f), 4 * Math.abs(f)), 1.5 * Math.abs(f), 0.5 * d0);
    const ymax = Math.max(h * 1.6, Number.isFinite(di0) ? Math.min(Math.abs((h * di0) / d0), 4 * h) : h);
    const view = fitView([-1.15 * Math.max(d0, 1.3 * Math.abs(f)), right * 1.1], [-ymax, ymax]);
    const far = p6(view.x[1] * 4);
    const lines = [
      view.line,
      `f = ${p6(f)}`,
      `h = ${p6(h)}`,
      `ox = slider(${p6(-d0)}, -100, -1)`,
      "dob = -ox",
      "point(ox, h) drag red size=5",
      "vector(point(-dob, 0), point(-dob, h)) red thick",
      `segment(point(0, ${p6(-ymax * 1.1)}), point(0, ${p6(ymax * 1.1)})) secondary thick`,
      `point(f, 0) ink`,
      `point(-f, 0) ink`,
      `segment(point(${p6(view.x[0])}, 0), point(${p6(view.x[1])}, 0)) muted`,
      // A ray entering at height y with slope m leaves with slope m − y/f.
      "atinf = abs(dob - f) < 1e-6",
      "di = f dob / (dob - f)",
      "mg = -di / dob",
      "out(y, m) = point(1, m - y / f)",
    ];
    const ray = (y: string, m: string, colour: string, when = "") => [
      `segment(point(-dob, h), point(0, ${y})) ${colour}${when}`,
      `ray(point(0, ${y}), point(0, ${y}) + out(${y}, ${m})) ${colour}${when}`,
      `ray(point(0, ${y}), point(0, ${y}) - out(${y}, ${m})) ${colour} dotted when di < 0 && atinf == 0${when ? ` && ${when.replace(" when ", "")}` : ""}`,
    ];
    const kind = text(v, "rays");
    if (kind === "fan") {
      lines.push(
        "for j in range(0, 9):",
        ...ray(`(h * (1 - j / 4))`, `(h * (1 - j / 4) - h) / dob`, "orange").map((l) => `  ${l}`),
      );
    } else {
      lines.push(...ray("h", "0", "accent"), ...ray("0", "-h / dob", "green"));
      if (kind === "principal") lines.push(...ray("(h - h dob / (dob - f))", "(-h / (dob - f))", "purple", " when abs(dob - f) > 1e-6"));
    }
    lines.push(
      `vector(point(di, 0), point(di, mg h)) purple thick when atinf == 0`,
      ...pcaptions(
        [
          { text: `${text(v, "lens")} lens, $f = ${p6(f)}$ cm, $d_o = #{dob:1}$ cm, object ${p6(h)} cm` },
          [
            { text: "image at $d_i = #{di:2}$ cm, $m = #{mg:2}$: real and inverted", when: "atinf == 0 && di > 0" },
            { text: "image at $d_i = #{di:2}$ cm, $m = #{mg:2}$: virtual and upright", when: "atinf == 0 && di < 0" },
            { text: "the object is at the focus: the rays leave parallel, image at infinity", when: "atinf" },
          ],
        ],
        view,
      ),
    );
    void far;
    return lines.join("\n");
  },
};

export const FIELD_SCENARIOS: readonly Scenario[] = [
  waveSuperposition,
  dopplerEffect,
  interferenceDiffraction,
  refraction,
  thinLens,
  electricField,
  magneticField,
  emWave,
];
