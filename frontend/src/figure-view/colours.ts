// Colours of a figure's picture: theme variables by name, faces mixed by
// heat and light. Only names the figure language accepts become colours;
// anything else is drawn in ink.

import type { ShapeStyle } from "../figure-language";
import type { Rgb } from "./raster";

const NAME = /^[a-z]+$/;
const HEX = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

/** The name or "#" colour a figure colour stands for: `fallback` when it is neither. */
function colourName(name: string | undefined, fallback: string): string {
  return name !== undefined && (HEX.test(name) || NAME.test(name)) ? name : fallback;
}

/** figColour's texts by fallback and name, at most FIG_TEXTS_KEPT names a fallback (the names come from the figure's text). */
const figTexts = new Map<string, Map<string | undefined, string>>();
const FIG_TEXTS_KEPT = 1000;

/** A colour of the figure: "var(--fig-{name}, {name})" for a name, a "#" colour as it is. */
export function figColour(name: string | undefined, fallback = "ink"): string {
  // Asked for the stroke of every face of a surface on every frame: each text is written once.
  let byName = figTexts.get(fallback);
  if (byName === undefined) figTexts.set(fallback, (byName = new Map()));
  let text = byName.get(name);
  if (text === undefined) {
    const n = colourName(name, fallback);
    text = HEX.test(n) ? n : `var(--fig-${n}, ${n})`;
    if (byName.size < FIG_TEXTS_KEPT) byName.set(name, text);
  }
  return text;
}

/**
 * The page's colour for a name or "#" colour of the figure (0..255 a
 * channel), or undefined when it is not known as an opaque colour.
 */
export type ColourOf = (name: string) => Rgb | undefined;

const HEAT_COLOURS = ["accent", "neutral", "secondary"] as const;

function mix(from: string, to: string, p: number): string {
  return `color-mix(in srgb, ${to} ${p}%, ${from})`;
}

/**
 * Where h in 0..1 falls along two or three colours: the two names it lies
 * between and how far toward the second, in percent.
 */
function heatStop(h: number, names: readonly string[]): [from: string, to: string, p: number] {
  const list = names.length >= 2 ? names : HEAT_COLOURS;
  const t = Math.min(1, Math.max(0, Number.isFinite(h) ? h : 0));
  if (list.length === 2) return [list[0]!, list[1]!, Math.round(100 * t)];
  if (t <= 0.5) return [list[0]!, list[1]!, Math.round(200 * t)];
  return [list[1]!, list[2]!, Math.round(100 * (2 * t - 1))];
}

/** How much of a face's own colour its light keeps against the shadow, in percent. */
const lit = (shade: number) => Math.round(40 + 60 * Math.min(1, Math.max(0, shade)));

/** The colour along two or three colours at h in 0..1. */
export function heatColour(h: number, names: readonly string[] = HEAT_COLOURS): string {
  const [from, to, p] = heatStop(h, names);
  return mix(figColour(from), figColour(to), p);
}

/** Whether a closed shape is a face: shaded, heated or flat. */
export function isFace(style: ShapeStyle): boolean {
  return style.shade !== undefined || style.heat !== undefined || style.flat === true;
}

/** Channels a + (b − a)·p/100, as color-mix in srgb mixes two opaque colours. */
function mixRgb(from: Rgb, to: Rgb, p: number): Rgb {
  const q = p / 100;
  return [from[0] * (1 - q) + to[0] * q, from[1] * (1 - q) + to[1] * q, from[2] * (1 - q) + to[2] * q];
}

const channel = (v: number) => String(Math.round((Math.min(255, Math.max(0, v)) / 255) * 1e6) / 1e6);

const written = (rgb: Rgb) => `color(srgb ${channel(rgb[0])} ${channel(rgb[1])} ${channel(rgb[2])})`;

/**
 * Mixes already made, by the colours mixed (as the page's reader gives them,
 * the same array for a name each time) and the whole percent: heat stops and
 * light are whole percents, so the hundreds of faces of a surface share a
 * few dozen colours, each worked out and written once instead of on every
 * frame.
 */
const mixes = new WeakMap<Rgb, WeakMap<Rgb, Rgb[]>>();
const texts = new WeakMap<Rgb, string>();

function keptMix(from: Rgb, to: Rgb, p: number): Rgb {
  let byTo = mixes.get(from);
  if (byTo === undefined) {
    byTo = new WeakMap();
    mixes.set(from, byTo);
  }
  let byPercent = byTo.get(to);
  if (byPercent === undefined) {
    byPercent = [];
    byTo.set(to, byPercent);
  }
  return (byPercent[p] ??= mixRgb(from, to, p));
}

function keptText(rgb: Rgb): string {
  let text = texts.get(rgb);
  if (text === undefined) {
    text = written(rgb);
    texts.set(rgb, text);
  }
  return text;
}

/**
 * faceColour worked out from the page's colours: the same mixes, written as
 * one colour. Undefined when a colour it needs is not known.
 */
function mixedFaceColour(style: ShapeStyle, colourOf: ColourOf): string | undefined {
  let rgb: Rgb | undefined;
  if (style.heat !== undefined) {
    const [from, to, p] = heatStop(style.heat, style.colors ?? HEAT_COLOURS);
    const [a, b] = [colourOf(colourName(from, "ink")), colourOf(colourName(to, "ink"))];
    if (a === undefined || b === undefined) return undefined;
    rgb = keptMix(a, b, p);
  } else {
    rgb = colourOf(colourName(style.fill, "accent"));
  }
  if (rgb === undefined) return undefined;
  if (style.shade !== undefined && Number.isFinite(style.shade)) {
    const shadow = colourOf("shadow");
    if (shadow === undefined) return undefined;
    rgb = keptMix(shadow, rgb, lit(style.shade));
  }
  return keptText(rgb);
}

/**
 * A face's colour: its heat or fill, then darkened toward the shadow by its
 * light. Given the page's colours, the mixes are worked out here, so that
 * the browser reads one colour: a surface has hundreds of faces, each with
 * a colour of its own, and a turning one gives each a new colour every frame,
 * where reading nested color-mix() of theme variables took most of the
 * frame's style work.
 */
export function faceColour(style: ShapeStyle, colourOf?: ColourOf): string {
  if (colourOf !== undefined) {
    const mixed = mixedFaceColour(style, colourOf);
    if (mixed !== undefined) return mixed;
  }
  let colour = style.heat !== undefined ? heatColour(style.heat, style.colors) : figColour(style.fill, "accent");
  if (style.shade !== undefined && Number.isFinite(style.shade)) {
    colour = `color-mix(in srgb, ${colour} ${lit(style.shade)}%, var(--fig-shadow))`;
  }
  return colour;
}
