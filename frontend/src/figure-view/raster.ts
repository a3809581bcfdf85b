// Rasters: a grid of values painted into a bitmap, its colours read from
// the page's theme as it is now.

import type { Shape } from "../figure-language";
import { type ColourOf, figColour } from "./colours";

type Raster = Extract<Shape, { kind: "raster" }>;
export type Rgb = readonly [number, number, number];

const RGB = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/;
const SRGB = /^color\(srgb\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)/;

/** An RGB colour from a CSS colour as the browser computes it, or undefined. */
export function parseComputedColour(text: string): Rgb | undefined {
  const rgb = RGB.exec(text);
  if (rgb) return [Number(rgb[1]), Number(rgb[2]), Number(rgb[3])];
  const srgb = SRGB.exec(text);
  if (srgb) return [Number(srgb[1]) * 255, Number(srgb[2]) * 255, Number(srgb[3]) * 255];
  const hex = /^#([0-9a-f]{6}|[0-9a-f]{3})$/i.exec(text.trim());
  if (hex) {
    const h = hex[1]!.length === 3 ? [...hex[1]!].map((c) => c + c).join("") : hex[1]!;
    return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
  }
  return undefined;
}

/** Reads a figure colour's RGB through an element's computed style. */
export function colourReader(element: Element): (name: string) => Rgb {
  const read = colourReading(element);
  return (name) => read(name)?.rgb ?? [0, 0, 0];
}

/** A computed colour with an alpha: browsers write "rgba(…)" or "… / a)" only for one below 1. */
const SEE_THROUGH = /^rgba\(|\//;

/**
 * Reads a figure colour through an element's computed style, each name
 * once: its RGB, and whether it is an opaque colour the page knows, that is
 * a "#" colour, or a name the theme gives a colour or CSS knows.
 */
function colourReading(element: Element): (name: string) => { readonly rgb?: Rgb; readonly known: boolean } {
  const cache = new Map<string, { readonly rgb?: Rgb; readonly known: boolean }>();
  return (name) => {
    let read = cache.get(name);
    if (!read) {
      const probe = document.createElementNS("http://www.w3.org/2000/svg", "g");
      const colour = figColour(name);
      probe.style.color = colour;
      element.appendChild(probe);
      const computed = getComputedStyle(probe);
      const text = computed.color;
      const named =
        colour.startsWith("#") ||
        (name !== "currentcolor" &&
          (computed.getPropertyValue(`--fig-${name}`).trim() !== "" || (typeof CSS !== "undefined" && CSS.supports("color", name))));
      probe.remove();
      const rgb = parseComputedColour(text);
      read = { rgb, known: rgb !== undefined && named && !SEE_THROUGH.test(text.trim()) };
      cache.set(name, read);
    }
    return read;
  };
}

/** The page's opaque colours of a figure's names, read through an element's computed style (see ColourOf). */
export function opaqueColourReader(element: Element): ColourOf {
  const read = colourReading(element);
  return (name) => {
    const { rgb, known } = read(name);
    return known ? rgb : undefined;
  };
}

/** The raster's pixels, RGBA, top row first. */
export function rasterPixels(shape: Raster, rgbOf: (name: string) => Rgb): Uint8ClampedArray {
  const cols = Math.max(0, Math.floor(shape.cols));
  const rows = Math.max(0, Math.floor(shape.rows));
  const out = new Uint8ClampedArray(cols * rows * 4);
  const names = shape.colors.length > 0 ? shape.colors : ["accent"];
  const colours = names.map(rgbOf);
  const opacity = shape.style.opacity ?? 0.5;
  for (let row = 0; row < rows; row++) {
    for (let col = 0; col < cols; col++) {
      const v = Number(shape.values[row * cols + col]);
      // The first row of values is the bottom of the picture.
      const at = ((rows - 1 - row) * cols + col) * 4;
      if (!Number.isFinite(v)) continue;
      let rgb: Rgb;
      let alpha = 255 * opacity;
      if (shape.mode === "diverging") {
        rgb = (v >= 0.5 ? colours[1] : colours[0]) ?? colours[0]!;
        alpha *= Math.min(1, Math.abs(2 * v - 1));
      } else if (colours.length === 1) {
        rgb = colours[0]!;
      } else {
        const position = Math.min(1, Math.max(0, v)) * (colours.length - 1);
        const i = Math.min(colours.length - 2, Math.floor(position));
        const f = position - i;
        const [a, b] = [colours[i]!, colours[i + 1]!];
        rgb = [a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f];
      }
      out[at] = rgb[0];
      out[at + 1] = rgb[1];
      out[at + 2] = rgb[2];
      out[at + 3] = alpha;
    }
  }
  return out;
}

/** The raster as a PNG address to stretch over its ranges, or undefined where there is no canvas. */
export function rasterImage(shape: Raster, rgbOf: (name: string) => Rgb): string | undefined {
  const cols = Math.floor(shape.cols);
  const rows = Math.floor(shape.rows);
  if (!(cols > 0 && rows > 0) || cols * rows > 4_000_000) return undefined;
  const canvas = document.createElement("canvas");
  canvas.width = cols;
  canvas.height = rows;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext("2d");
  } catch {
    return undefined;
  }
  if (!context) return undefined;
  const image = context.createImageData(cols, rows);
  image.data.set(rasterPixels(shape, rgbOf));
  context.putImageData(image, 0, 0);
  return canvas.toDataURL("image/png");
}
