// How a lesson is written in this program, as the assistant reads it before
// writing one (and as the help pages show it).

import { REFERENCE_PREFIXES } from "../lesson";

const PREFIXES = REFERENCE_PREFIXES.filter((p) => p !== "lean" && p !== "py")
  .map((p) => `\`${p}:\``)
  .join(", ");

const FENCE = "```";

const EXAMPLE = [
  "# Curves",
  "",
  "## Curvature {#sec:curvature}",
  "",
  "A curve bends more where its direction turns faster.",
  "",
  ":::definition[Curvature]{#def:curvature}",
  "The curvature of a plane curve $\\gamma$ parametrised by arc length is $\\kappa(s) = |\\gamma''(s)|$.",
  ":::",
  "",
  ":::proposition[Circles]{#prop:circle}",
  "A circle of radius $r$ has constant curvature $1/r$ (@def:curvature).",
  ":::",
  "",
  ":::proof",
  "Parametrised by arc length, the circle is $\\gamma(s) = r(\\cos(s/r), \\sin(s/r))$, so",
  "",
  "$$",
  "\\gamma''(s) = -\\frac{1}{r}\\left(\\cos(s/r), \\sin(s/r)\\right)",
  "\\label{eq:second}",
  "$$",
  "",
  "and \\eqref{eq:second} has length $1/r$.",
  ":::",
].join("\n");

/** The example lesson at the end of the guide. */
export const GUIDE_EXAMPLE = EXAMPLE;

/** The lesson-format guide. */
export const LESSON_GUIDE = [
  "# Writing a lesson for Quorvane",
  "",
  "- One `# Title` at the top of the lesson.",
  "- Sections are `## Name {#sec:label}` (and `###` for subsections). Never write numbers in headings or titles: the app numbers them.",
  "- Blocks are written as `:::kind[Optional title]{#label}`, then the body, then `:::` on a line of its own. Theorem, lemma, proposition, corollary, definition, example and remark are numbered together; proof and note are not numbered. A proof comes right after its statement, as `:::proof`.",
  `- Labels start with one of these prefixes: ${PREFIXES}. Cite a label as @thm:x, @def:x, @sec:x, @fig:x: every label you cite must exist in the lesson.`,
  "- Maths is `$...$` inline, and `$$...$$` on lines of their own for a display. Label an equation with `\\label{eq:x}` inside it and cite it as `\\eqref{eq:x}`.",
  '- Link a statement to Lean by its name and module, for example `:::theorem[Mean value theorem]{#thm:mvt lean="exists_deriv_eq_slope" module="Mathlib.Analysis.Calculus.Deriv.MeanValue"}`. Link only a name you have read with mathlib_decl and whose statement says what the lesson\'s says; otherwise leave the statement unlinked (the app marks it informal).',
  '- A figure is a fenced code block whose first line is `figure {#fig:x caption="…"}` after the fence, holding the figure\'s description. Check every figure with figure_check before writing it.',
  "- A Lean block is a whole Lean file in a fenced `lean` block. In a draft it is shown but never run: call it unverified, and check it with lean_check first.",
  "- Citations: find the source with reference_search, add it with reference_cite, and cite it as `[@key]` or `[@key, Theorem 4.2]`. Never cite from memory.",
  "- Never quote a number that a figure or Lean does not compute.",
  "",
  "A small example:",
  "",
  `${FENCE}markdown`,
  EXAMPLE,
  FENCE,
].join("\n");
