/**
 * The figure check: what is wrong with a figure text, as lines a reader (or
 * the model) can act on. Parse errors alone when the text does not parse;
 * otherwise the errors of three runs (at the start, every slider at its
 * minimum, every slider at its maximum), a figure that draws nothing, and
 * numbers typed into captions instead of computed.
 */
import {
  compileFigure, parseFigure, startValues, type CompiledFigure, type FigureIR, type ParsedFigure, type SliderItem,
} from "../figure-language";

export interface TypedDecimal {
  /** Counted from 1. */
  readonly line: number;
  readonly text: string;
}

const CAPTION_START = /^\s*(?:[A-Za-z_][A-Za-z0-9_']*\s*=\s*)?(?:text|label)\s*\(/;
const DECIMAL = /\d+\.\d+/;

/** The double-quoted strings of a line, a backslash escaping the next character; an unclosed one runs to the end. */
function quotedStrings(line: string): string[] {
  const out: string[] = [];
  let i = 0;
  while (i < line.length) {
    if (line[i] !== '"') {
      i++;
      continue;
    }
    let s = "";
    i++;
    while (i < line.length && line[i] !== '"') {
      if (line[i] === "\\" && i + 1 < line.length) {
        s += line[i + 1];
        i += 2;
      } else s += line[i++];
    }
    out.push(s);
    i++;
  }
  return out;
}

/** The string without its computed parts `#{…}` (braces inside counted). */
function withoutComputed(s: string): string {
  let out = "";
  let i = 0;
  while (i < s.length) {
    if (s[i] === "#" && s[i + 1] === "{") {
      let depth = 0;
      let j = i + 1;
      for (; j < s.length; j++) {
        if (s[j] === "{") depth++;
        else if (s[j] === "}" && --depth === 0) break;
      }
      // An unclosed part hides the rest: it is an expression, not prose.
      i = j + 1;
      out += " ";
    } else out += s[i++];
  }
  return out;
}

/** The string without its formulas `$…$`; a lone `$` leaves the rest as it is. */
function withoutMaths(s: string): string {
  return s.replace(/\$[^$]*\$/g, " ");
}

/** The decimals typed into captions: per string of a caption line, its first decimal outside `#{…}` and `$…$`. */
export function typedDecimals(text: string): TypedDecimal[] {
  const found: TypedDecimal[] = [];
  text.split(/\r?\n/).forEach((line, i) => {
    if (!CAPTION_START.test(line) && !line.includes('label="')) return;
    for (const s of quotedStrings(line)) {
      const m = DECIMAL.exec(withoutMaths(withoutComputed(s)));
      if (m) found.push({ line: i + 1, text: m[0] });
    }
  });
  return found;
}

type Situation = { readonly words: string; readonly values: Record<string, number> };

function situations(ir: FigureIR): Situation[] {
  const start = startValues(ir);
  const sliders = ir.items.filter((item): item is SliderItem => item.type === "slider");
  const at = (end: "min" | "max") => {
    const values = { ...start };
    for (const s of sliders) values[s.name] = s[end];
    return { words: `with every slider at its ${end}`, values };
  };
  return [{ words: "at the start", values: start }, at("min"), at("max")];
}

export interface ReadFigure {
  readonly parsed: ParsedFigure;
  readonly figure: CompiledFigure;
  readonly decimals: readonly TypedDecimal[];
}

/** Texts read lately: the pages check a figure again on every change around it, and the tools summarise what was just checked. */
const READ = new Map<string, ReadFigure>();
const READ_KEPT = 16;

/** A figure text parsed and compiled, kept for the few texts read last (parsing and compiling depend on the text alone). */
export function readFigure(text: string): ReadFigure {
  const held = READ.get(text);
  if (held !== undefined) {
    READ.delete(text);
    READ.set(text, held);
    return held;
  }
  const parsed = parseFigure(text);
  // The text read last is most often this one before an edit: its compiled lines are taken over.
  const last = [...READ.values()].at(-1)?.figure;
  const read = { parsed, figure: compileFigure(parsed.ir, last), decimals: typedDecimals(text) };
  READ.set(text, read);
  if (READ.size > READ_KEPT) READ.delete(READ.keys().next().value!);
  return read;
}

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** What the check finds in a figure text; empty when nothing. Never raises. */
export function checkFigure(text: string): string[] {
  let read: ReadFigure;
  try {
    read = readFigure(text);
  } catch (err) {
    return [`line 1: ${messageOf(err)}`];
  }
  const { parsed, figure, decimals } = read;
  if (parsed.errors.length > 0) return parsed.errors.map((e) => `line ${e.line}: ${e.message}`);
  const findings: string[] = [];
  const seen = new Set<string>();
  try {
    situations(parsed.ir).forEach((situation, k) => {
      let frame;
      try {
        frame = figure.run(situation.values);
      } catch (err) {
        frame = { shapes: [], errors: [{ line: 1, message: messageOf(err) }] };
      }
      for (const e of frame.errors) {
        const key = `${e.line}\n${e.message}`;
        if (seen.has(key)) continue;
        seen.add(key);
        findings.push(`line ${e.line}: ${e.message} (${situation.words})`);
      }
      if (k === 0 && frame.shapes.length === 0) findings.push("the figure draws nothing at the start");
    });
  } catch (err) {
    findings.push(`line 1: ${messageOf(err)}`);
  }
  for (const d of decimals) {
    findings.push(`line ${d.line}: the number ${d.text} is typed into a caption; compute it with #{…}`);
  }
  return findings;
}
