// The help's pages, in the order of "Previous" and "Next", and their groups.

const SOURCES = import.meta.glob<string>("./pages/*.md", { query: "?raw", import: "default", eager: true });

export interface HelpPageInfo {
  readonly id: string;
  readonly title: string;
  readonly group: string;
  readonly blurb: string;
  readonly source: string;
}

export const HELP_GROUPS = ["Using the app", "Control and automate", "Articles", "About"] as const;

const TABLE: readonly (readonly [string, string, string, string])[] = [
  ["index", "Welcome", "Using the app", "The window, lessons, search, figures, panels and keys."],
  ["api", "Overview", "Control and automate", "Everything the app does, written as text you or an agent can drive."],
  ["api-lessons", "Lessons", "Control and automate", "Markdown with formulas, numbered blocks, references, figures and Lean."],
  ["api-figures", "Figures", "Control and automate", "Graphs, geometry, animation and space, in a few lines."],
  ["api-python", "Python", "Control and automate", "Plots, typeset formulas and tables from scripts."],
  ["api-lean", "Lean", "Control and automate", "Checked proofs, declaration pages and search."],
  ["api-data", "Data", "Control and automate", "Exact values and computations, with Lean’s rules."],
  ["api-agents", "For agents", "Control and automate", "The assistant: models, rules, and every tool it has."],
  ["api-plugins", "Plugins", "Control and automate", "Tools, Python libraries and Lean libraries, yours or the catalogue’s."],
  ["reading-lean", "How Quorvane reads Lean", "Articles", "From the Lean you write to the mathematics you read."],
  ["references", "Where references come from", "Articles", "Citations from public catalogues: what works today, and what does not yet."],
  ["about", "About", "About", "Version, privacy, acknowledgements and licence."],
];

export const HELP_PAGES: readonly HelpPageInfo[] = TABLE.map(([id, title, group, blurb]) => ({
  id,
  title,
  group,
  blurb,
  source: SOURCES[`./pages/${id}.md`] ?? "",
}));

/** The page an id names; an unknown id shows the first page. */
export function helpPage(id: string): HelpPageInfo {
  return HELP_PAGES.find((page) => page.id === id) ?? HELP_PAGES[0];
}
