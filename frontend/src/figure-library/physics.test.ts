import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { compileFigure, parseFigure, startValues } from "../figure-language";
import { figureFromFence, normaliseScenarioParams, scenarioById } from ".";
import oracles from "./fixtures/physics-oracles.json";
import { PHYSICS_SCENARIOS } from "./scenarios/physics-index";
import { ellipticE, ellipticK, jacobiEigen } from "./scenarios/physics-kit";
import { pendulumMotion, stiffness } from "./scenarios/physics-mechanics";
import { bestDragAngle, dragFlight } from "./scenarios/physics-projectile";
import { hydrogenMeanR, transmission, type Barrier } from "./scenarios/physics-quantum";
import { WIEN_LAMBDA, WIEN_NU, runCycle, wienPeak } from "./scenarios/physics-relativity-thermo";

/** Draws a fence at its start values; the texts it shows and its errors. */
function drawFence(attributes: Record<string, string>, body = "") {
  const fence = figureFromFence(body, attributes);
  if ("error" in fence) throw new Error(fence.error);
  const parsed = parseFigure(fence.source);
  const frame = compileFigure(parsed.ir).run(startValues(parsed.ir));
  const texts = frame.shapes.filter((s) => s.kind === "text").map((s) => (s as { text: string }).text);
  return { errors: [...parsed.errors, ...frame.errors], texts, shapes: frame.shapes };
}

/** The value of an expression of a scenario's figure at its start, read through a label the fence's body adds. */
function valueIn(attributes: Record<string, string>, expression: string): number {
  const { shapes, errors } = drawFence(attributes, `label(point(${expression}, 0), "probe")`);
  expect(errors).toEqual([]);
  const label = shapes.filter((s) => s.kind === "text").at(-1) as { at: { x: number } };
  return label.at.x;
}

/** The value of an expression of a figure in space, read from a caption the fence's body adds (9 decimals). */
function captionValue(attributes: Record<string, string>, expression: string): number {
  const { texts, errors } = drawFence(attributes, `text(0, 0, "probe #{${expression}:9}")`);
  expect(errors).toEqual([]);
  return Number(texts.at(-1)!.replace("probe ", ""));
}

const relative = (a: number, b: number) => Math.abs(a - b) / Math.max(Math.abs(b), 1e-300);

describe("physics helpers against their oracles", () => {
  test.each(oracles.elliptic)("K and E at k = $k", ({ k, K, E }) => {
    expect(relative(ellipticK(k), K)).toBeLessThan(1e-13);
    expect(relative(ellipticE(k), E)).toBeLessThan(1e-13);
  });

  test.each(oracles.pendulum)("the pendulum from $theta° on $length m swings with period 4K(sin(θ₀/2))/ω₀", ({ theta, length, period }) => {
    const m = pendulumMotion((theta * Math.PI) / 180, 0, length);
    expect(m.kind).toBe("libration");
    expect(relative(m.period, period)).toBeLessThan(1e-12);
  });

  test("going over the top and the separatrix: periods from the energy", () => {
    // With θ̇₀ = 2ω₀ at the bottom the pendulum is on the separatrix; faster, it turns with period 2K(1/κ)/(κω₀).
    expect(pendulumMotion(0, 2, 1).kind).toBe("separatrix");
    const fast = pendulumMotion(0, 3, 1);
    expect(fast.kind).toBe("rotation");
    // Far above the separatrix the turn takes about 2π / θ̇.
    expect(pendulumMotion(0, 200, 1).period).toBeCloseTo((2 * Math.PI) / (200 * Math.sqrt(9.81)), 5);
  });

  test.each(oracles.modes)("normal modes of $n masses with k_c = $kc", ({ n, kc, omega, vectors }) => {
    const { values, vectors: ours } = jacobiEigen(stiffness(n, kc));
    values.forEach((v, j) => expect(Math.sqrt(v)).toBeCloseTo(omega[j]!, 12));
    ours.forEach((vec, j) => vec.forEach((x, i) => expect(x).toBeCloseTo(vectors[j]![i]!, 10)));
    if (kc === 1) values.forEach((v, j) => expect(Math.sqrt(v)).toBeCloseTo(2 * Math.sin(((j + 1) * Math.PI) / (2 * (n + 1))), 12));
  });

  test.each(oracles.drag)("a $drag flight at $angle° and $speed m/s (g $g, v_t $terminal) lands where mpmath lands it", (o) => {
    const f = dragFlight({ angle: o.angle, speed: o.speed, height: o.height, g: o.g, drag: o.drag as "linear" | "quadratic", terminal: o.terminal });
    expect(relative(f.range, o.range)).toBeLessThan(1e-6);
    expect(relative(f.time, o.time)).toBeLessThan(1e-6);
    expect(f.states).toHaveLength(161);
    expect(f.states[160]![1]).toBeCloseTo(0, 9);
  });

  test("Wien's constants, from x = 5(1 − e^−x) and x = 3(1 − e^−x)", () => {
    expect(wienPeak(5)).toBeCloseTo(oracles.wien.lambda, 14);
    expect(wienPeak(3)).toBeCloseTo(oracles.wien.nu, 14);
    expect([WIEN_LAMBDA, WIEN_NU]).toEqual([4.965114231744276, 2.821439372122079]);
  });

  test.each([
    ["carnot", 7 / 5, 500, 300, 3, 1 - 300 / 500],
    ["carnot", 5 / 3, 1200, 250, 5, 1 - 250 / 1200],
    ["stirling", 7 / 5, 500, 300, 3, undefined],
    ["otto", 7 / 5, 1800, 300, 8, 1 - 8 ** (1 - 7 / 5)],
    ["otto", 5 / 3, 2500, 300, 10, 1 - 10 ** (1 - 5 / 3)],
    ["brayton", 7 / 5, 1500, 300, 10, 1 - 10 ** (1 - 7 / 5)],
    ["diesel", 7 / 5, 1800, 300, 18, undefined],
  ] as const)("%s (γ %d, %d K / %d K, ratio %d): the work over the heat taken in is the textbook efficiency", (name, gamma, Th, Tc, r, formula) => {
    const cycle = runCycle(name, gamma, Th, Tc, r);
    if (formula !== undefined) expect(cycle.efficiency).toBeCloseTo(formula, 12);
    if (name !== "stirling") expect(cycle.efficiency).toBeCloseTo(cycle.textbook, 12);
    expect(cycle.efficiency).toBeLessThan(cycle.carnot + 1e-12);
  });

  test.each(oracles.hydrogen)("hydrogen ⟨r⟩ of n = $n, l = $l is (3n² − l(l + 1))/2", ({ n, l, mean }) => {
    expect(hydrogenMeanR(n, l)).toBeCloseTo(mean, 8);
    expect(mean).toBeCloseTo((3 * n * n - l * (l + 1)) / 2, 10);
  });

  test.each(oracles.tunneling)("T of a $kind with V₀ $V0, a $a at E = $E", ({ kind, V0, a, E, T }) => {
    expect(transmission(kind as Barrier, V0, a, E)).toBeCloseTo(T, 6);
  });

  test("at E = V₀ the barrier takes the limit value 1/(1 + mV₀a²/2ħ²), and the figure shows it", () => {
    expect(transmission("barrier", 4, 1, 4)).toBe(1 / 3);
    expect(valueIn({ scenario: "tunneling", energy: "1" }, "T")).toBeCloseTo(1 / 3, 12);
    // The figure's matching gives the formula's T on either side of the limit too.
    for (const energy of ["0.6", "1.5", "2.9"]) {
      expect(valueIn({ scenario: "tunneling", energy }, "T")).toBeCloseTo(transmission("barrier", 4, 1, 4 * Number(energy)), 9);
    }
    expect(valueIn({ scenario: "tunneling", potential: "well", energy: "0.6" }, "T")).toBeCloseTo(transmission("well", 4, 1, 2.4), 9);
    expect(valueIn({ scenario: "tunneling", potential: "step", energy: "1.5" }, "T")).toBeCloseTo(transmission("step", 4, 0, 6), 9);
  });

  test.each(oracles.bloch)("measuring θ $theta°, φ $phi° along $axis gives (1 + n·r)/2", ({ theta, phi, axis, plus }) => {
    const p = captionValue({ scenario: "bloch_sphere", mode: "measure", theta: String(theta), phi: String(phi), axis }, "pu");
    expect(p).toBeCloseTo(plus, 8);
  });
});

describe("projectile_motion", () => {
  test("at 90° it lands where it started, and the longest range is still at the best angle for the speed", () => {
    const at = { scenario: "projectile_motion", angle: "90", speed: "20", height: "0" };
    expect(Math.abs(valueIn(at, "R"))).toBeLessThan(1e-12);
    expect(valueIn(at, "deg(best)")).toBeCloseTo(45, 10);
    expect(valueIn(at, "Rbest")).toBeCloseTo((20 * 20) / 9.81, 9);
    expect(valueIn({ ...at, height: "30" }, "deg(best)")).toBeCloseTo((Math.atan(20 / Math.sqrt(400 + 2 * 9.81 * 30)) * 180) / Math.PI, 10);
  });

  test("with quadratic drag a terminal speed of 300 m/s lands near the launch without air, 2 m/s falls almost straight down", () => {
    const free = (20 * 20) / 9.81;
    const thin = dragFlight({ angle: 45, speed: 20, height: 0, g: 9.81, drag: "quadratic", terminal: 300 });
    expect(thin.range / free).toBeGreaterThan(0.98);
    expect(thin.range).toBeLessThan(free);
    const thick = dragFlight({ angle: 45, speed: 20, height: 0, g: 9.81, drag: "quadratic", terminal: 2 });
    expect(thick.range).toBeLessThan(0.05 * free);
    // It comes down at about the terminal speed.
    expect(thick.impact).toBeGreaterThan(1.8);
    expect(thick.impact).toBeLessThan(2);
  });

  test("with drag launched flat from the ground it lands at the start instead of running underground", () => {
    const f = dragFlight({ angle: 0, speed: 30, height: 0, g: 9.81, drag: "linear", terminal: 25 });
    expect([f.range, f.time, f.height]).toEqual([0, 0, 0]);
    expect(f.states.every((s) => s[0] === 0 && s[1] === 0)).toBe(true);
    const drawn = drawFence({ scenario: "projectile_motion", angle: "0", drag: "quadratic" });
    expect(drawn.errors).toEqual([]);
    // From a height, a flat launch falls and lands ahead.
    expect(dragFlight({ angle: 0, speed: 30, height: 20, g: 9.81, drag: "linear", terminal: 25 }).range).toBeGreaterThan(10);
  });

  test("the best angle with drag is below 45° and beats its neighbours", () => {
    const launch = { angle: 45, speed: 40, height: 0, g: 9.81, drag: "quadratic" as const, terminal: 25 };
    const best = bestDragAngle(launch);
    expect(best.angle).toBeLessThan(45);
    for (const d of [-3, 3]) expect(dragFlight({ ...launch, angle: best.angle + d }, 8).range).toBeLessThan(best.range);
  });

  test("facts: live without drag, three decimals and the best angle with it", () => {
    const s = scenarioById("projectile_motion")!;
    expect(s.facts!(normaliseScenarioParams(s, {}))).toBe("Without drag the figure computes range, height and time live from its sliders.");
    expect(s.facts!(normaliseScenarioParams(s, { drag: "quadratic" }))).toMatch(
      /^With quadratic drag: range \d+\.\d{3} m, highest point \d+\.\d{3} m, time of flight \d+\.\d{3} s; longest range at \d+\.\d{2}°\.$/,
    );
  });
});

describe("the physics scenarios' mended corners", () => {
  test("a thin lens with the object at the focus sends parallel rays and an image at infinity", () => {
    const { errors, texts } = drawFence({ scenario: "thin_lens", focal: "10", distance: "10" });
    expect(errors).toEqual([]);
    expect(texts.some((t) => t.includes("image at infinity"))).toBe(true);
    const off = drawFence({ scenario: "thin_lens", focal: "10", distance: "25" });
    expect(off.texts.some((t) => t.includes("real and inverted"))).toBe(true);
    expect(valueIn({ scenario: "thin_lens", focal: "10", distance: "25" }, "di")).toBeCloseTo(50 / 3, 12);
    expect(valueIn({ scenario: "thin_lens", lens: "diverging", focal: "10", distance: "25" }, "di")).toBeCloseTo(-250 / 35, 12);
  });

  test.each([
    [{ n: "2", l: "3", m: "0" }, "l = 3 is not below n = 2: drawn with l = 1"],
    [{ n: "3", l: "1", m: "-3" }, "|m| = 3 is more than l = 1: drawn with m = -1"],
  ])("hydrogen_orbitals brings %j into range and says so", (given, note) => {
    for (const view of ["radial", "density", "angular"]) {
      const { errors, texts } = drawFence({ scenario: "hydrogen_orbitals", view, ...given });
      expect(errors).toEqual([]);
      expect(texts).toContain(note);
    }
  });

  test("the oscillator: critical damping by its own form, no peak caption once ζ passes 1/√2", () => {
    const critical = { scenario: "oscillator", regime: "critical", x0: "1", v0: "0.5", omega0: "2" };
    expect(valueIn(critical, "x(1.3)")).toBeCloseTo((1 + (0.5 + 2) * 1.3) * Math.exp(-2 * 1.3), 12);
    // Either side of ζ = 1 the solution meets the critical one.
    for (const zeta of ["0.999", "1.01"]) {
      expect(valueIn({ ...critical, regime: "custom", zeta }, "x(1.3)")).toBeCloseTo((1 + 2.5 * 1.3) * Math.exp(-2.6), 2);
    }
    const peaked = drawFence({ scenario: "oscillator", plot: "resonance", drive: "cosine", regime: "custom", zeta: "0.3" });
    expect(peaked.texts.some((t) => t.startsWith("peak at"))).toBe(true);
    const flat = drawFence({ scenario: "oscillator", plot: "resonance", drive: "cosine", regime: "custom", zeta: "0.8" });
    expect(flat.errors).toEqual([]);
    expect(flat.texts.some((t) => t.startsWith("peak at"))).toBe(false);
    expect(flat.texts.some((t) => t.startsWith("no peak"))).toBe(true);
  });

  test.each([
    ["rigid_body_euler", { I1: "2", I2: "2", I3: "3" }, "give three different moments of inertia: with two equal the body is a symmetric top, whose polhodes are circles"],
    ["electric_field", { preset: "custom", charges: "0 1 0; 0 -1 0" }, "at least one charge must not be zero"],
    ["electric_field", { preset: "custom", charges: "1 2" }, 'charges are "q x y" separated by semicolons, as in "1 -1 0; -1 1 0", at most eight'],
    ["electric_field", { preset: "custom", charges: Array(9).fill("1 0 0").join("; ") }, 'charges are "q x y" separated by semicolons, as in "1 -1 0; -1 1 0", at most eight'],
    ["normal_modes", { start: "custom", displacements: "1 x" }, 'displacements must be numbers, as in "1 0 0.5"'],
    ["normal_modes", { start: "custom", displacements: "0 0 0" }, "at least one displacement must not be zero"],
    ["infinite_well", { mode: "superposition", coefficients: "1 2 3 4 5 6 7 8 9" }, 'coefficients are up to eight numbers, as in "1 1"'],
    ["infinite_well", { mode: "superposition", coefficients: "0 0" }, "at least one coefficient must not be zero"],
    ["potential_flow", { preset: "custom", elements: "sink 1 0 0" }, 'elements are "kind strength x y" with kind source, vortex or doublet, separated by semicolons, at most eight'],
    ["wave_superposition", { dispersion: "custom", omega: "sqrt(k - 6.5)" }, "ω(k) is not a number at k = 4.2"],
    ["thermo_cycles", { cycle: "otto", Tc: "1000" }, "the hottest temperature must be above the temperature at the end of compression"],
  ])("%s with %j stops with its message", (scenario, given, message) => {
    expect(figureFromFence("", { scenario, ...given })).toEqual({ error: message });
  });

  test("equal moments are refused whichever two are equal", () => {
    for (const given of [{ I1: "1", I2: "3", I3: "3" }, { I1: "5", I2: "1", I3: "5" }]) {
      expect(figureFromFence("", { scenario: "rigid_body_euler", ...given })).toHaveProperty("error");
    }
  });
});

describe("facts of the physics scenarios", () => {
  test("the pendulum, the double pendulum and the normal modes", () => {
    const get = (id: string, given: Record<string, string> = {}) => scenarioById(id)!.facts!(normaliseScenarioParams(scenarioById(id)!, given));
    const pendulum = get("pendulum_phase_space", { theta0: "90" });
    expect(pendulum).toContain(`exact period ${oracles.pendulum[1]!.period.toFixed(4)} s`);
    expect(pendulum).toContain("motion: libration");
    const modes = get("normal_modes");
    expect(modes).toBe(
      "Normal modes (m = k = 1): mode 1: ω = 0.76537, vector (0.5000, 0.7071, 0.5000); mode 2: ω = 1.41421, vector (0.7071, 0.0000, -0.7071); mode 3: ω = 1.84776, vector (0.5000, -0.7071, 0.5000)",
    );
    const chaos = get("double_pendulum");
    expect(chaos).toMatch(/fitted Lyapunov exponent \d+\.\d{3} per s/);
    // The integrator keeps the energy to far better than a thousandth of (m1 + m2) g L1 over 20 s.
    const drift = Number(/energy drift (\S+) of/.exec(chaos)![1]);
    expect(drift).toBeLessThan(1e-3);
  });
});

describe("random valid options", () => {
  test("every physics scenario either draws without errors or stops with a message of its own", () => {
    const known = /must|at least one|give three|not a number at|not a finite number|is not|are "|are up to/;
    const option = (s: (typeof PHYSICS_SCENARIOS)[number]) =>
      fc.record(
        Object.fromEntries(
          s.params.map((p) => [
            p.name,
            p.type === "choice"
              ? fc.constantFrom(...p.choices!)
              : p.type === "number" || p.type === "integer"
                ? fc.double({ min: p.min ?? -10, max: p.max ?? 10, noNaN: true }).map(String)
                : fc.constant(String(p.default)),
          ]),
        ),
      );
    fc.assert(
      fc.property(
        fc.constantFrom(...PHYSICS_SCENARIOS).chain((s) => fc.tuple(fc.constant(s), option(s))),
        ([s, given]) => {
          const fence = figureFromFence("", { scenario: s.id, ...(given as Record<string, string>) });
          if ("error" in fence) {
            expect(fence.error).toMatch(known);
            return;
          }
          const parsed = parseFigure(fence.source);
          expect(parsed.errors).toEqual([]);
          const frame = compileFigure(parsed.ir).run(startValues(parsed.ir));
          expect(frame.errors, `${s.id} ${JSON.stringify(given)}`).toEqual([]);
        },
      ),
      { numRuns: 60, seed: 2133 },
    );
  });
});
