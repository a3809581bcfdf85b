/**
 * What the figure library page shows: the scenarios and kept figures that
 * pass the field, level, topic and search filters, the buttons with their
 * counts, and the fence a scenario card offers. Pure: no React, no DOM.
 */
import {
  FIELDS,
  fieldOfTopic,
  FigureLibrary,
  figureFence,
  figureTitle,
  LEVELS,
  type FigureRecord,
  type Scenario,
} from "../figure-library";

export interface Filters {
  /** "all" or a field. */
  readonly field: string;
  /** "all" or a level. */
  readonly level: string;
  /** "all" or a topic. */
  readonly topic: string;
  readonly search: string;
}

export const NO_FILTERS: Filters = { field: "all", level: "all", topic: "all", search: "" };

/** The search text lower-cased and split at white space. */
export function searchWords(search: string): string[] {
  return search.toLowerCase().split(/\s+/).filter((w) => w !== "");
}

function scenarioPassesFiling(s: Scenario, f: Filters): boolean {
  return (f.field === "all" || fieldOfTopic(s.topic) === f.field) && (f.level === "all" || s.level === f.level);
}

/** The scenarios shown, in library order. */
export function shownScenarios(f: Filters, library: readonly Scenario[] = FigureLibrary): Scenario[] {
  const words = searchWords(f.search);
  return library.filter((s) => {
    if (!scenarioPassesFiling(s, f) || (f.topic !== "all" && s.topic !== f.topic)) return false;
    const hay = [s.id, s.title, s.topic, s.description].join(" ").toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

/** A kept figure with no topic passes every field, one with no level every level. */
function keptPassesFiling(r: FigureRecord, f: Filters): boolean {
  if (f.field !== "all" && r.topic && fieldOfTopic(r.topic) !== f.field) return false;
  if (f.level !== "all" && r.level && r.level !== f.level) return false;
  return true;
}

/** The kept figures shown, in the store's order. */
export function shownKept(f: Filters, kept: readonly FigureRecord[]): FigureRecord[] {
  const words = searchWords(f.search);
  return kept.filter((r) => {
    if (!keptPassesFiling(r, f)) return false;
    if (f.topic !== "all" && r.topic !== f.topic) return false;
    const hay = [figureTitle(r), r.topic ?? "", r.about ?? "", r.request ?? ""].join(" ").toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

export interface Choice {
  /** "all" or the value chosen. */
  readonly value: string;
  readonly label: string;
  readonly count?: number;
}

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** "All fields" and each field, with the number of library scenarios in it. */
export function fieldChoices(library: readonly Scenario[] = FigureLibrary): Choice[] {
  return [
    { value: "all", label: "All fields", count: library.length },
    ...FIELDS.map((field) => ({
      value: field,
      label: capitalised(field),
      count: library.filter((s) => fieldOfTopic(s.topic) === field).length,
    })),
  ];
}

export function levelChoices(): Choice[] {
  return [{ value: "all", label: "Every level" }, ...LEVELS.map((level) => ({ value: level, label: capitalised(level) }))];
}

/**
 * "Every topic", then every topic of the scenarios and kept figures that pass
 * the field and level filters, alphabetically, each counted over both.
 */
export function topicChoices(f: Filters, kept: readonly FigureRecord[], library: readonly Scenario[] = FigureLibrary): Choice[] {
  const counts = new Map<string, number>();
  const add = (topic: string) => counts.set(topic, (counts.get(topic) ?? 0) + 1);
  for (const s of library) if (scenarioPassesFiling(s, f)) add(s.topic);
  for (const r of kept) if (r.topic && keptPassesFiling(r, f)) add(r.topic);
  const topics = [...counts.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [{ value: "all", label: "Every topic" }, ...topics.map((topic) => ({ value: topic, label: topic, count: counts.get(topic)! }))];
}

/** The line over the scenario cards. */
export function countLine(shown: number, all: number = FigureLibrary.length): string {
  return shown === all ? `All ${all} scenarios.` : `${shown} of ${all} scenarios.`;
}

/** A value as the card holds it: a number, or text (empty for an emptied field). */
export type CardValues = Readonly<Record<string, number | string>>;

export function defaultValues(s: Scenario): CardValues {
  return Object.fromEntries(s.params.map((p) => [p.name, p.default]));
}

/** The options whose value differs from their default, compared as texts, in declared order. */
export function changedOptions(s: Scenario, values: CardValues): [string, number | string][] {
  const out: [string, number | string][] = [];
  for (const p of s.params) {
    const v = values[p.name];
    if (v === undefined || v === "") continue;
    if (String(v) !== String(p.default)) out.push([p.name, v]);
  }
  return out;
}

/**
 * The fence a lesson needs for the card's figure: the scenario and each
 * changed option, a number bare and a text as a JSON string.
 */
export function scenarioFence(s: Scenario, values: CardValues): string {
  let attrs = `scenario=${JSON.stringify(s.id)}`;
  for (const [name, v] of changedOptions(s, values)) {
    const param = s.params.find((p) => p.name === name)!;
    const numeric = (param.type === "number" || param.type === "integer") && Number.isFinite(Number(v));
    attrs += ` ${name}=${numeric ? String(Number(v)) : JSON.stringify(String(v))}`;
  }
  return "```figure {" + attrs + "}\n```";
}

/** The attributes of the work figure the card opens in the editor: the scenario and each changed option as text. */
export function scenarioAttrs(s: Scenario, values: CardValues): Record<string, string> {
  return { scenario: s.id, ...Object.fromEntries(changedOptions(s, values).map(([k, v]) => [k, String(v)])) };
}

/** The values given to the scenario's normalisation: emptied fields are absent, so they build with the default. */
export function givenValues(values: CardValues): Record<string, number | string> {
  return Object.fromEntries(Object.entries(values).filter(([, v]) => v !== ""));
}

/** The note over a result: "Written by {model}", the base, the repairs, a full stop. */
export function resultNote(model: string, base: string | undefined, repairs: number): string {
  let note = `Written by ${model}`;
  if (base) note += `, from ${base}`;
  if (repairs !== 0) note += `, after ${repairs} ${repairs === 1 ? "repair" : "repairs"}`;
  return `${note}.`;
}

/** The check's summary over a result. */
export function checkSummary(problems: readonly string[]): string {
  if (problems.length === 0) return "The check finds no problem.";
  return problems.length === 1 ? "The check still finds 1 problem:" : `The check still finds ${problems.length} problems:`;
}

/**
 * The copied fence of a result: the text trimmed between fence lines longer
 * than any backtick run in it, so a model's own ``` line cannot end it early.
 */
export function resultFence(text: string): string {
  return figureFence(text.trim(), {});
}
