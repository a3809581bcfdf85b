// Slider arithmetic of the figure view: animation, dragging, names.

import type { AnimationMode, FigureIR, SliderItem } from "../figure-language";

/** Every slider of the figure, in order. */
export function slidersOf(ir: FigureIR): SliderItem[] {
  return ir.items.filter((item): item is SliderItem => item.type === "slider");
}

/** The start values, with once-animated sliders at their end for a finished figure. */
export function initialValues(ir: FigureIR, finished: boolean): Record<string, number> {
  const values: Record<string, number> = {};
  for (const s of slidersOf(ir)) values[s.name] = finished && s.animate?.mode === "once" ? s.max : s.value;
  return values;
}

/** The quadratic ease: slow at both ends. */
export function ease(a: number): number {
  return a < 0.5 ? 2 * a * a : 1 - (2 - 2 * a) ** 2 / 2;
}

/** Where along its animation a slider is, r seconds after playing started. */
export function animationFraction(mode: AnimationMode, start: number, r: number, seconds: number): number {
  const t = seconds > 0 ? r / seconds : Infinity;
  if (mode === "once") return Math.min(1, start + t);
  if (!Number.isFinite(t)) return mode === "loop" ? 0 : 1;
  if (mode === "loop") return t % 1;
  const e = t % 2;
  return e <= 1 ? e : 2 - e;
}

/** The start fraction of an animated slider when playing starts. */
export function startFraction(s: SliderItem, value: number): number {
  if (s.animate?.mode !== "once") return 0;
  const span = s.max - s.min;
  const position = span > 0 ? (value - s.min) / span : 1;
  return Number.isFinite(position) && position < 0.999 ? Math.max(0, position) : 0;
}

/** A slider's value at fraction a of its animation. */
export function animatedValue(s: SliderItem, a: number): number {
  if (s.animate?.steps) return Math.min(s.max, s.min + (s.max - s.min + 1) * a);
  return s.min + (s.max - s.min) * ease(a);
}

/**
 * A value the reader asked for by dragging: rounded to a multiple of the
 * slider's step (counted from 0) when it has one, then clamped into the
 * slider's range. A value that is not a number leaves the slider where it was.
 */
export function snapToSlider(s: SliderItem, wanted: number, current: number): number {
  if (Number.isNaN(wanted)) return current;
  let v = wanted;
  if (s.step !== undefined && s.step > 0 && Number.isFinite(s.step)) {
    v = Math.round(v / s.step) * s.step;
    // 3 × 0.1 is 0.30000000000000004: keep what a person would write.
    if (Number.isFinite(v)) v = Number(v.toPrecision(12));
  }
  v = Math.min(s.max, Math.max(s.min, v));
  return Number.isNaN(v) ? current : v;
}

/** The range input's step: the slider's own, or a 500th of its range. */
export function inputStep(s: SliderItem): number {
  if (s.step !== undefined && s.step > 0) return s.step;
  const span = s.max - s.min;
  return span > 0 && Number.isFinite(span) ? span / 500 : 1;
}

const GREEK: Readonly<Record<string, string>> = {
  alpha: "α", beta: "β", gamma: "γ", delta: "δ", eps: "ε", epsilon: "ε", zeta: "ζ", eta: "η", theta: "θ",
  kappa: "κ", lambda: "λ", mu: "μ", nu: "ν", xi: "ξ", rho: "ρ", sigma: "σ", phi: "φ", chi: "χ", psi: "ψ",
  omega: "ω",
};

/** A slider's name as the reader sees it: Greek names as their letters. */
export function sliderName(name: string): string {
  return Object.hasOwn(GREEK, name) ? GREEK[name]! : name;
}

/** The value shown beside a slider. */
export function sliderValueText(s: SliderItem, v: number): string {
  if (s.animate?.steps || s.of !== undefined) return `${Math.floor(v) + 1} / ${s.max + 1}`;
  return Number.isFinite(v) ? v.toFixed(2) : "—";
}

/** Whether a slider is a step slider: it walks whole steps with buttons. */
export function isStepSlider(s: SliderItem): boolean {
  return s.animate?.steps === true || s.of !== undefined;
}
