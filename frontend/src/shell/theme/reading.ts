// The reader's reading settings: type that holds in every theme, and colour
// overrides that belong to one theme each. Normalised on every read and
// every write, so a damaged or foreign value loses only its bad fields.

import { readJson, STORAGE_KEYS, writeJson } from "../storage";
import { isColour } from "./colour";
import { BLOCK_KINDS, type BlockKind, type PatternId, PATTERNS, TYPE_BOUNDS, type TypefaceId, typefaceById } from "./themes";

export interface TypeSettings {
  face?: TypefaceId;
  size?: number;
  leading?: number;
  width?: number;
}

export interface ColourOverride {
  ink?: string;
  page?: string;
  link?: string;
  pattern?: PatternId;
  blocks?: Partial<Record<BlockKind, string>>;
}

export interface ReadingSettings {
  type: TypeSettings;
  /** Overrides by theme id; ids are not checked against the theme list. */
  colours: Record<string, ColourOverride>;
}

export const emptyReading = (): ReadingSettings => ({ type: {}, colours: {} });

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function bounded(value: unknown, bound: { min: number; max: number }): number | undefined {
  if (typeof value !== "number" || !Number.isFinite(value)) return undefined;
  return Math.min(bound.max, Math.max(bound.min, value));
}

function normaliseType(value: unknown): TypeSettings {
  const type: TypeSettings = {};
  if (!isObject(value)) return type;
  if (typeof value.face === "string" && typefaceById(value.face)) type.face = value.face as TypefaceId;
  const size = bounded(value.size, TYPE_BOUNDS.size);
  if (size !== undefined) type.size = size;
  const leading = bounded(value.leading, TYPE_BOUNDS.leading);
  if (leading !== undefined) type.leading = leading;
  const width = bounded(value.width, TYPE_BOUNDS.width);
  if (width !== undefined) type.width = width;
  return type;
}

function normaliseOverride(value: Record<string, unknown>): ColourOverride | undefined {
  const override: ColourOverride = {};
  if (isColour(value.ink)) override.ink = value.ink;
  if (isColour(value.page)) override.page = value.page;
  if (isColour(value.link)) override.link = value.link;
  if (PATTERNS.some((p) => p.id === value.pattern)) override.pattern = value.pattern as PatternId;
  if (isObject(value.blocks)) {
    const blocks: Partial<Record<BlockKind, string>> = {};
    for (const kind of BLOCK_KINDS) {
      const colour = value.blocks[kind];
      if (Object.hasOwn(value.blocks, kind) && isColour(colour)) blocks[kind] = colour;
    }
    if (Object.keys(blocks).length > 0) override.blocks = blocks;
  }
  return Object.keys(override).length > 0 ? override : undefined;
}

/** Drops what is not a reading setting: wrong types, unknown faces and kinds, colours that are not "#rrggbb"; clamps the type's numbers. */
export function normaliseReading(value: unknown): ReadingSettings {
  const settings = emptyReading();
  if (!isObject(value)) return settings;
  settings.type = normaliseType(value.type);
  if (isObject(value.colours)) {
    for (const [id, entry] of Object.entries(value.colours)) {
      if (!isObject(entry)) continue;
      const override = normaliseOverride(entry);
      if (override) settings.colours[id] = override;
    }
  }
  return settings;
}

// Held only while the storage refuses writes: the page goes on with them.
let unsaved: ReadingSettings | undefined;

/** The reading settings. */
export function readReading(): ReadingSettings {
  return unsaved ?? readJson(STORAGE_KEYS.reading, normaliseReading, emptyReading());
}

/** Normalises and stores the settings; answers what was kept. */
export function saveReading(settings: unknown): ReadingSettings {
  const kept = normaliseReading(settings);
  unsaved = writeJson(STORAGE_KEYS.reading, kept) ? undefined : kept;
  return kept;
}
