/**
 * Text with formulas between dollar signs, as figure labels are written, made
 * into one TeX formula: the formulas stay, the rest becomes \text{…}.
 */

function textPart(text: string): string {
  // Inside \text a backslash is shown as it stands, so "\backslash" would be
  // read out letter by letter; it is typeset outside the text instead.
  return text
    .split("\\")
    .map((run) => (run === "" ? "" : `\\text{${run.replace(/[{}$]/g, (c) => `\\${c}`)}}`))
    .join("\\backslash ");
}

export function textToTex(text: string): string {
  let out = "";
  let at = 0;
  while (at < text.length) {
    const open = text.indexOf("$", at);
    const close = open < 0 ? -1 : text.indexOf("$", open + 1);
    // A dollar sign without a partner is a dollar sign of the text.
    if (close < 0) {
      out += textPart(text.slice(at));
      break;
    }
    out += textPart(text.slice(at, open)) + text.slice(open + 1, close);
    at = close + 1;
  }
  return out;
}
