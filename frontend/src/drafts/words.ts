// Small wordings the draft pages share.

/** "1 figure", "2 figures"; "formula" takes "formulas". */
export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

/** A failure's text as the page shows it. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
