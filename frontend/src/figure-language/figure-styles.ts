/** Styles written after a statement: colours, widths, flags, placements and the `when` condition. */
import { FigureError } from "./errors";
import type { DynamicKey, DynamicStyle, Style } from "./figure-ir";
import { styleWords, topLevelWord } from "./figure-text";
import { readExpression } from "./parser";

export const COLOUR_WORDS: ReadonlySet<string> = new Set([
  "accent", "secondary", "green", "red", "purple", "orange", "muted", "ink",
]);
const FLAG_WORDS = new Set(["dashed", "dotted", "hidden", "flat"] as const);
const PLACEMENT_WORDS = new Set(["above", "below", "left", "right"]);
/** Words a statement reads for itself: drag on points, the rest on sliders. */
const STATEMENT_WORDS = new Set(["drag", "animate", "loop", "bounce", "once"]);
const SECONDS = /^\d+(?:\.\d+)?s$/;
const NUMBER = /^-?(?:\d+\.?\d*|\.\d+)$/;

/**
 * A colour is a name of lower-case letters (a theme colour, or else a CSS
 * one) or "#" and three or six hexadecimal digits. Nothing else is let
 * through: the text ends up in the picture's markup.
 */
export function isColour(text: string): boolean {
  return /^[a-z]+$/.test(text) || /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(text);
}

export interface ParsedStyles {
  readonly style: Style;
  readonly dyn: DynamicStyle;
  readonly face?: { where?: string; heat?: string };
  readonly when?: string;
  /** Words the statement reads for itself (drag, animate, loop, bounce, once, and seconds such as 2s). */
  readonly flags: ReadonlySet<string>;
}

/** Checks that an expression parses; its parser's message is the error. */
export function checkExpression(text: string): string {
  readExpression(text);
  return text;
}

function bracketed(value: string): string | undefined {
  return value.startsWith("(") && value.endsWith(")") ? value.slice(1, -1) : undefined;
}

function wholeNumbers(key: string, value: string): readonly [number, number] {
  const m = /^(\d+)(?:x(\d+))?$/.exec(value);
  if (!m) throw new FigureError(`${key}= takes a whole number or two, as in ${key}=24 or ${key}=48x12`);
  const a = Number(m[1]);
  return [a, m[2] === undefined ? a : Number(m[2])];
}

/**
 * Reads the style text after a statement. `faces` allows where= and heat=
 * (surfaces and tubes only).
 */
export function parseStyles(text: string, options: { faces?: boolean } = {}): ParsedStyles {
  let rest = text;
  let when: string | undefined;
  const at = topLevelWord(rest, "when");
  if (at >= 0) {
    when = checkExpression(rest.slice(at + 4).trim());
    rest = rest.slice(0, at);
  }
  const style: Style = {};
  const dyn: DynamicStyle = {};
  let face: { where?: string; heat?: string } | undefined;
  const flags = new Set<string>();
  const placement: string[] = [];
  for (const word of styleWords(rest)) {
    const eq = /^([A-Za-z]+)=/.exec(word);
    if (eq) {
      const key = eq[1];
      let value = word.slice(eq[0].length);
      if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.slice(1, -1);
      switch (key) {
        case "color":
        case "fill": {
          const palette = /^palette\((.*)\)$/.exec(value);
          if (palette) dyn[key] = checkExpression(palette[1]);
          else if (isColour(value)) style[key] = value;
          else throw new FigureError(`${key}= takes a colour name, #rrggbb or palette(i), not "${value}"`);
          break;
        }
        case "width":
        case "size":
        case "opacity":
        case "draw": {
          const expr = bracketed(value);
          if (NUMBER.test(value)) style[key] = Number(value);
          else if (expr !== undefined && expr.trim() !== "") dyn[key as DynamicKey] = checkExpression(expr);
          else throw new FigureError(`${key}= takes a number or an expression in brackets, as in ${key}=(1 - t)`);
          break;
        }
        case "n":
          style.mesh = wholeNumbers(key, value);
          break;
        case "lines":
          style.lines = wholeNumbers(key, value);
          break;
        case "colors": {
          const colours = value.split(",").map((c) => c.trim());
          if (colours.length < 2 || colours.length > 3 || !colours.every(isColour)) {
            throw new FigureError("colors= takes two or three colours, as in colors=accent,neutral,secondary");
          }
          style.colors = colours;
          break;
        }
        case "where":
        case "heat": {
          if (!options.faces) throw new FigureError("where= and heat= colour the faces of a surface or a tube");
          const expr = bracketed(value);
          if (expr === undefined || expr.trim() === "") {
            throw new FigureError(`${key}= takes an expression in brackets, as in ${key}=(z <= 0)`);
          }
          face = { ...face, [key]: checkExpression(expr) };
          break;
        }
        case "label":
          style.label = value;
          break;
        case "at":
          style.at = value.replace(/_/g, " ");
          break;
        default:
          throw new FigureError(`Unknown style ${key}=`);
      }
    } else if (COLOUR_WORDS.has(word)) style.color = word;
    else if (FLAG_WORDS.has(word as never)) style[word as "dashed" | "dotted" | "hidden" | "flat"] = true;
    else if (word === "thick") style.width = 3;
    else if (word === "thin") style.width = 1;
    else if (PLACEMENT_WORDS.has(word)) placement.push(word);
    else if (STATEMENT_WORDS.has(word) || SECONDS.test(word)) flags.add(word);
    else throw new FigureError(`Unknown style "${word}"`);
  }
  if (placement.length > 0) style.at = placement.join(" ");
  return { style, dyn, ...(face ? { face } : {}), ...(when !== undefined ? { when } : {}), flags };
}

const STYLE_START =
  /(?:(?:hidden|dashed|dotted|thick|thin|flat|accent|secondary|green|red|purple|orange|muted|ink)(?:\s|$)|(?:label|at|color|size|fill|width|opacity|draw|n|lines|colors|where|heat)=|when\s)/y;

/**
 * Splits a value statement's right side into its expression and its styles:
 * the expression ends at the first white space (outside brackets and quotes)
 * followed by a style word.
 */
export function splitValueStyles(text: string): { expr: string; styles: string } {
  let depth = 0;
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') quoted = !quoted;
    if (quoted) continue;
    if (c === "(" || c === "[") depth++;
    else if (c === ")" || c === "]") depth--;
    else if (depth === 0 && /\s/u.test(c)) {
      let j = i + 1;
      while (j < text.length && /\s/u.test(text[j])) j++;
      STYLE_START.lastIndex = j;
      if (STYLE_START.test(text)) return { expr: text.slice(0, i).trim(), styles: text.slice(i).trim() };
      i = j - 1;
    }
  }
  return { expr: text.trim(), styles: "" };
}
