// The assistant's tools as the For agents page lists them, made from the
// declarations the page hands to the assistant (without their paging
// argument `from`).

/** A tool as declared to the assistant. */
export interface ToolDeclaration {
  readonly name: string;
  readonly description: string;
  readonly inputSchema: {
    readonly type?: string;
    readonly properties?: Readonly<Record<string, ToolProperty>>;
    readonly required?: readonly string[];
  };
}

interface ToolProperty {
  readonly type?: string | readonly string[];
  readonly items?: { readonly type?: string | readonly string[] };
  readonly description?: string;
}

/** The groups, in order, with their lines and their tools. */
export const TOOL_GROUPS: readonly { readonly name: string; readonly line: string; readonly tools: readonly string[] }[] = [
  {
    name: "Reading the lesson",
    line: "The lesson open in the app: its outline, its blocks and its words.",
    tools: ["doc_outline", "doc_get", "doc_search"],
  },
  {
    name: "Figures",
    line: "The figure library and the figure language: find, build, check and edit a figure.",
    tools: ["figure_scenarios", "figure_from_scenario", "figure_reference", "figure_check", "figure_edit"],
  },
  {
    name: "Writing lessons, Lean and references",
    line: "Drafts, the lesson checker, Lean in the sandbox, Mathlib, and citations from the catalogues.",
    tools: [
      "lesson_reference", "lesson_check", "draft_write", "draft_read", "lean_check", "mathlib_search", "mathlib_decl",
      "draft_edit", "reference_list", "reference_check", "reference_search", "reference_cite",
    ],
  },
  {
    name: "Python and data",
    line: "The reader’s Python and Data panels.",
    tools: ["python_read", "python_write", "data_reference", "data_read", "data_add", "data_compute"],
  },
];

/** A description on one line, with citations ("[@key]") and references ("@thm:x") in backquotes. */
function cleaned(text: string): string {
  return text
    .replace(/\s*[\r\n]+\s*/g, " ")
    .replace(/\[@[^\]\n]*\]|@[A-Za-z][\w-]*:[\w:.-]*\w/g, (mark) => `\`${mark}\``)
    .trim();
}

function typeText(type: string | readonly string[] | undefined): string {
  if (type === undefined) return "any";
  return typeof type === "string" ? type : type.join(" or ");
}

function propertyType(property: ToolProperty): string {
  if (property.type === "array" && property.items?.type !== undefined) return `list of ${typeText(property.items.type)}`;
  return typeText(property.type);
}

function toolText(tool: ToolDeclaration): string {
  const properties = Object.entries(tool.inputSchema.properties ?? {}).filter(([name]) => name !== "from");
  const required = new Set(tool.inputSchema.required ?? []);
  const lines = [`#### \`${tool.name}\``, "", cleaned(tool.description), ""];
  if (properties.length === 0) return [...lines, "No parameters."].join("\n");
  return [
    ...lines,
    "| Parameter | Type | | What it is |",
    "|---|---|---|---|",
    ...properties.map(
      ([name, property]) =>
        `| \`${name}\` | ${propertyType(property)} | ${required.has(name) ? "required" : "optional"} | ${cleaned(property.description ?? "").replaceAll("|", "\\|")} |`,
    ),
  ].join("\n");
}

/** "The assistant has {n} tools.", then each group's heading, its line and its tools in declared order. */
export function agentToolsPart(tools: readonly ToolDeclaration[]): string {
  const grouped = new Set(TOOL_GROUPS.flatMap((group) => group.tools));
  const stray = tools.find((tool) => !grouped.has(tool.name));
  if (stray) throw new Error(`help: the assistant's tool ${stray.name} belongs to no group`);
  const sections = TOOL_GROUPS.map((group) => {
    const members = tools.filter((tool) => group.tools.includes(tool.name));
    return [`### ${group.name}`, "", group.line, "", ...members.map((tool) => `${toolText(tool)}\n`)].join("\n").trim();
  });
  return [`The assistant has ${tools.length} tools.`, ...sections].join("\n\n");
}
