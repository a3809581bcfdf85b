/**
 * What the computer-science builders share: the step slider's length from
 * `pace`, row views, the node component with its nine tones, state names in
 * TeX, the seeded generator, and the producers run while building.
 */
import { FigureError, produceDataset, type Dataset, type DatasetArg, type NamedArgs } from "../../figure-language";
import { c5, decimal, r3, type Range } from "../build-kit";
import { threeDigits } from "../normalise";
import { ScenarioError } from "../scenario";

/** The step slider's animation: max(3, steps × pace) seconds, 3 significant digits. */
export function paceSeconds(steps: number, pace: number): string {
  return decimal(threeDigits(Math.max(3, steps * pace)));
}

/** A list of numbers written in brackets with ", " (5 decimals, ±∞ as ±1e9). */
export function csList(values: readonly number[]): string {
  return `[${values.map(c5).join(", ")}]`;
}

/** A list of lists of numbers. */
export function csLists(values: readonly (readonly number[])[]): string {
  return `[${values.map(csList).join(", ")}]`;
}

/**
 * A row view, 680 pixels wide; when it would be taller than `cap` pixels the
 * height sets the scale and the x-range grows to keep the width.
 */
export function csRowView(x: Range, y: Range, cap = 600): { line: string; x: Range; y: Range; width: number; height: number } {
  let [x0, x1] = x;
  const h = y[1] - y[0];
  let height = Math.round((680 * h) / (x1 - x0));
  if (height > cap) {
    height = cap;
    x1 = x0 + (h * 680) / cap;
  }
  height = Math.max(1, height);
  return {
    line: `view x ${r3(x0)}..${r3(x1)}, y ${r3(y[0])}..${r3(y[1])} noaxes size 680x${height}`,
    x: [x0, x1],
    y,
    width: 680,
    height,
  };
}

/** The cells, slots and pointers of a trace: how wide and deep its rows reach. */
export function traceExtent(ds: Dataset): { cells: number; slots: number } {
  if (ds.type !== "trace") return { cells: 1, slots: 0 };
  let cells = 1;
  let slots = 0;
  for (const frame of ds.frames) {
    frame.rows.forEach((row, k) => {
      cells = Math.max(cells, (row.offset ?? 0) + row.cells.length);
      slots = Math.max(slots, row.line ?? k);
    });
  }
  return { cells, slots };
}

/** The lowest y a trace drawn by array(T, s, 0, 0) reaches, with room for pointers. */
export function traceBottom(ds: Dataset): number {
  return -2.9 * traceExtent(ds).slots - 2.6;
}

/** Step tones of nodes: 0 plain … 8 red. */
export const TONE = { plain: 0, pick: 1, active: 2, left: 3, right: 4, done: 5, found: 6, muted: 7, red: 8 } as const;

/** Tones of the producers' cells as node tones. */
export function toneNumber(tone: string | null | undefined): number {
  switch (tone) {
    case "pick":
      return 1;
    case "active":
      return 2;
    case "left":
      return 3;
    case "right":
      return 4;
    case "done":
      return 5;
    case "found":
      return 6;
    case "muted":
      return 7;
    default:
      return 0;
  }
}

/** The node component: a background disc, then a circle by tone. */
export function nodeComponent(radius: number): string[] {
  const r = decimal(radius);
  return [
    "def node(P, t):",
    `  circle(P, ${r}) fill=bg opacity=1 width=0`,
    `  circle(P, ${r}) ink width=1.25 when t == 0`,
    `  circle(P, ${r}) green fill=green opacity=0.45 thick when t == 1`,
    `  circle(P, ${r}) accent fill=accent opacity=0.12 thick when t == 2`,
    `  circle(P, ${r}) accent fill=accent opacity=0.3 when t == 3`,
    `  circle(P, ${r}) secondary fill=secondary opacity=0.3 when t == 4`,
    `  circle(P, ${r}) green fill=green opacity=0.15 when t == 5`,
    `  circle(P, ${r}) green fill=green opacity=0.6 thick when t == 6`,
    `  circle(P, ${r}) muted dashed when t == 7`,
    `  circle(P, ${r}) red fill=red opacity=0.3 thick when t == 8`,
  ];
}

/** A state or symbol name in TeX: q0 as q₀, a multi-letter stem upright, other names upright. */
export function nameTex(name: string): string {
  const m = /^([A-Za-z]+)(\d+)$/.exec(name);
  if (m) return m[1].length === 1 ? `${m[1]}_{${m[2]}}` : `\\mathrm{${m[1]}}_{${m[2]}}`;
  if (/^[A-Za-z]$/.test(name) || /^-?\d+(\.\d+)?$/.test(name)) return name;
  return `\\mathrm{${name.replace(/[\\{}$^_#%&~]/g, "")}}`;
}

/**
 * The linear congruential generator x ← (1103515245 x + 12345) mod 2³¹,
 * read as x / 2³¹, its state started at the seed itself. The product passes
 * 2⁵³, so it is worked out in exact integers: doubles drift at the second draw.
 */
export function lcg(seed: number): { next(): number; nextInt(): number } {
  let x = BigInt(Math.floor(Math.abs(seed))) % 2147483648n;
  const nextInt = () => {
    x = (1103515245n * x + 12345n) % 2147483648n;
    return Number(x);
  };
  return { nextInt, next: () => nextInt() / 2147483648 };
}

/** A Fisher–Yates shuffle driven by the generator. */
export function shuffle<T>(items: readonly T[], seed: number): T[] {
  const out = [...items];
  const g = lcg(seed);
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(g.next() * (i + 1));
    [out[i], out[j]] = [out[j]!, out[i]!];
  }
  return out;
}

/** A producer run while building; its messages pass through unchanged. */
export function produce(kind: string, args: readonly DatasetArg[], named: NamedArgs = {}): Dataset {
  try {
    return produceDataset(kind, args, named);
  } catch (err) {
    if (err instanceof FigureError || err instanceof Error) throw new ScenarioError(err.message);
    throw err;
  }
}

/** A producer's call as figure text: T = kind(args, key=value). */
export function producerCall(name: string, kind: string, args: readonly DatasetArg[], named: NamedArgs = {}): string {
  const arg = (a: DatasetArg) => (typeof a === "number" ? c5(a) : `"${a.replace(/"/g, "'")}"`);
  const parts = [...args.map(arg), ...Object.entries(named).map(([k, v]) => `${k}=${arg(v)}`)];
  return `${name} = ${kind}(${parts.join(", ")})`;
}

/** A text for a producer's string argument: no double quotes, no line breaks. */
export function plainText(text: string): string {
  return text.replace(/["\n\r]/g, " ").trim();
}

/** A frame's note, the last one, or "" when the dataset has none. */
export function lastNote(ds: Dataset): string {
  if (ds.type === "trace" || ds.type === "grid" || ds.type === "points") {
    const frames = ds.frames as readonly { note?: string }[];
    return frames[frames.length - 1]?.note ?? "";
  }
  return "";
}

/** A list of words separated by commas or spaces. */
export function words(text: string): string[] {
  return text.split(/[\s,]+/).filter((w) => w !== "");
}

/** Text in figure captions: TeX and markup stripped to plain words for facts. */
export function plainNote(note: string): string {
  return note
    .replace(/\\lceil|\\rceil/g, "")
    .replace(/\\log_2/g, "log2")
    .replace(/\\pmod\{([^}]*)\}/g, "(mod $1)")
    .replace(/\\equiv/g, "≡")
    .replace(/\\delta/g, "δ")
    .replace(/\\emptyset/g, "∅")
    .replace(/\\mathrm\{([^}]*)\}/g, "$1")
    .replace(/\\bmod/g, "mod")
    .replace(/\\[a-zA-Z]+/g, "")
    .replace(/_\{([^}]*)\}/g, "$1")
    .replace(/\^\{([^}]*)\}/g, "^$1")
    .replace(/[${}]/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

/** A builder's own message as an error to throw. */
export function ScenarioErrorOf(message: string): ScenarioError {
  return new ScenarioError(message);
}
