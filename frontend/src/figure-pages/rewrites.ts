/**
 * Rewrites of one line of figure code, for the editor's tables: a slider's
 * numbers, a mark's styles, colour and label. A line is split into its
 * indent, its head (the statement up to the end of its call), the style
 * words after it, a trailing `when` clause and a trailing comment, and
 * written back with single spaces between them. Pure: no React, no DOM.
 */
import { THEME_COLOURS } from "../figure-library";

export interface FigureLine {
  readonly indent: string;
  readonly head: string;
  readonly styles: readonly string[];
  readonly when: string;
  readonly comment: string;
}

/** Where a comment starts: a `#` outside double quotes, at the start of the text or after white space; -1 for none. */
function commentStart(text: string): number {
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c === '"') quoted = !quoted;
    else if (!quoted && c === "#" && (i === 0 || /\s/.test(text[i - 1]!))) return i;
  }
  return -1;
}

/** The index just after the bracket closing the one at `open`, or -1 when it never closes. */
function callEnd(text: string, open: number): number {
  let depth = 0;
  let quoted = false;
  for (let i = open; i < text.length; i++) {
    const c = text[i]!;
    if (c === '"') quoted = !quoted;
    if (quoted) continue;
    if (c === "(" || c === "[") depth++;
    else if (c === ")" || c === "]") {
      depth--;
      if (depth === 0) return i + 1;
    }
  }
  return -1;
}

/** Words split at white space outside double quotes and brackets. */
function words(text: string): string[] {
  const out: string[] = [];
  let current = "";
  let depth = 0;
  let quoted = false;
  for (const c of text) {
    if (c === '"') quoted = !quoted;
    else if (!quoted && (c === "(" || c === "[")) depth++;
    else if (!quoted && (c === ")" || c === "]")) depth = Math.max(0, depth - 1);
    if (!quoted && depth === 0 && /\s/.test(c)) {
      if (current !== "") out.push(current);
      current = "";
    } else current += c;
  }
  if (current !== "") out.push(current);
  return out;
}

export function readFigureLine(line: string): FigureLine {
  const indent = /^\s*/.exec(line)![0];
  const text = line.slice(indent.length);
  const hash = commentStart(text);
  const comment = hash >= 0 ? text.slice(hash).trimEnd() : "";
  const body = (hash >= 0 ? text.slice(0, hash) : text).trimEnd();
  const open = body.indexOf("(");
  const end = open >= 0 && !body.slice(0, open).includes('"') ? callEnd(body, open) : -1;
  if (end < 0) return { indent, head: body, styles: [], when: "", comment };
  const rest = words(body.slice(end));
  const at = rest.indexOf("when");
  return {
    indent,
    head: body.slice(0, end),
    styles: at >= 0 ? rest.slice(0, at) : rest,
    when: at >= 0 ? rest.slice(at).join(" ") : "",
    comment,
  };
}

export function writeFigureLine(line: FigureLine): string {
  return [line.indent + line.head, ...line.styles, line.when, line.comment].filter((part) => part !== "").join(" ");
}

const withStyles = (line: string, edit: (styles: readonly string[]) => string[]) => {
  const read = readFigureLine(line);
  return writeFigureLine({ ...read, styles: edit(read.styles) });
};

/** A number with at most 6 significant digits. */
const written = (n: number) => String(Number(n.toPrecision(6)));

export interface SliderNumbers {
  readonly value: number;
  readonly min: number;
  readonly max: number;
  readonly step?: number;
}

/** A `name = slider(…)` line with new numbers, its styles, `when` and comment kept; any other line as it was. */
export function setSliderLine(line: string, slider: SliderNumbers): string {
  const read = readFigureLine(line);
  const m = /^([A-Za-z_]\w*)\s*=\s*slider\(/.exec(read.head);
  if (m === null) return line;
  const numbers = [slider.value, slider.min, slider.max, ...(slider.step !== undefined ? [slider.step] : [])];
  if (!numbers.every(Number.isFinite)) return line;
  return writeFigureLine({ ...read, head: `${m[1]} = slider(${numbers.map(written).join(", ")})` });
}

export type LineFlag = "dashed" | "dotted" | "thick" | "thin" | "hidden";
export const LINE_FLAGS: readonly LineFlag[] = ["dashed", "dotted", "thick", "thin", "hidden"];
const OPPOSITE: Partial<Record<LineFlag, LineFlag>> = { thick: "thin", thin: "thick", dashed: "dotted", dotted: "dashed" };

/** Switches a style word on or off; its opposite goes, and thick or thin replace any width. */
export function toggleStyle(line: string, style: LineFlag, on: boolean): string {
  return withStyles(line, (styles) => {
    const kept = styles.filter(
      (s) => s !== style && s !== OPPOSITE[style] && !((style === "thick" || style === "thin") && s.startsWith("width=")),
    );
    return on ? [...kept, style] : kept;
  });
}

const isThemeColour = (word: string) => (THEME_COLOURS as readonly string[]).includes(word);

/** Sets the line's colour to a theme colour, or to the default with an empty one. */
export function setColour(line: string, colour: string): string {
  return withStyles(line, (styles) => {
    const kept = styles.filter((s) => !isThemeColour(s) && !s.startsWith("color="));
    return colour ? [...kept, colour] : kept;
  });
}

/**
 * Sets the line's label; an empty text removes it. Double quotes cannot
 * stand inside the label's quotes, so they become single quotes.
 */
export function setLabel(line: string, text: string): string {
  return withStyles(line, (styles) => {
    const kept = styles.filter((s) => !s.startsWith("label="));
    return text ? [...kept, `label="${text.replace(/[\r\n]+/g, " ").replace(/"/g, "'")}"`] : kept;
  });
}

export interface LineStyles {
  /** The first theme colour word, else the value of `color=`, else empty. */
  readonly colour: string;
  readonly flags: ReadonlySet<LineFlag>;
  readonly label: string;
}

export function readLineStyles(line: string): LineStyles {
  const { styles } = readFigureLine(line);
  const theme = styles.find(isThemeColour);
  const colour = theme ?? styles.find((s) => s.startsWith("color="))?.slice("color=".length) ?? "";
  const flags = new Set(styles.filter((s): s is LineFlag => (LINE_FLAGS as readonly string[]).includes(s)));
  const label = styles.find((s) => s.startsWith("label="))?.slice("label=".length).replace(/^"|"$/g, "") ?? "";
  return { colour, flags, label };
}

/** One line of a text (counted from 1) rewritten; a line number outside the text changes nothing. */
export function rewriteLine(code: string, line: number, rewrite: (text: string) => string): string {
  const lines = code.split("\n");
  if (!Number.isInteger(line) || line < 1 || line > lines.length) return code;
  lines[line - 1] = rewrite(lines[line - 1]!);
  return lines.join("\n");
}

export interface SliderAt extends SliderNumbers {
  readonly name: string;
  /** The line the slider is written on, from 1. */
  readonly line: number;
}

/** Writes the sliders' current values into their lines as start values, for those that moved. */
export function keepSliderPositions(code: string, sliders: readonly SliderAt[], values: Readonly<Record<string, number>>): string {
  let out = code;
  for (const s of sliders) {
    const now = values[s.name];
    if (now === undefined || !Number.isFinite(now) || now === s.value) continue;
    out = rewriteLine(out, s.line, (text) => setSliderLine(text, { ...s, value: now }));
  }
  return out;
}
