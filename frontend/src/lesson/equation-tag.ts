/**
 * Numbering a labelled display formula: its first `\label{x}` goes and a
 * `\tag{N}` takes its place on the formula's labelled row. In an
 * environment that numbers rows (align, gather, equation, …) the tag goes
 * at the end of the row that held the label, so that it prints beside that
 * row; elsewhere at the end of the formula. A row that already has a tag of
 * its own keeps it and gets no second one (TeX refuses two).
 */

const LABEL = /\\label\s*\{([^{}]*)\}/;

const NUMBERING_ENVIRONMENTS = new Set([
  "align", "gather", "alignat", "flalign", "multline", "equation", "eqnarray", "xalignat", "xxalignat",
]);

// Environments with one number for all their lines.
const ONE_NUMBER = new Set(["multline", "equation"]);

// A command name, or one escaped character.
const COMMAND = /\\([A-Za-z]+\*?|.)/y;

export interface LabelledFormula {
  /** The label's id, as written. */
  id: string;
  /** The formula with the label removed (and the tag placed, when one was placed). */
  tex: string;
  /** The tag's text when the formula had one of its own where the number would go (`\tag{A}` gives "(A)"). */
  ownTag?: string;
}

/** The first non-empty `\label{…}` of a formula, if any. */
export function findLabel(tex: string): { id: string; index: number; length: number } | undefined {
  const m = LABEL.exec(tex);
  if (!m || m[1]!.trim() === "") return undefined;
  return { id: m[1]!.trim(), index: m.index, length: m[0].length };
}

interface Span {
  start: number;
  end: number;
}

/** The first top-level numbering environment: its body and the rows of it, split at top-level `\\`. */
function numberingEnvironment(tex: string): { body: Span; rows: Span[] } | undefined {
  const begin = /\\begin\s*\{([A-Za-z]+)(\*?)\}/g;
  for (let m = begin.exec(tex); m; m = begin.exec(tex)) {
    if (!NUMBERING_ENVIRONMENTS.has(m[1]!)) continue;
    const name = m[1]! + m[2]!;
    let start = m.index + m[0].length;
    // alignat and its kin take the number of columns as an argument.
    const arg = /^\s*\{[^{}]*\}/.exec(tex.slice(start));
    if (m[1]!.includes("alignat") && arg) start += arg[0].length;
    const scanned = scanRows(tex, start, name);
    if (scanned && ONE_NUMBER.has(m[1]!)) scanned.rows = [scanned.body];
    return scanned;
  }
  return undefined;
}

function scanRows(tex: string, start: number, name: string): { body: Span; rows: Span[] } | undefined {
  const rows: Span[] = [];
  let braces = 0;
  let environments = 0;
  let rowStart = start;
  let i = start;
  while (i < tex.length) {
    const c = tex[i];
    if (c === "{") braces++;
    else if (c === "}") braces = Math.max(0, braces - 1);
    else if (c === "\\") {
      COMMAND.lastIndex = i;
      const m = COMMAND.exec(tex);
      const command = m ? m[1]! : "";
      if (command === "begin") environments++;
      else if (command === "end") {
        if (environments === 0) {
          const closing = /^\\end\s*\{([A-Za-z]+\*?)\}/.exec(tex.slice(i));
          if (closing && closing[1] === name) {
            rows.push({ start: rowStart, end: i });
            return { body: { start, end: i }, rows };
          }
        } else environments--;
      } else if (command === "\\" && braces === 0 && environments === 0) {
        rows.push({ start: rowStart, end: i });
        rowStart = i + 2;
      }
      i += m ? m[0].length : 1;
      continue;
    }
    i++;
  }
  return undefined;
}

const OWN_TAG = /\\tag\s*(\*?)\s*\{([^{}]*)\}/;

function tagText(m: RegExpExecArray): string {
  return m[1] === "*" ? m[2]! : `(${m[2]!})`;
}

/**
 * Removes the first `\label{…}` of a display formula and tags it with the
 * given number at the labelled row, unless that place already has a tag
 * of its own. Answers nothing when the formula has no label.
 */
export function tagLabelledFormula(tex: string, number: string): LabelledFormula | undefined {
  const label = findLabel(tex);
  if (!label) return undefined;
  const without = tex.slice(0, label.index) + tex.slice(label.index + label.length);
  const tag = `\\tag{${number}}`;
  const env = numberingEnvironment(without);
  if (env) {
    const inside = label.index >= env.body.start && label.index <= env.body.end;
    const nonEmpty = env.rows.filter((row) => without.slice(row.start, row.end).trim() !== "");
    const row = inside
      ? env.rows.find((r) => label.index >= r.start && label.index <= r.end) ?? env.rows[env.rows.length - 1]!
      : nonEmpty[nonEmpty.length - 1] ?? env.rows[env.rows.length - 1]!;
    const own = OWN_TAG.exec(without.slice(row.start, row.end));
    if (own) return { id: label.id, tex: without, ownTag: tagText(own) };
    const before = without.slice(0, row.end).trimEnd();
    return { id: label.id, tex: `${before} ${tag} ${without.slice(row.end).trimStart()}`.trimEnd() };
  }
  const own = OWN_TAG.exec(without);
  if (own) return { id: label.id, tex: without, ownTag: tagText(own) };
  return { id: label.id, tex: `${without.trimEnd()} ${tag}` };
}
