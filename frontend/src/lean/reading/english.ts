// Small pieces of English: articles, plurals, lists.

/** Words that are never made plural and end a noun. */
export const SMALL_WORDS = new Set(["a", "an", "the", "as", "at", "by", "for", "from", "in", "indexed", "modelled", "of", "on", "over", "relative", "such", "to", "under", "whose", "with"]);

/** "a" or "an" and the phrase. */
export function withArticle(phrase: string): string {
  return `${article(phrase)} ${phrase}`;
}

export function article(phrase: string): "a" | "an" {
  const p = phrase.trim();
  if (/^[A-Z]{2}/.test(p)) return /^[AEFHILMNORSX]/.test(p) ? "an" : "a";
  if (/^(uni|use|usu|uti|eu|one )/i.test(p)) return "a";
  if (/^[aeiou]/i.test(p)) return "an";
  const formula = /^\$\\?([A-Za-z0-9α-ω])/.exec(p);
  if (formula) {
    const first = p.startsWith("$\\") ? greekInitial(p) : formula[1]!;
    return /^[aefhilmnorsx8]$/i.test(first) || ["alpha", "epsilon", "varepsilon", "eta", "iota", "omega", "upsilon"].includes(first) ? "an" : "a";
  }
  if (/^[αεηιωυ]/.test(p)) return "an";
  return "a";
}

function greekInitial(p: string): string {
  return /^\$\\([A-Za-z]+)/.exec(p)?.[1] ?? "";
}

function pluralWord(word: string): string {
  if (/(ss|x|ch|sh)$/.test(word)) return `${word}es`;
  if (word.endsWith("s")) return word;
  if (/[^aeiou]y$/.test(word)) return `${word.slice(0, -1)}ies`;
  return `${word}s`;
}

/** The phrase in the plural: the word before the first small word or formula (after the first word), else the last word. */
export function plural(phrase: string): string {
  const words = phrase.split(" ");
  for (let i = 1; i < words.length; i++) {
    if (SMALL_WORDS.has(words[i]!) || words[i]!.startsWith("$")) {
      words[i - 1] = pluralWord(words[i - 1]!);
      return words.join(" ");
    }
  }
  words[words.length - 1] = pluralWord(words[words.length - 1]!);
  return words.join(" ");
}

export { joinWords } from "../words/parts";
