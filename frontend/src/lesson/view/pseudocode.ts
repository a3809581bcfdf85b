// Pseudocode blocks read into lines: indentation depth, the code split into
// formulas, procedure names, keywords and plain text, and a trailing comment.

export const PSEUDOCODE_KEYWORDS: ReadonlySet<string> = new Set([
  "if", "then", "else", "elif", "for", "each", "in", "to", "downto", "while", "do", "return", "and", "or", "not",
  "let", "repeat", "until", "procedure", "function", "break", "continue", "true", "false", "nil",
]);

export type PseudoPiece =
  | { readonly kind: "math"; readonly tex: string }
  | { readonly kind: "proc" | "keyword" | "text"; readonly text: string };

export type PseudoLine =
  | { readonly kind: "gap" }
  | { readonly kind: "line"; readonly depth: number; readonly code: PseudoPiece[]; readonly comment: PseudoPiece[] | null };

/** Runs of two or more letters that are not TeX commands are set as one italic word ("\mathit{key}"). */
export function pseudocodeTex(tex: string): string {
  return tex.replace(/(\\[A-Za-z]+)|([A-Za-z]{2,})/g, (whole, command: string | undefined) =>
    command ? whole : `\\mathit{${whole}}`,
  );
}

function push(pieces: PseudoPiece[], piece: PseudoPiece): void {
  const last = pieces[pieces.length - 1];
  if (piece.kind === "text" && last?.kind === "text") pieces[pieces.length - 1] = { kind: "text", text: last.text + piece.text };
  else pieces.push(piece);
}

/** Splits text at `$…$` formulas; the text between goes through `words`. */
function withFormulas(text: string, words: (text: string, into: PseudoPiece[]) => void): PseudoPiece[] {
  const pieces: PseudoPiece[] = [];
  let at = 0;
  for (const match of text.matchAll(/\$([^$]+)\$/g)) {
    words(text.slice(at, match.index), pieces);
    pieces.push({ kind: "math", tex: pseudocodeTex(match[1]!) });
    at = match.index + match[0].length;
  }
  words(text.slice(at), pieces);
  return pieces;
}

function codeWords(text: string, into: PseudoPiece[]): void {
  let at = 0;
  for (const match of text.matchAll(/[A-Za-z_][A-Za-z0-9_]*/g)) {
    if (match.index > at) push(into, { kind: "text", text: text.slice(at, match.index) });
    const word = match[0];
    const end = match.index + word.length;
    if (/^\s*\(/.test(text.slice(end))) push(into, /^[A-Z]/.test(word) ? { kind: "proc", text: word } : { kind: "text", text: word });
    else if (PSEUDOCODE_KEYWORDS.has(word)) push(into, { kind: "keyword", text: word });
    else push(into, { kind: "text", text: word });
    at = end;
  }
  if (at < text.length) push(into, { kind: "text", text: text.slice(at) });
}

function plainWords(text: string, into: PseudoPiece[]): void {
  if (text) push(into, { kind: "text", text });
}

/** Where a line's comment starts: a "//" at the start or after a blank, followed by a blank. */
function commentStart(text: string): number {
  for (let i = text.indexOf("//"); i >= 0; i = text.indexOf("//", i + 1)) {
    if ((i === 0 || text[i - 1] === " ") && text[i + 2] === " ") return i;
  }
  return -1;
}

/** The lines of a pseudocode block; of several blank lines in a row only the first stays, as a gap. */
export function pseudocodeLines(source: string): PseudoLine[] {
  const lines: PseudoLine[] = [];
  for (const raw of source.replaceAll("\t", "  ").trim().split(/\r?\n/)) {
    const text = raw.trim();
    if (text === "") {
      if (lines[lines.length - 1]?.kind !== "gap") lines.push({ kind: "gap" });
      continue;
    }
    const depth = Math.floor((raw.length - raw.trimStart().length) / 2);
    const at = commentStart(text);
    const code = at < 0 ? text : text.slice(0, at).trimEnd();
    const comment = at < 0 ? null : withFormulas(text.slice(at + 2).trim(), plainWords);
    lines.push({ kind: "line", depth, code: withFormulas(code, codeWords), comment });
  }
  return lines;
}
