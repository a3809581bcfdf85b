/**
 * What every builder shares to turn values into figure text: numbers written
 * per field, view lines and their sizing, computed captions on a panel, and
 * the reading of list options.
 */
import { threeDigits } from "./normalise";
import { robustRange } from "./numeric";
import { ScenarioError } from "./scenario";

export const NOT_FINITE = "a value computed for the figure is not a finite number";

/** A number as plain decimal text, never in exponent form (view ranges take no exponent). */
export function decimal(v: number): string {
  if (Object.is(v, -0) || v === 0) return "0";
  const text = String(v);
  if (!/e/i.test(text)) return text;
  return v.toLocaleString("en-US", { useGrouping: false, maximumFractionDigits: 100, maximumSignificantDigits: 21 });
}

function significant(v: number, digits: number): string {
  return decimal(Number(v.toPrecision(digits)));
}

/**
 * A number computed while building, for a mathematics figure: 7 significant
 * digits. A value that is not finite is never written (it would draw a false
 * point at the origin): the build stops naming it instead.
 */
export function m7(v: number): string {
  if (!Number.isFinite(v)) throw new ScenarioError(NOT_FINITE);
  return significant(v, 7);
}

/** 6 significant digits, sizes below 1e-9 written 0 (mathematics). */
export function m6(v: number): string {
  if (!Number.isFinite(v)) throw new ScenarioError(NOT_FINITE);
  return Math.abs(v) < 1e-9 ? "0" : significant(v, 6);
}

/** Computer science: 5 decimals; a distance not yet reached (±∞) is written ±1e9. */
export function c5(v: number): string {
  if (v === Infinity) return "1e9";
  if (v === -Infinity) return "-1e9";
  if (Number.isNaN(v)) throw new ScenarioError(NOT_FINITE);
  return decimal(Number(v.toFixed(5)));
}

/** Physics: 6 significant digits, no negative zero; a value that is not finite stops the build. */
export function p6(v: number): string {
  if (!Number.isFinite(v)) throw new ScenarioError(NOT_FINITE);
  return significant(v, 6);
}

/** A number of a view line: 3 significant digits, plain decimal. */
export function r3(v: number): string {
  if (!Number.isFinite(v)) throw new ScenarioError(NOT_FINITE);
  return decimal(threeDigits(v));
}

export type Range = readonly [number, number];

/**
 * The y-range of a graph of f on [a, b]: 401 samples, the 2 % lowest and
 * highest ignored, widened to hold 0 and padded by 15 % of its height.
 */
export function autoYRange(f: (x: number) => number, a: number, b: number): Range {
  const n = 401;
  const values: number[] = [];
  for (let i = 0; i < n; i++) {
    const v = f(a + ((b - a) * i) / (n - 1));
    if (Number.isFinite(v)) values.push(v);
  }
  if (values.length === 0) return [-5, 5];
  values.sort((p, q) => p - q);
  const m = values.length;
  let lo = Math.min(values[Math.floor(0.02 * m)]!, 0);
  let hi = Math.max(values[Math.max(Math.ceil(0.98 * m) - 1, 0)]!, 0);
  let height = hi - lo;
  if (height === 0) height = 2;
  lo -= 0.15 * height;
  hi += 0.15 * height;
  return [lo, hi];
}

/**
 * Ranges of several expressions sampled together: each centred on its own
 * midpoint, with half-width max(own spread, largest / 4) / 2 + 0.12 × largest.
 */
export function expressionRanges(sampled: readonly (readonly number[])[]): Range[] {
  const spans = sampled.map((values) => {
    let lo = Infinity;
    let hi = -Infinity;
    for (const v of values) {
      if (!Number.isFinite(v)) continue;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    if (lo > hi) throw new ScenarioError("the expressions give no numbers on these ranges");
    return [lo, hi] as const;
  });
  const largest = Math.max(...spans.map(([lo, hi]) => hi - lo));
  return spans.map(([lo, hi]) => {
    const mid = (lo + hi) / 2;
    const half = Math.max(hi - lo, largest / 4) / 2 + 0.12 * largest;
    return half > 0 ? ([mid - half, mid + half] as const) : ([mid - 1, mid + 1] as const);
  });
}

/** The pixel height of a 640-pixel-wide view with equal scales. */
export function equalScaleHeight(x: Range, y: Range, width = 640): number {
  return Math.max(1, Math.round((width * (y[1] - y[0])) / (x[1] - x[0])));
}

export const CAPTION_LINE = { mathematics: 26, physics: 24 } as const;

/**
 * A plane view with equal scales and room for `lines` caption lines: padded
 * by 10 % of the larger side (2.5 times that at the top), kept between 0.55
 * and 0.85 tall, and its top raised until the captions' band lies above the
 * drawing.
 */
export function roomyView(x: Range, y: Range, lines: number): { x: Range; y: Range; height: number } {
  const pad = 0.1 * Math.max(x[1] - x[0], y[1] - y[0]);
  let [x0, x1] = [x[0] - pad, x[1] + pad];
  let [y0, y1] = [y[0] - pad, y[1] + 2.5 * pad];
  const w = x1 - x0;
  const h = y1 - y0;
  if (h / w < 0.55) {
    const c = (y0 + y1) / 2;
    [y0, y1] = [c - 0.275 * w, c + 0.275 * w];
  } else if (h / w > 0.85) {
    const c = (x0 + x1) / 2;
    const half = h / 0.85 / 2;
    [x0, x1] = [c - half, c + half];
  }
  if (lines > 0) {
    const perPixel = (x1 - x0) / 640;
    const band = (lines + 0.45) * CAPTION_LINE.mathematics * perPixel;
    y1 = Math.max(y1, y[1] + band);
  }
  const xr: Range = [x0, x1];
  const yr: Range = [y0, y1];
  return { x: xr, y: yr, height: equalScaleHeight(xr, yr) };
}

/** A view line of a plane figure. */
export function viewLine(x: Range, y: Range, extra: { size?: readonly [number, number]; grid?: boolean; noaxes?: boolean } = {}): string {
  const [x0, x1] = widen(x);
  const [y0, y1] = widen(y);
  let line = `view x ${r3(x0)}..${r3(x1)}, y ${r3(y0)}..${r3(y1)}`;
  if (extra.size) line += ` size ${extra.size[0]}x${extra.size[1]}`;
  if (extra.grid) line += " grid";
  if (extra.noaxes) line += " noaxes";
  return line;
}

/** A range whose ends would meet once written to 3 digits is opened a little. */
function widen([lo, hi]: Range): Range {
  if (threeDigits(hi) > threeDigits(lo)) return [lo, hi];
  const step = Math.max(Math.abs(lo), Math.abs(hi), 1) * 0.01;
  return [lo - step, hi + step];
}

/** The view of a figure in space, zoomed so that the box fills the picture. */
export function spaceView(x: Range, y: Range, z: Range, extra = ""): string {
  const sides = [x[1] - x[0], y[1] - y[0], z[1] - z[0]];
  const diagonal = Math.hypot(...sides);
  const zoom = threeDigits(diagonal / 2 / (0.7 * Math.max(...sides)));
  const zoomText = zoom === 1 ? "" : ` zoom ${decimal(zoom)}`;
  return `view x ${r3(x[0])}..${r3(x[1])}, y ${r3(y[0])}..${r3(y[1])}, z ${r3(z[0])}..${r3(z[1])}${zoomText}${extra ? ` ${extra}` : ""}`;
}

export interface ViewFrame {
  readonly x: Range;
  readonly y: Range;
  readonly width: number;
  readonly height: number;
  /** Whether the axes are drawn (captions then keep clear of the y-axis). */
  readonly axes?: boolean;
}

export interface CaptionLine {
  readonly text: string;
  /** Drawn only while this expression holds. */
  readonly when?: string;
  readonly colour?: string;
}

/** One row of captions: a line, or alternatives drawn under their conditions in the same place. */
export type CaptionRow = CaptionLine | readonly CaptionLine[];

/**
 * Computed captions at the top left of a view, one row every 26 pixels
 * (24 in physics), on a panel of `bg` when there are several rows.
 */
export function captions(rows: readonly CaptionRow[], view: ViewFrame, field: "mathematics" | "physics" = "mathematics"): string[] {
  if (rows.length === 0) return [];
  const step = CAPTION_LINE[field];
  const perX = (view.x[1] - view.x[0]) / view.width;
  const perY = (view.y[1] - view.y[0]) / view.height;
  const axisNear = (view.axes ?? true) && 0 >= view.x[0] && 0 <= view.x[0] + 0.4 * (view.x[1] - view.x[0]);
  const left = view.x[0] + (axisNear ? 46 : 8) * perX;
  const top = view.y[1];
  const lines = rows.map((row) => (Array.isArray(row) ? (row as readonly CaptionLine[]) : [row as CaptionLine]));
  const out: string[] = [];
  if (lines.length > 1) {
    const longest = Math.max(...lines.flat().map((l) => visibleLength(l.text)));
    const widthPx = Math.min(view.width - 16, 16 + longest * 7.5);
    out.push(
      `rect(${m6(left - 6 * perX)}, ${m6(top)}, ${m6(widthPx * perX)}, ${m6(-(14 + step * lines.length) * perY)}) fill=bg opacity=0.88 width=0`,
    );
  }
  lines.forEach((row, n) => {
    const y = top - (6 + step * n) * perY;
    for (const line of row) {
      const styles = [line.colour, "at=below_right", line.when === undefined ? "" : `when ${line.when}`].filter(Boolean).join(" ");
      out.push(`text(${m6(left)}, ${m6(y)}, "${line.text}") ${styles}`);
    }
  });
  return out;
}

/** About how many characters a caption shows once its TeX and computed parts are drawn. */
function visibleLength(text: string): number {
  return text.replace(/#\{[^}]*\}/g, "0.0000").replace(/\\[a-zA-Z]+/g, "x").replace(/[${}^_]/g, "").length;
}

/** "{name} must be numbers, as in "5 2 4 7"": numbers separated by spaces or commas. */
export function numberList(name: string, text: string, options: { max?: number; example?: string; min?: number } = {}): number[] {
  const max = options.max ?? 16;
  const example = options.example ?? "5 2 4 7";
  const pieces = text.split(/[\s,]+/).filter((p) => p !== "");
  const values = pieces.map(Number);
  if (pieces.length === 0 || values.some((v) => !Number.isFinite(v))) {
    throw new ScenarioError(`${name} must be numbers, as in "${example}"`);
  }
  if (values.length > max) throw new ScenarioError(`${name} takes at most ${max} numbers`);
  return values;
}

/** Records separated by semicolons, each a list of numbers; undefined when one is not. */
export function recordList(text: string): number[][] | undefined {
  const records = text.split(";").map((r) => r.trim()).filter((r) => r !== "");
  const out: number[][] = [];
  for (const r of records) {
    const pieces = r.split(/[\s,]+/).filter((p) => p !== "");
    const values = pieces.map(Number);
    if (values.some((v) => !Number.isFinite(v))) return undefined;
    out.push(values);
  }
  return out;
}

/** The robust y-range of sampled values, for builders that sample more than one function. */
export function sampledRange(values: Iterable<number>, pad = 0.08): Range {
  return robustRange(values, pad);
}

/** A text put between double quotes in figure text (labels, rules, captions). */
export function quoted(text: string): string {
  return `"${text.replace(/"/g, "'")}"`;
}
