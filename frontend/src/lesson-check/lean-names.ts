/** The Lean names a Lean block mentions: dotted names, and the lemmas its tactics use. */

const DROPPED: ReadonlySet<string> = new Set([
  "Mathlib", "import", "open", "namespace", "section", "variable", "theorem", "lemma", "example", "def",
]);

const PART = "[A-Za-z_][\\w']*";
const DOTTED = new RegExp(`(?<![\\w.'])${PART}(?:\\.${PART})+`, "gu");
const TACTIC = /(?<![\w.'])(?:exact|apply|refine|rw|simp|simpa|rwa)\b(?:\s+only)?\s*\[?([^\]\n]*)/g;
const WORD = /[A-Za-z_][\w'.]*/g;

/** Removes "--" comments to the line end and "/-" … "-/" comments (nested ones too). */
function withoutComments(code: string): string {
  let out = "";
  let depth = 0;
  for (let i = 0; i < code.length; ) {
    if (code.startsWith("/-", i)) {
      depth++;
      i += 2;
    } else if (depth > 0 && code.startsWith("-/", i)) {
      depth--;
      i += 2;
      if (depth === 0) out += " ";
    } else if (depth > 0) {
      if (code[i] === "\n") out += "\n";
      i++;
    } else if (code.startsWith("--", i)) {
      const end = code.indexOf("\n", i);
      i = end < 0 ? code.length : end;
    } else out += code[i++];
  }
  return out;
}

/** The Lean names a block's code mentions, each once, in the order met. */
export function leanNamesIn(code: string): string[] {
  const text = withoutComments(code);
  const names = new Set<string>();
  for (const m of text.matchAll(DOTTED)) names.add(m[0]);
  for (const m of text.matchAll(TACTIC)) {
    for (const w of (m[1] ?? "").matchAll(WORD)) {
      const word = w[0];
      if (word.length > 3 && (word.includes(".") || word.includes("_"))) names.add(word);
    }
  }
  return [...names].filter((name) => !DROPPED.has(name));
}
