// A theme's colours after the reader's override, the custom properties the
// page is drawn with, and the contrast report of the reading sheet. Pure:
// no DOM, no storage.

import { blockReadable, contrastRatio, mix, readableColour } from "./colour";
import type { ColourOverride, ReadingSettings } from "./reading";
import {
  BLOCK_KINDS,
  BLOCK_PLURALS,
  type Blocks,
  type Canvas,
  CANVAS_NAMES,
  FIGURE_NAMES,
  type Theme,
  TYPE_BOUNDS,
  typefaceById,
} from "./themes";

export interface Palette {
  canvas: Canvas;
  blocks: Blocks;
}

/** The theme's colours with an override applied; readable colours are searched for on a page of the reader's colour. */
export function overriddenPalette(theme: Theme, override: ColourOverride | undefined): Palette {
  const canvas: Canvas = { ...theme.canvas };
  const blocks: Blocks = { ...theme.blocks };
  if (!override) return { canvas, blocks };
  const ink = override.ink ?? theme.canvas.fg;
  canvas.fg = ink;
  const page = override.page;
  if (page) {
    canvas.bg = page;
    canvas.surface = page;
    canvas.panel = mix(ink, 0.05, page);
    canvas.line = mix(ink, 0.14, page);
    const onPage = (c: string) => contrastRatio(c, page) >= 4.5;
    canvas.link = override.link ?? readableColour(theme.canvas.link, page, onPage);
    canvas.muted = readableColour(theme.canvas.muted, page, onPage);
  } else if (override.link) {
    canvas.link = override.link;
  }
  for (const kind of BLOCK_KINDS) {
    const own = override.blocks?.[kind];
    if (own) blocks[kind] = own;
    else if (page) blocks[kind] = readableColour(theme.blocks[kind], page, blockReadable(page, ink));
  }
  return { canvas, blocks };
}

/** The custom properties a theme sets: its font and every colour of the page, the blocks and the figures. */
export function themeProperties(theme: Theme): Map<string, string> {
  const properties = new Map<string, string>([["--font-prose", theme.font]]);
  for (const name of CANVAS_NAMES) properties.set(`--${name}`, theme.canvas[name]);
  for (const kind of BLOCK_KINDS) properties.set(`--env-${kind}`, theme.blocks[kind]);
  for (const name of FIGURE_NAMES) properties.set(`--fig-${name}`, theme.figure[name]);
  return properties;
}

const OVERRIDDEN_CANVAS = ["fg", "bg", "surface", "panel", "line", "link", "muted"] as const;

/** The custom properties the reading settings set over a theme's; they win over the theme's own. */
export function readingProperties(theme: Theme, reading: ReadingSettings): Map<string, string> {
  const properties = new Map<string, string>();
  const face = reading.type.face ? typefaceById(reading.type.face) : undefined;
  if (face) properties.set("--font-prose", face.stack);
  properties.set("--prose-size", `${reading.type.size ?? TYPE_BOUNDS.size.fallback}px`);
  properties.set("--prose-leading", String(reading.type.leading ?? TYPE_BOUNDS.leading.fallback));
  properties.set("--prose-width", `${reading.type.width ?? TYPE_BOUNDS.width.fallback}px`);
  const override = reading.colours[theme.id];
  if (override) {
    const palette = overriddenPalette(theme, override);
    for (const name of OVERRIDDEN_CANVAS) {
      if (palette.canvas[name] !== theme.canvas[name]) properties.set(`--${name}`, palette.canvas[name]);
    }
    for (const kind of BLOCK_KINDS) {
      if (palette.blocks[kind] !== theme.blocks[kind]) properties.set(`--env-${kind}`, palette.blocks[kind]);
    }
  }
  return properties;
}

export interface ContrastFailure {
  what: string;
  ratio: number;
  needs: number;
}

/** The checks a theme's colours (after the override) fail, in the reading sheet's order. */
export function contrastReport(theme: Theme, override?: ColourOverride): ContrastFailure[] {
  const { canvas, blocks } = overriddenPalette(theme, override);
  const checks: [what: string, a: string, b: string, needs: number][] = [
    ["text on the page", canvas.fg, canvas.bg, 7],
    ["text in a panel", canvas.fg, canvas.surface, 7],
    ["quiet text (notes, captions)", canvas.muted, canvas.bg, 4.5],
    ["links", canvas.link, canvas.surface, 4.5],
  ];
  for (const kind of BLOCK_KINDS) {
    const plural = BLOCK_PLURALS[kind].toLowerCase();
    const block = blocks[kind];
    const tint = mix(block, 0.08, canvas.surface);
    checks.push(
      [`the label of ${plural}`, block, tint, 4.5],
      [`the label pill of ${plural}`, block, mix(block, 0.14, canvas.surface), 4.5],
      [`text in ${plural}`, canvas.fg, tint, 7],
    );
  }
  const failures: ContrastFailure[] = [];
  for (const [what, a, b, needs] of checks) {
    const ratio = contrastRatio(a, b);
    if (ratio < needs) failures.push({ what, ratio, needs });
  }
  return failures;
}
