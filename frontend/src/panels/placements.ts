// Where each panel sits: open or not, docked beside the page or floating
// over it, and its sizes. Pure: no React, no DOM.

import { PANEL_IDS, type PanelId } from "../shell/frame/routes";
import { PANELS } from "../shell/frame/panels";

export interface Placement {
  readonly open: boolean;
  readonly docked: boolean;
  /** Docked width, px. */
  readonly width: number;
  /** Floating position and size, px. */
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
}

export type Placements = Readonly<Record<PanelId, Placement>>;

export const MIN_WIDTH = 260;
export const MIN_W = 260;
export const MIN_H = 200;
/** A floating panel keeps this much of its title bar inside the window. */
export const KEEP_RIGHT = 80;
export const KEEP_BOTTOM = 40;

/** The placement a panel has before the reader moves it. */
export function defaultPlacement(id: PanelId): Placement {
  const i = PANEL_IDS.indexOf(id);
  const width = PANELS[id].width;
  return { open: false, docked: true, width, x: 280 + 32 * i, y: 60 + 32 * i, w: width, h: 560 };
}

export function defaultPlacements(): Placements {
  return Object.fromEntries(PANEL_IDS.map((id) => [id, defaultPlacement(id)])) as Record<PanelId, Placement>;
}

/** The widest a docked panel may be in a window of this width. */
export function maxDockedWidth(windowWidth: number): number {
  return Math.max(MIN_WIDTH, windowWidth - 560);
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));

/**
 * Holds a floating panel's corner inside the window: x within 0 and W − 80,
 * y within 0 and H − 40, so its title bar can always be reached.
 */
export function holdInside(placement: Placement, windowWidth: number, windowHeight: number): Placement {
  const x = clamp(placement.x, 0, windowWidth - KEEP_RIGHT);
  const y = clamp(placement.y, 0, windowHeight - KEEP_BOTTOM);
  return x === placement.x && y === placement.y ? placement : { ...placement, x, y };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function readNumber(value: unknown, fallback: number, minimum: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(value, minimum) : fallback;
}

function readPlacement(id: PanelId, entry: unknown, windowSize: WindowSize | null): Placement {
  const base = defaultPlacement(id);
  const read: Placement = !isRecord(entry) ? base : {
    open: entry.open === true,
    docked: entry.docked !== false,
    width: readNumber(entry.width, base.width, MIN_WIDTH),
    x: readNumber(entry.x, base.x, 0),
    y: readNumber(entry.y, base.y, 0),
    w: readNumber(entry.w, base.w, MIN_W),
    h: readNumber(entry.h, base.h, MIN_H),
  };
  return windowSize ? holdInside(read, windowSize.width, windowSize.height) : read;
}

export interface WindowSize {
  readonly width: number;
  readonly height: number;
}

/**
 * The placements from the stored value (already parsed): anything that is
 * not an object gives the defaults; per panel, `open` only when exactly true,
 * `docked` unless exactly false, each number only when finite, raised to its
 * minimum. Given the window's size, floating positions are held inside it.
 */
export function readPlacements(stored: unknown, windowSize: WindowSize | null = null): Placements {
  const map = isRecord(stored) ? stored : {};
  return Object.fromEntries(
    PANEL_IDS.map((id) => [id, readPlacement(id, Object.hasOwn(map, id) ? map[id] : undefined, windowSize)]),
  ) as Record<PanelId, Placement>;
}

/** The placements from the stored text; text that is not JSON gives the defaults. */
export function readPlacementsText(text: string | null, windowSize: WindowSize | null = null): Placements {
  if (text === null) return readPlacements(null, windowSize);
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = null;
  }
  return readPlacements(parsed, windowSize);
}
