// Colours of a figure's picture: theme variables by name, faces mixed by
// heat and light. Only names the figure language accepts become colours;
// anything else is drawn in ink.

import type { ShapeStyle } from "../figure-language";

const NAME = /^[a-z]+$/;
const HEX = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

/** A colour of the figure: "var(--fig-{name}, {name})" for a name, a "#" colour as it is. */
export function figColour(name: string | undefined, fallback = "ink"): string {
  if (name !== undefined && HEX.test(name)) return name;
  const n = name !== undefined && NAME.test(name) ? name : fallback;
  return `var(--fig-${n}, ${n})`;
}

const HEAT_COLOURS = ["accent", "neutral", "secondary"] as const;

function mix(from: string, to: string, p: number): string {
  return `color-mix(in srgb, ${to} ${p}%, ${from})`;
}

/** The colour along two or three colours at h in 0..1. */
export function heatColour(h: number, names: readonly string[] = HEAT_COLOURS): string {
  const list = (names.length >= 2 ? names : HEAT_COLOURS).map((n) => figColour(n));
  const t = Math.min(1, Math.max(0, Number.isFinite(h) ? h : 0));
  if (list.length === 2) return mix(list[0]!, list[1]!, Math.round(100 * t));
  if (t <= 0.5) return mix(list[0]!, list[1]!, Math.round(200 * t));
  return mix(list[1]!, list[2]!, Math.round(100 * (2 * t - 1)));
}

/** Whether a closed shape is a face: shaded, heated or flat. */
export function isFace(style: ShapeStyle): boolean {
  return style.shade !== undefined || style.heat !== undefined || style.flat === true;
}

/** A face's colour: its heat or fill, then darkened toward the shadow by its light. */
export function faceColour(style: ShapeStyle): string {
  let colour = style.heat !== undefined ? heatColour(style.heat, style.colors) : figColour(style.fill, "accent");
  if (style.shade !== undefined && Number.isFinite(style.shade)) {
    const p = Math.round(40 + 60 * Math.min(1, Math.max(0, style.shade)));
    colour = `color-mix(in srgb, ${colour} ${p}%, var(--fig-shadow))`;
  }
  return colour;
}
