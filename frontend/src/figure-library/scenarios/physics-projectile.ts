/**
 * A projectile with and without air: without drag the figure computes the
 * flight live from its sliders; with drag the builder integrates it.
 */
import type { Range } from "../build-kit";
import { choice, num, number, seconds, text, type Scenario, type ScenarioValues } from "../scenario";
import { GRAVITY, fitView, fixed, goldenMax, p6, pcaptions, planetParam, pointList, rk4Step, type Planet } from "./physics-kit";

export interface Flight {
  /** 161 states evenly spaced in time from launch to landing: x, y, vx, vy. */
  readonly states: number[][];
  readonly range: number;
  readonly height: number;
  readonly time: number;
  readonly impact: number;
}

export interface Launch {
  readonly angle: number;
  readonly speed: number;
  readonly height: number;
  readonly g: number;
  readonly drag: "linear" | "quadratic";
  readonly terminal: number;
}

/** The flight time without air, the positive root of h + vy t − g t²/2 = 0. */
function flightTimeWithoutAir(l: Launch): number {
  const vy = l.speed * Math.sin((l.angle * Math.PI) / 180);
  return (vy + Math.sqrt(vy * vy + 2 * l.g * l.height)) / l.g;
}

/**
 * A launch with drag by RK4 with a fixed step, until the height first turns
 * negative (after the first step), the landing interpolated within that step,
 * resampled to `samples` states evenly spaced in time. A coarse run (the
 * trials of the search and the family) takes a tenth as many steps: a flight
 * of a minute on the Moon would otherwise take 30,000 steps for each trial.
 */
export function dragFlight(l: Launch, samples = 161, coarse = false): Flight {
  const rad = (l.angle * Math.PI) / 180;
  const vx0 = l.speed * Math.cos(rad);
  const vy0 = l.speed * Math.sin(rad);
  const T0 = Math.max(flightTimeWithoutAir(l), 0.05);
  const h = coarse ? T0 / 400 : Math.min(0.002, T0 / 4000);
  const limit = 20 * T0;
  const k = l.drag === "linear" ? l.g / l.terminal : l.g / (l.terminal * l.terminal);
  const f = (_t: number, s: readonly number[]) => {
    const [, , vx, vy] = s as [number, number, number, number];
    const c = l.drag === "linear" ? k : k * Math.hypot(vx, vy);
    return [vx, vy, -c * vx, -l.g - c * vy];
  };
  const start = [0, l.height, vx0, vy0];
  // From the ground, a launch that does not rise lands where it starts.
  if (l.height <= 0 && vy0 <= 0) {
    return { states: Array.from({ length: samples }, () => [...start]), range: 0, height: 0, time: 0, impact: l.speed };
  }
  const path: number[][] = [start];
  let s = start;
  let landed: number[] | undefined;
  let tLand = 0;
  let top = l.height;
  const steps = Math.ceil(limit / h);
  for (let i = 1; i <= steps; i++) {
    const next = rk4Step(f, (i - 1) * h, s, h);
    top = Math.max(top, next[1]!);
    if (i > 1 && next[1]! < 0) {
      const u = s[1]! / (s[1]! - next[1]!);
      landed = s.map((v, j) => v + (next[j]! - v) * u);
      tLand = (i - 1 + u) * h;
      break;
    }
    path.push(next);
    s = next;
  }
  if (landed === undefined) {
    tLand = (path.length - 1) * h;
    landed = path[path.length - 1]!;
  } else path.push(landed);
  const states: number[][] = [];
  for (let j = 0; j < samples; j++) {
    const t = (tLand * j) / (samples - 1);
    const u = t / h;
    const i = Math.min(Math.floor(u), path.length - 2);
    if (i < 0) {
      states.push([...path[0]!]);
      continue;
    }
    const a = path[i]!;
    const b = path[i + 1]!;
    // The last piece is shorter than a step: it ends at the landing.
    const span = i + 1 === path.length - 1 ? (tLand - i * h) / h : 1;
    const w = span > 0 ? Math.min(1, (u - i) / span) : 0;
    states.push(a.map((v, k2) => v + (b[k2]! - v) * w));
  }
  states[samples - 1] = [...landed];
  return { states, range: landed[0]!, height: top, time: tLand, impact: Math.hypot(landed[2]!, landed[3]!) };
}

/** The angle of longest range with drag, by golden-section search between 0.5° and 89.5°. */
export function bestDragAngle(l: Launch): { angle: number; range: number } {
  const range = (deg: number) => dragFlight({ ...l, angle: deg }, 8, true).range;
  const rad = goldenMax((a) => range((a * 180) / Math.PI), (0.5 * Math.PI) / 180, (89.5 * Math.PI) / 180, 1e-5);
  const angle = (rad * 180) / Math.PI;
  return { angle, range: dragFlight({ ...l, angle }, 8).range };
}

function launchOf(v: ScenarioValues): Launch {
  return {
    angle: num(v, "angle"),
    speed: num(v, "speed"),
    height: num(v, "height"),
    g: GRAVITY[text(v, "planet") as Planet],
    drag: text(v, "drag") === "linear" ? "linear" : "quadratic",
    terminal: num(v, "terminal"),
  };
}

function buildWithoutDrag(v: ScenarioValues): string {
  const l = launchOf(v);
  const vmax = 1.15 * l.speed;
  const R = Math.max((vmax * Math.sqrt(vmax * vmax + 2 * l.g * l.height)) / l.g, 1);
  const H = l.height + (vmax * vmax) / (2 * l.g);
  const view = fitView([0, R], [0, H], { width: 680, top: 0.2, grid: true });
  const overlay = text(v, "overlay");
  const scale = (0.12 * (view.x[1] - view.x[0])) / l.speed;
  const lines = [
    view.line,
    `g = ${p6(l.g)}`,
    `h = ${p6(l.height)}`,
    `theta = slider(${p6(l.angle)}, 0, 90)`,
    `v0 = slider(${p6(l.speed)}, ${p6(0.2 * l.speed)}, ${p6(vmax)})`,
    "vx = v0 cos(theta pi / 180)",
    "vy = v0 sin(theta pi / 180)",
    "T = (vy + sqrt(vy^2 + 2 g h)) / g",
    "R = vx T",
    "H = h + max(vy, 0)^2 / (2 g)",
    "traj(t) = point(vx t, h + vy t - g t^2 / 2)",
    "best = atan(v0 / sqrt(v0^2 + 2 g h))",
    "Rbest = v0 cos(best) (v0 sin(best) + sqrt((v0 sin(best))^2 + 2 g h)) / g",
  ];
  if (overlay === "envelope") {
    lines.push(
      "env(x) = h + v0^2 / (2 g) - g x^2 / (2 v0^2)",
      "graph(env, 0, v0 sqrt(v0^2 + 2 g h) / g) green dashed",
    );
  } else if (overlay === "family") {
    lines.push(
      "fam(t, a) = point(v0 cos(a) t, h + v0 sin(a) t - g t^2 / 2)",
      "for k in range(1, 18):",
      "  graph(fam, 0, (v0 sin(5 k pi / 180) + sqrt((v0 sin(5 k pi / 180))^2 + 2 g h)) / g, 5 k pi / 180) muted thin",
    );
  }
  lines.push(
    "graph(traj, 0, T) accent thick",
    `s = param(0, 1) animate ${p6(num(v, "seconds"))}s loop`,
    "B = traj(s T) accent size=6",
    `vector(B, B + point(vx, vy - g s T) * ${p6(scale)}) red`,
    "point(vx max(vy, 0) / g, H) green",
    "point(R, 0) green",
    ...pcaptions(
      [
        { text: `$\\theta = #{theta:1}$°, $v_0 = #{v0:1}$ m/s, $g = ${p6(l.g)}$ m/s²` },
        { text: "range #{R:2} m, height #{H:2} m, time of flight #{T:2} s" },
        { text: "longest range at #{deg(best):1}°: #{Rbest:2} m", colour: "green" },
      ],
      view,
    ),
  );
  return lines.join("\n");
}

function buildWithDrag(v: ScenarioValues): string {
  const l = launchOf(v);
  const flight = dragFlight(l);
  const best = bestDragAngle(l);
  const overlay = text(v, "overlay");
  const family =
    overlay === "family"
      ? Array.from({ length: 17 }, (_, i) => dragFlight({ ...l, angle: 5 * (i + 1) }, 40, true).states.map((s) => [s[0]!, s[1]!] as const))
      : [];
  const T0 = flightTimeWithoutAir(l);
  const rad = (l.angle * Math.PI) / 180;
  const R0 = l.speed * Math.cos(rad) * T0;
  const H0 = l.height + (Math.max(l.speed * Math.sin(rad), 0) ** 2) / (2 * l.g);
  const xs = [R0, flight.range, 1, ...family.flat().map((p) => p[0])];
  const ys = [H0, flight.height, ...family.flat().map((p) => p[1])];
  const range: Range = [Math.min(0, ...xs), Math.max(...xs)];
  const view = fitView(range, [0, Math.max(...ys)], { width: 680, top: 0.2, grid: true });
  const scale = (0.12 * (view.x[1] - view.x[0])) / l.speed;
  const P = pointList(flight.states.map((s) => [s[0]!, s[1]!] as const));
  const V = pointList(flight.states.map((s) => [s[2]!, s[3]!] as const));
  const lines = [
    view.line,
    `g = ${p6(l.g)}`,
    `h = ${p6(l.height)}`,
    `vx0 = ${p6(l.speed * Math.cos(rad))}`,
    `vy0 = ${p6(l.speed * Math.sin(rad))}`,
    "T0 = (vy0 + sqrt(vy0^2 + 2 g h)) / g",
    "R0 = vx0 T0",
    "free(t) = point(vx0 t, h + vy0 t - g t^2 / 2)",
    "graph(free, 0, T0) secondary dashed",
    ...family.map((path) => `polyline(${pointList(path)}) muted thin`),
    `P = ${P}`,
    `V = ${V}`,
    "polyline(P) accent thick",
    `s = param(0, 1) animate ${p6(num(v, "seconds"))}s loop`,
    "u = s * 160",
    "i = min(floor(u), 159)",
    "B = lerp(P[i], P[i + 1], u - i) accent size=6",
    `vector(B, B + lerp(V[i], V[i + 1], u - i) * ${p6(scale)}) red`,
    `point(${p6(flight.range)}, 0) green`,
    ...pcaptions(
      [
        { text: `${l.drag} drag, $v_t = ${p6(l.terminal)}$ m/s, $\\theta = ${p6(l.angle)}$°, $v_0 = ${p6(l.speed)}$ m/s, $g = ${p6(l.g)}$ m/s²` },
        { text: `range ${fixed(flight.range, 2)} m (without air #{R0:2} m), height ${fixed(flight.height, 2)} m, time ${fixed(flight.time, 2)} s` },
        {
          text: `longest range at ${fixed(best.angle, 1)}°: ${fixed(best.range, 2)} m; impact speed ${fixed(flight.impact, 2)} m/s`,
          colour: "green",
        },
      ],
      view,
    ),
  ];
  return lines.join("\n");
}

export const projectileMotion: Scenario = {
  id: "projectile_motion",
  title: "Projectile motion, with and without air resistance",
  topic: "classical mechanics",
  level: "school",
  description:
    "A ball launched at angle θ and speed v₀ from height h. Without air the figure computes the time of flight, range and height live from its sliders, with the envelope of all paths or a family every 5° and the angle of longest range atan(v₀/√(v₀² + 2gh)). With linear or quadratic drag the flight is integrated by fourth-order Runge–Kutta when the figure is built, landed by interpolation and resampled to 161 states, beside the path without air; the angle of longest range with drag comes from golden-section search.",
  params: [
    number("angle", 45, "launch angle above the horizontal, in degrees (a slider without drag)", 0, 90),
    number("speed", 20, "launch speed v₀ in m/s (a slider without drag)", 1, 80),
    number("height", 0, "launch height h above the ground, in m", 0, 100),
    planetParam(),
    choice("drag", ["none", "linear", "quadratic"], "none", "air resistance: none, proportional to v, or to v²"),
    number(
      "terminal",
      25,
      "terminal speed v_t in m/s, which sets the drag: k = g/v_t (linear) or g/v_t² (quadratic)",
      2,
      300,
    ),
    choice("overlay", ["envelope", "family", "none"], "envelope", "the envelope of all paths at this speed (without drag), paths every 5°, or nothing"),
    seconds(4, "physics"),
  ],
  build(v) {
    return text(v, "drag") === "none" ? buildWithoutDrag(v) : buildWithDrag(v);
  },
  facts(v) {
    if (text(v, "drag") === "none") return "Without drag the figure computes range, height and time live from its sliders.";
    const l = launchOf(v);
    const flight = dragFlight(l);
    const best = bestDragAngle(l);
    return `With ${l.drag} drag: range ${fixed(flight.range, 3)} m, highest point ${fixed(flight.height, 3)} m, time of flight ${fixed(flight.time, 3)} s; longest range at ${fixed(best.angle, 2)}°.`;
  },
};

