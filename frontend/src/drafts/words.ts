// Small wordings the draft pages share.

/** "1 figure", "2 figures"; "formula" takes "formulas". */
export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

export { errorText } from "../shell/errors";
