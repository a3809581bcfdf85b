// A reader's sentence for a formula that does not typeset. Pure; never throws.

import { searchTemplates } from "./search";
import { TEMPLATES, withBoxes } from "./templates";

const ENVIRONMENTS = "The environments are pmatrix, bmatrix, vmatrix, cases, aligned and array.";

export function texAdvice(error: string): string {
  const text = String(error);
  const undefinedCommand = /Undefined control sequence (\\[A-Za-z]+|\\.)/.exec(text);
  if (undefinedCommand) {
    const command = undefinedCommand[1]!;
    const found = searchTemplates(command)
      .filter((entry) => entry.label !== command)
      .slice(0, 4);
    if (found.length === 0) return `${command} is not a command MathJax knows.`;
    const names = found.map((entry) => (entry.glyph ? `${entry.label} (${entry.glyph})` : entry.label)).join(", ");
    return `${command} is not a command yet. Did you mean ${names}? Keep typing, or pick one from the list.`;
  }
  const missing = /Missing argument for (\\[A-Za-z]+|\\.)/.exec(text);
  if (missing) {
    const command = missing[1]!;
    const entry = TEMPLATES.find((e) => e.label === command);
    return `${command} needs what it applies to in braces${entry ? `: ${withBoxes(entry.template)}` : ""}.`;
  }
  const lower = text.toLowerCase();
  if (lower.includes("missing close brace")) return "A { is not closed: add its }.";
  if (lower.includes("extra close brace") || lower.includes("extra }")) return "A } has no { before it.";
  if (text.includes("Misplaced &")) return "& separates columns: use it inside a matrix, cases or aligned.";
  if (text.includes("Double exponent")) return "Two ^ in a row: put the inner one in braces, x^{a^{b}}.";
  if (text.includes("Double subscripts")) return "Two _ in a row: put the inner one in braces, x_{i_{j}}.";
  if (text.includes("Missing \\right") || text.includes("Extra \\left")) return "A \\left has no \\right to close it.";
  if (text.includes("Extra \\right") || text.includes("Missing \\left")) return "A \\right has no \\left before it.";
  if (/Unknown environment '[^']*'/.test(text)) return `${text}. ${ENVIRONMENTS}`;
  return text;
}
