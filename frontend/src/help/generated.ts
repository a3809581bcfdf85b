// The parts of the help pages made from the program's own tables when a page
// is shown, so the help never drifts from the program.

import { toolsForEngine } from "../assistant/tools";
import { agentToolsPart, type ToolDeclaration } from "./agent-tools";

/** One package the program is built from, with its licence as its makers state it. */
export interface BuiltFrom {
  readonly name: string;
  readonly licence: string;
}

/** The two lists of the build: the page's npm packages and the core's libraries. */
export interface ThirdParty {
  readonly page: readonly BuiltFrom[];
  readonly core: readonly BuiltFrom[];
}

/** What a generated part reads. */
export interface PartSettings {
  readonly updatesEnabled: boolean;
  readonly downloadPage: string;
  readonly thirdParty: ThirdParty;
}

function stillToCome(what: string): string {
  return `> ${what} will be here, read from the program itself.`;
}

function licenceTable(title: string, noun: string, packages: readonly BuiltFrom[]): string {
  const byLicence = new Map<string, Set<string>>();
  const names = new Set<string>();
  for (const { name, licence } of packages) {
    const key = (licence.trim() || "not stated").replaceAll("/", " OR ");
    if (!byLicence.has(key)) byLicence.set(key, new Set());
    byLicence.get(key)!.add(name);
    names.add(name);
  }
  const rows = [...byLicence]
    .map(([licence, set]) => ({ licence, names: [...set].sort((a, b) => a.localeCompare(b, "en")) }))
    .sort((a, b) => b.names.length - a.names.length || a.licence.localeCompare(b.licence, "en"));
  return [
    `**${title}: ${names.size} ${noun}**`,
    "",
    "| Licence | | Packages |",
    "|---|---|---|",
    ...rows.map(({ licence, names }) => `| ${licence} | ${names.length} | ${names.join(", ").replaceAll("|", "\\|")} |`),
  ].join("\n");
}

/** The packages the page and the core are built from, one table of licences each. */
export function thirdPartyPart(list: ThirdParty): string {
  return [
    licenceTable("The page, from npm", "packages", list.page),
    licenceTable("The core, from Debian", "packages", list.core),
  ].join("\n\n");
}

/** How new versions reach the reader. */
export function newVersionsPart(updatesEnabled: boolean, downloadPage: string): string {
  const link = `[${downloadPage}](${downloadPage})`;
  if (!updatesEnabled) return `New versions: ${link}`;
  return [
    "When a newer version is out, the app says so in a small card. It installs it when you press **Update and relaunch**, and never by itself.",
    "",
    `**Help → Check for Updates…** asks now. Every version is also on ${link}.`,
  ].join("\n");
}

const ONLINE_ROWS: readonly (readonly [string, string, boolean])[] = [
  ["set up Lean", "Lean's and Mathlib's servers", false],
  ["look up a reference", "public catalogues, with your search words", false],
  ["ask the assistant", "the model service you chose (a local model sends nothing)", false],
  ["install a plugin", "where that plugin comes from", false],
  ["update the app", "our download server, for the new version", true],
  ["send feedback", "nothing: your own mail sends it", false],
];

/** What goes online, and when. */
export function onlinePart(updatesEnabled: boolean): string {
  const lead = updatesEnabled
    ? [
        "Once a day, while it is open, the app asks our download server for one small file: is there a newer version? Nothing about you or your work is sent.",
        "",
        "Everything else goes online only when you ask:",
      ]
    : ["The app goes online only when you ask:"];
  const rows = ONLINE_ROWS.filter(([, , updates]) => updatesEnabled || !updates).map(([when, who]) => `| ${when} | ${who} |`);
  return [...lead, "", "| When you… | It contacts |", "|---|---|", ...rows].join("\n");
}

/** Every generated part by name. Parts whose tables are not in the program yet say so in a note. */
export const GENERATED_PARTS: Readonly<Record<string, (settings: PartSettings) => string>> = {
  "agent-tools": () => agentToolsPart(toolsForEngine() as readonly ToolDeclaration[]),
  "figure-reference": () => stillToCome("The figure language reference"),
  "data-reference": () => stillToCome("The data language reference"),
  "lesson-reference": () => stillToCome("The lesson format at a glance"),
  "third-party": (settings) => thirdPartyPart(settings.thirdParty),
  "new-versions": (settings) => newVersionsPart(settings.updatesEnabled, settings.downloadPage),
  online: (settings) => onlinePart(settings.updatesEnabled),
};
