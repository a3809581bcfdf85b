/**
 * Long formulas broken into pieces that wrap like words: at top-level commas,
 * then relations, then plus, minus and the like, then commas inside one pair
 * of brackets. Pure: the view renders the pieces.
 */

/** Widest formula kept in one piece, in visible characters. */
export const DISPLAY_LIMIT = 48;
export const INLINE_LIMIT = 32;
/** Narrowest piece a break may leave behind it. */
export const LEAST_PIECE = 14;

export interface BrokenTex {
  /** The pieces in order; one piece means the formula is shown whole. */
  readonly pieces: readonly string[];
  /** The text of a display formula's closing \tag{…}, shown beside the pieces. */
  readonly tag?: string;
}

const RELATIONS = new Set([
  "le", "ge", "leq", "geq", "ne", "neq", "in", "notin", "subseteq", "subset", "supseteq", "supset", "iff",
  "implies", "impliedby", "to", "mapsto", "equiv", "approx", "sim", "simeq", "cong", "land", "lor", "Rightarrow",
  "Leftrightarrow", "longrightarrow", "mid", "perp", "ll", "gg", "prec", "succ",
]);
const OPERATORS = new Set([
  "cup", "cap", "times", "cdot", "circ", "oplus", "otimes", "setminus", "sqcup", "sqcap", "vee", "wedge", "pm", "mp",
  "ast", "star", "bullet",
]);
/** Macros whose names take no room: only what they apply to is seen. */
const UNSEEN = new Set([
  "operatorname", "mathit", "mathrm", "mathbf", "mathcal", "mathbb", "text", "left", "right", "bigl", "bigr", "Bigl",
  "Bigr",
]);
const OPENERS = new Set(["(", "[", "\\{", "\\langle", "\\lbrace"]);
const CLOSERS = new Set([")", "]", "\\}", "\\rangle", "\\rbrace"]);
/** What may stand before a "+" or "-" that joins two terms (rather than signing one). */
const TERM_END = /[A-Za-z0-9_})\]|'!] *$/;
const TERM_LOOKBACK = 12;

interface Token {
  readonly text: string;
  readonly at: number;
}

function tokens(source: string): Token[] {
  const out: Token[] = [];
  const re = /\\[A-Za-z]+|\\[^A-Za-z]?|[^]/gu;
  for (let m = re.exec(source); m; m = re.exec(source)) out.push({ text: m[0], at: m.index });
  return out;
}

const macroName = (t: string): string | undefined => (/^\\[A-Za-z]+$/.test(t) ? t.slice(1) : undefined);

/** Visible characters of a piece of TeX, as a reader would count them. */
export function texWidth(source: string): number {
  const toks = tokens(source);
  let width = 0;
  for (let i = 0; i < toks.length; i++) {
    const t = toks[i].text;
    if (t === "\\decl") {
      i = skipGroup(toks, i + 1);
      continue;
    }
    const name = macroName(t);
    if (name !== undefined) width += UNSEEN.has(name) ? 0 : 1;
    else if (t.startsWith("\\")) width += 1;
    else if (!/^[{}\s^_]$/u.test(t)) width += 1;
  }
  return width;
}

/** The index of the last token of the brace group starting at or after i (spaces skipped). */
function skipGroup(toks: readonly Token[], i: number): number {
  while (i < toks.length && /^\s$/u.test(toks[i].text)) i++;
  if (i >= toks.length || toks[i].text !== "{") return i - 1;
  let depth = 0;
  for (; i < toks.length; i++) {
    if (toks[i].text === "{") depth++;
    else if (toks[i].text === "}" && --depth === 0) return i;
  }
  return toks.length - 1;
}

interface BreakPoint {
  /** Where the next piece starts. */
  readonly at: number;
  readonly tier: 1 | 2 | 3 | 4;
}

function breakPoints(source: string): BreakPoint[] {
  const toks = tokens(source);
  const points: BreakPoint[] = [];
  let braces = 0;
  let brackets = 0;
  let lefts = 0;
  let envs = 0;
  for (let i = 0; i < toks.length; i++) {
    const { text, at } = toks[i];
    if (text === "{") braces++;
    else if (text === "}") braces = Math.max(0, braces - 1);
    else if (text === "\\left" || text === "\\right") {
      lefts = Math.max(0, lefts + (text === "\\left" ? 1 : -1));
      // The delimiter belongs to the pair.
      i++;
      while (i < toks.length && /^\s$/u.test(toks[i].text)) i++;
    } else if (text === "\\begin") envs++;
    else if (text === "\\end") envs = Math.max(0, envs - 1);
    if (braces > 0 || lefts > 0 || envs > 0 || text === "{" || text === "}") continue;
    if (OPENERS.has(text)) brackets++;
    else if (CLOSERS.has(text)) brackets = Math.max(0, brackets - 1);
    else if (text === ",") {
      if (brackets === 0) points.push({ at: at + 1, tier: 1 });
      else if (brackets === 1) points.push({ at: at + 1, tier: 4 });
    } else if (brackets === 0) {
      const name = macroName(text);
      if (text === "=" || text === "<" || text === ">" || (name && RELATIONS.has(name))) points.push({ at, tier: 2 });
      else if (name && OPERATORS.has(name)) points.push({ at, tier: 3 });
      else if ((text === "+" || text === "-") && TERM_END.test(source.slice(Math.max(0, at - TERM_LOOKBACK), at))) {
        points.push({ at, tier: 3 });
      }
    }
  }
  return points;
}

/** Splits [from, to) of the source at the given tier and those after it; returns the cut positions. */
function split(source: string, points: readonly BreakPoint[], from: number, to: number, tier: number, limit: number): number[] {
  if (tier > 4 || texWidth(source.slice(from, to)) <= limit) return [];
  const taken: number[] = [];
  let last = from;
  for (const p of points) {
    if (p.tier !== tier || p.at <= from || p.at >= to) continue;
    if (texWidth(source.slice(last, p.at)) >= LEAST_PIECE) {
      taken.push(p.at);
      last = p.at;
    }
  }
  if (taken.length > 1 && texWidth(source.slice(last, to)) < LEAST_PIECE / 2) taken.pop();
  if (taken.length === 0) return split(source, points, from, to, tier + 1, limit);
  const bounds = [from, ...taken, to];
  const cuts: number[] = [];
  for (let k = 0; k + 1 < bounds.length; k++) {
    if (k > 0) cuts.push(bounds[k]);
    cuts.push(...split(source, points, bounds[k], bounds[k + 1], tier + 1, limit));
  }
  return cuts;
}

const TRAILING_TAG = /\\tag\s*\{([^{}]*)\}\s*$/;
const UNBREAKABLE = /\\(?:tag|label|notag|nonumber)(?![A-Za-z])|\\\\/;
const OPERATOR_START = new RegExp(`^(?:[+-]|\\\\(?:${[...OPERATORS].join("|")})(?![A-Za-z]))`);

/** The pieces a formula is shown in; `whole` keeps it in one. */
export function breakTex(source: string, display: boolean, whole = false): BrokenTex {
  let body = source;
  let tag: string | undefined;
  if (display) {
    const m = TRAILING_TAG.exec(source);
    if (m) {
      tag = m[1];
      body = source.slice(0, m.index);
    }
  }
  const withTag = (pieces: readonly string[]): BrokenTex => (tag === undefined ? { pieces } : { pieces, tag });
  if (whole || (display && UNBREAKABLE.test(body))) return withTag([body]);
  const limit = display ? DISPLAY_LIMIT : INLINE_LIMIT;
  const cuts = split(body, breakPoints(body), 0, body.length, 1, limit);
  const bounds = [0, ...cuts, body.length];
  const pieces: string[] = [];
  for (let k = 0; k + 1 < bounds.length; k++) {
    const piece = body.slice(bounds[k], bounds[k + 1]).trim();
    if (piece === "") continue;
    pieces.push(pieces.length > 0 && OPERATOR_START.test(piece) ? `{}${piece}` : piece);
  }
  return withTag(pieces.length > 0 ? pieces : [body]);
}
