// A line walk over Markdown that leaves fenced code alone, shared by the
// help's markers, its generated references and the figure guide.

const OPENING = /^ {0,3}(`{3,}|~{3,})/;

/**
 * Calls `outside` for every line that is not inside (or the fence of) a fenced
 * block and answers the text with those lines replaced. A fence is three or
 * more backquotes or tildes; it closes on the same character repeated at
 * least as often, with nothing after it but blanks.
 */
export function mapOutsideFences(text: string, outside: (line: string) => string): string {
  let fence: { char: string; length: number } | null = null;
  return text
    .split("\n")
    .map((line) => {
      if (fence) {
        const close = new RegExp(`^ {0,3}\\${fence.char}{${fence.length},}\\s*$`);
        if (close.test(line)) fence = null;
        return line;
      }
      const open = OPENING.exec(line);
      if (open) {
        fence = { char: open[1][0], length: open[1].length };
        return line;
      }
      return outside(line);
    })
    .join("\n");
}
