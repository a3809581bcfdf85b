// Lean's plain text as TeX: tokens, the symbol table, names, expressions.
// Whatever the text, the TeX made here is well formed: braces balance, no
// command is left without its argument, and no superscript is doubled.

const GREEK: Readonly<Record<string, string>> = {
  α: "alpha", β: "beta", γ: "gamma", δ: "delta", ε: "varepsilon", ζ: "zeta", η: "eta", θ: "theta", ι: "iota", κ: "kappa",
  λ: "lambda", μ: "mu", ν: "nu", ξ: "xi", π: "pi", ρ: "rho", σ: "sigma", τ: "tau", υ: "upsilon", φ: "varphi", χ: "chi",
  ψ: "psi", ω: "omega", Γ: "Gamma", Δ: "Delta", Θ: "Theta", Λ: "Lambda", Π: "Pi", Σ: "Sigma", Φ: "Phi", Ψ: "Psi", Ω: "Omega",
};

/** Lean symbol to TeX. */
export const leanTeX: Readonly<Record<string, string>> = {
  "→": "\\to", "←": "\\leftarrow", "↔": "\\leftrightarrow", "∀": "\\forall", "∃": "\\exists", "∃!": "\\exists!",
  "∈": "\\in", "∉": "\\notin", "≤": "\\le", "≥": "\\ge", "≠": "\\ne", "¬": "\\neg", "∧": "\\land", "∨": "\\lor",
  ℝ: "\\mathbb{R}", ℕ: "\\mathbb{N}", ℤ: "\\mathbb{Z}", ℚ: "\\mathbb{Q}", ℂ: "\\mathbb{C}",
  "×": "\\times", "∘": "\\circ", "•": "\\cdot", "*": "\\cdot", "∑": "\\sum", "∏": "\\prod", "∫": "\\int",
  "⊆": "\\subseteq", "⊂": "\\subset", "⊇": "\\supseteq", "∩": "\\cap", "∪": "\\cup", "∅": "\\emptyset",
  "⋯": "\\cdots", "…": "\\ldots", "↑": "{\\uparrow}", "⇑": "{\\Uparrow}", "↦": "\\mapsto", "∣": "\\mid", "≡": "\\equiv",
  "⊤": "\\top", "⊥": "\\bot", "⊢": "\\vdash", "∞": "\\infty", "⁻¹": "^{-1}", "⁻¹'": "^{-1}", "√": "\\sqrt",
  "≈": "\\approx", "⟨": "\\langle", "⟩": "\\rangle", "‖": "\\|", "⌊": "\\lfloor", "⌋": "\\rfloor", "⌈": "\\lceil", "⌉": "\\rceil",
  "{": "\\{", "}": "\\}", "%": "\\%", "#": "\\#", "&": "\\&", $: "\\$", "~": "\\sim", "\\": "\\setminus", "✝": "^{\\dagger}",
  ":=": "\\mathrel{:=}", ",": ",\\ ",
  "=": "=", "<": "<", ">": ">", "+": "+", "-": "-", "/": "/", "|": "|", ":": ":", "(": "(", ")": ")", "[": "[", "]": "]",
  "!": "!", ".": ".", "@": "@", "?": "?", "'": "'",
  ...Object.fromEntries(Object.entries(GREEK).map(([k, v]) => [k, `\\${v}`])),
};

/** Drawn without a thin space before them. */
const CONSTANTS = new Set(["ℝ", "ℕ", "ℤ", "ℚ", "ℂ", "∅", "⊤", "⊥", "∞"]);
/** Set upright as words. */
const UPRIGHT = new Set(["fun", "let", "if", "then", "else", "match", "with", "have", "show", "Type", "Prop", "Sort", "deriv", "sorry"]);
const SUBSCRIPTS = "₀₁₂₃₄₅₆₇₈₉";
const LONG_SYMBOLS = [":=", "∃!", "⁻¹'", "⁻¹"];

function isLetter(ch: string): boolean {
  const c = ch.codePointAt(0)!;
  if (ch in leanTeX && !(ch in GREEK)) return false;
  return (
    (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || ch === "_" ||
    (c >= 0xc0 && c <= 0x24f && c !== 0xd7 && c !== 0xf7) || // Latin-1 and Latin Extended letters
    (c >= 0x391 && c <= 0x3c9 && c !== 0x3a2) || // Greek
    (c >= 0x2100 && c <= 0x214f) || // letter-like symbols
    (c >= 0x1d400 && c <= 0x1d7ff) // mathematical letters: script, fraktur, double-struck
  );
}

function isIdentPart(ch: string): boolean {
  return isLetter(ch) || (ch >= "0" && ch <= "9") || ch === "'" || ch === "!" || ch === "?" || ch === "." || SUBSCRIPTS.includes(ch) || (ch in GREEK);
}

export type TokenKind = "space" | "number" | "ident" | "symbol";
export interface Token {
  readonly kind: TokenKind;
  readonly text: string;
}

export function tokenize(text: string): Token[] {
  const chars = Array.from(text);
  const tokens: Token[] = [];
  let i = 0;
  while (i < chars.length) {
    const ch = chars[i]!;
    if (/\s/.test(ch)) {
      let j = i;
      while (j < chars.length && /\s/.test(chars[j]!)) j++;
      tokens.push({ kind: "space", text: chars.slice(i, j).join("") });
      i = j;
      continue;
    }
    if (ch >= "0" && ch <= "9") {
      let j = i;
      while (j < chars.length && chars[j]! >= "0" && chars[j]! <= "9") j++;
      if (chars[j] === "." && chars[j + 1] !== undefined && chars[j + 1]! >= "0" && chars[j + 1]! <= "9") {
        j++;
        while (j < chars.length && chars[j]! >= "0" && chars[j]! <= "9") j++;
      }
      tokens.push({ kind: "number", text: chars.slice(i, j).join("") });
      i = j;
      continue;
    }
    const long = LONG_SYMBOLS.find((s) => chars.slice(i, i + Array.from(s).length).join("") === s);
    if (long) {
      tokens.push({ kind: "symbol", text: long });
      i += Array.from(long).length;
      continue;
    }
    if (isLetter(ch)) {
      let j = i + 1;
      while (j < chars.length && isIdentPart(chars[j]!)) j++;
      while (j > i + 1 && chars[j - 1] === ".") j--;
      tokens.push({ kind: "ident", text: chars.slice(i, j).join("") });
      i = j;
      continue;
    }
    tokens.push({ kind: "symbol", text: ch });
    i++;
  }
  return tokens;
}

function escapeWord(word: string): string {
  return Array.from(word)
    .map((ch) => (ch === "_" ? "\\_" : ch in GREEK ? `\\${GREEK[ch]} ` : ch))
    .join("");
}

/** One character of a name in TeX: letters as they are, anything else made safe. */
function texChar(ch: string): string {
  if (ch === "_") return "\\_";
  if (ch in GREEK) return `\\${GREEK[ch]} `;
  if (isIdentPart(ch)) return ch;
  if (/\s/.test(ch)) return "\\ ";
  if (ch === "^") return "\\wedge ";
  if (ch in leanTeX) return symbolTeX(ch);
  return `\\text{${ch}}`;
}

function splitName(name: string): { base: string; sub: string; primes: string } {
  let base = name;
  let primes = "";
  while (base.endsWith("'")) {
    primes += "'";
    base = base.slice(0, -1);
  }
  let sub = "";
  let chars = Array.from(base);
  while (chars.length > 1 && SUBSCRIPTS.includes(chars.at(-1)!)) {
    sub = String(SUBSCRIPTS.indexOf(chars.at(-1)!)) + sub;
    chars = chars.slice(0, -1);
  }
  return { base: chars.join(""), sub, primes };
}

/** TeX of an identifier. */
export function nameTeX(name: string): string {
  const { base, sub, primes } = splitName(name);
  let tex: string;
  const chars = Array.from(base);
  if (base === "") tex = "";
  else if (base in GREEK) tex = `\\${GREEK[base]} `;
  else if (base in leanTeX) tex = `${leanTeX[base]} `;
  else if (chars.length === 1) tex = base === "_" ? "\\_" : base;
  else if (UPRIGHT.has(base)) tex = `\\mathrm{${base}}`;
  else tex = `\\mathrm{${escapeWord(base)}}`;
  return `${tex}${sub ? `_{${sub}}` : ""}${primes}`;
}

/** TeX of a hypothesis or variable name: longer names in italics, trailing digits as a subscript. */
export function varTeX(name: string): string {
  let rest = name;
  let dagger = "";
  while (rest.endsWith("✝")) {
    dagger = "^{\\dagger}";
    rest = rest.slice(0, -1);
  }
  let primes = "";
  while (rest.endsWith("'")) {
    primes += "'";
    rest = rest.slice(0, -1);
  }
  let chars = Array.from(rest);
  let sub = "";
  while (chars.length > 1 && /[0-9₀-₉]/.test(chars.at(-1)!)) {
    const d = chars.at(-1)!;
    sub = (SUBSCRIPTS.includes(d) ? String(SUBSCRIPTS.indexOf(d)) : d) + sub;
    chars = chars.slice(0, -1);
  }
  const base = chars.join("");
  const tex = chars.length === 1 ? texChar(base) : chars.length === 0 ? "" : `\\mathit{${chars.map(texChar).join("")}}`;
  // A dagger and primes are both superscripts: they share one.
  if (dagger) return `${tex}${sub ? `_{${sub}}` : ""}^{${primes.replace(/'/g, "\\prime ")}\\dagger}`;
  return `${tex}${sub ? `_{${sub}}` : ""}${primes}`;
}

const TIGHT_SYMBOLS = new Set(["(", ")", "⟨", "⟩", "↑"]);
function isTight(t: Token | undefined): boolean {
  return t !== undefined && (t.kind === "ident" || t.kind === "number" || CONSTANTS.has(t.text) || TIGHT_SYMBOLS.has(t.text));
}

/** Groups of "^" nest no deeper than this; deeper ones are read flat. */
const MAX_GROUP_DEPTH = 24;

function symbolTeX(text: string): string {
  // A root sign with nothing to take under it.
  if (text === "√") return "\\surd ";
  const tex = leanTeX[text];
  if (tex !== undefined) return /\\[A-Za-z]+$/.test(tex) ? `${tex} ` : tex;
  return `\\text{${text}}`;
}

function tokenTeX(t: Token): string {
  if (t.kind === "ident") return nameTeX(t.text);
  if (t.kind === "number") return t.text;
  return symbolTeX(t.text);
}

/** The index just after the parenthesised group that opens at `start`, or the end. */
function groupEnd(tokens: readonly Token[], start: number): number {
  let depth = 0;
  for (let i = start; i < tokens.length; i++) {
    if (tokens[i]!.text === "(") depth++;
    else if (tokens[i]!.text === ")" && --depth === 0) return i + 1;
  }
  return tokens.length;
}

function convert(tokens: readonly Token[], depth: number): string {
  const out: string[] = [];
  // Whether what was written last carries a superscript: a second one needs an empty base.
  let raised = false;
  const emit = (tex: string, raises: boolean) => {
    if (raised && (tex.startsWith("^") || tex.startsWith("'"))) out.push("{}");
    out.push(tex);
    raised = raises;
  };
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    if (t.kind === "space") {
      const prev = tokens[i - 1];
      const next = tokens[i + 1];
      const thin = isTight(prev) && isTight(next) && prev!.text !== "(" && prev!.text !== "↑" && next!.text !== ")" && !CONSTANTS.has(next!.text);
      out.push(thin ? "\\," : " ");
      continue;
    }
    if ((t.text === "^" || t.text === "√") && t.kind === "symbol") {
      let j = i + 1;
      while (tokens[j]?.kind === "space") j++;
      const next = tokens[j];
      let arg = "";
      if (next === undefined) j = tokens.length;
      else if (next.text === "(" && depth < MAX_GROUP_DEPTH) {
        const end = groupEnd(tokens, j);
        const inner = tokens.slice(j + 1, tokens[end - 1]?.text === ")" && end - 1 > j ? end - 1 : end);
        arg = convert(inner, depth + 1);
        j = end;
      } else {
        arg = next.kind === "ident" ? nameTeX(next.text) : next.kind === "number" ? next.text : symbolTeX(next.text);
        j += 1;
      }
      i = j - 1;
      if (t.text === "^") emit(`^{${arg}}`, true);
      else emit(`\\sqrt{${arg}}`, false);
      continue;
    }
    const tex = tokenTeX(t);
    emit(tex, /(\^\{[^{}]*\}|\^\{\\dagger\}|')$/.test(tex) || tex.endsWith("^{-1}"));
  }
  let text = out.join("").replace(/\s+/g, " ").trim();
  // A trailing control space (the comma's `,\ `) must keep its blank.
  if (/(^|[^\\])(\\\\)*\\$/.test(text)) text += " ";
  return text;
}

/** TeX of a Lean expression. */
export function leanToTeX(expression: string): string {
  try {
    return convert(tokenize(expression), 0);
  } catch {
    return `\\text{${expression.replace(/[\\{}$&#^_%~]/g, " ")}}`;
  }
}
