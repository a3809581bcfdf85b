/**
 * The scenario record of the figure library, its option types, the topics,
 * fields and levels the library is filed by, and the shared shapes of
 * options that every scenario words alike.
 */

export type ParamType = "number" | "integer" | "choice" | "list" | "expr";

export interface ScenarioParam {
  readonly name: string;
  readonly type: ParamType;
  /** A number for "number" and "integer", otherwise text. */
  readonly default: number | string;
  readonly min?: number;
  readonly max?: number;
  readonly choices?: readonly string[];
  readonly doc: string;
}

/** Normalised options: numbers for numeric ones, text for the rest. */
export type ScenarioValues = Readonly<Record<string, number | string>>;

export const LEVELS = ["school", "undergraduate", "graduate"] as const;
export type Level = (typeof LEVELS)[number];

export const FIELDS = ["mathematics", "computer science", "physics"] as const;
export type Field = (typeof FIELDS)[number];

const TOPICS_BY_FIELD = {
  mathematics: [
    "calculus", "analysis", "geometry", "trigonometry", "algebra", "linear algebra", "complex numbers",
    "complex analysis", "differential equations", "dynamical systems", "numerical analysis", "probability",
    "statistics", "number theory", "abstract algebra", "graph theory", "differential geometry", "topology",
  ],
  "computer science": [
    "algorithms", "data structures", "theory of computation", "machine learning", "signal processing",
    "cryptography", "computer arithmetic",
  ],
  physics: [
    "classical mechanics", "electromagnetism", "waves and optics", "quantum mechanics", "relativity",
    "thermodynamics", "statistical mechanics", "fluid dynamics",
  ],
} as const satisfies Record<Field, readonly string[]>;

export type Topic = (typeof TOPICS_BY_FIELD)[Field][number];

/** Every topic in display order, field by field. */
export const TOPICS: readonly Topic[] = FIELDS.flatMap((field) => TOPICS_BY_FIELD[field]);

const FIELD_OF = new Map<string, Field>(
  FIELDS.flatMap((field) => TOPICS_BY_FIELD[field].map((topic) => [topic, field] as const)),
);

/** The field a topic is filed under; undefined for a topic the library does not know. */
export function fieldOfTopic(topic: string): Field | undefined {
  return FIELD_OF.get(topic);
}

export interface Scenario {
  readonly id: string;
  readonly title: string;
  readonly topic: Topic;
  readonly level: Level;
  readonly description: string;
  readonly params: readonly ScenarioParam[];
  /** The figure text for normalised values; throws a `ScenarioError` when the values cannot be drawn. */
  build(values: ScenarioValues): string;
  /** A few lines of values computed in double precision, for the assistant's figure tools. */
  facts?(values: ScenarioValues): string;
}

/** A reason a scenario cannot be drawn, meant for the reader. */
export class ScenarioError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ScenarioError";
  }
}

// The shared shapes of options.

export function yesNo(name: string, byDefault: "yes" | "no", doc: string): ScenarioParam {
  return { name, type: "choice", default: byDefault, choices: ["yes", "no"], doc };
}

export function seconds(
  byDefault: number,
  field: "mathematics" | "physics" = "mathematics",
  doc?: string,
): ScenarioParam {
  return {
    name: "seconds",
    type: "number",
    default: byDefault,
    min: 2,
    max: 60,
    doc:
      doc ??
      (field === "physics"
        ? "how long one run of the animation takes, in seconds"
        : "how long the animation takes, in seconds"),
  };
}

export function pace(byDefault = 0.6, doc = "seconds per step when it plays"): ScenarioParam {
  return { name: "pace", type: "number", default: byDefault, min: 0.05, max: 3, doc };
}

/** A choice among a preset table's names followed by "custom". */
export function preset(name: string, table: Readonly<Record<string, unknown>>, byDefault: string, doc: string): ScenarioParam {
  return { name, type: "choice", default: byDefault, choices: [...Object.keys(table), "custom"], doc };
}

export function choice(name: string, choices: readonly string[], byDefault: string, doc: string): ScenarioParam {
  return { name, type: "choice", default: byDefault, choices, doc };
}

export function expr(name: string, byDefault: string, doc: string): ScenarioParam {
  return { name, type: "expr", default: byDefault, doc };
}

export function list(name: string, byDefault: string, doc: string): ScenarioParam {
  return { name, type: "list", default: byDefault, doc };
}

export function number(name: string, byDefault: number, doc: string, min?: number, max?: number): ScenarioParam {
  return { name, type: "number", default: byDefault, doc, ...(min === undefined ? {} : { min }), ...(max === undefined ? {} : { max }) };
}

export function integer(name: string, byDefault: number, doc: string, min?: number, max?: number): ScenarioParam {
  return { name, type: "integer", default: byDefault, doc, ...(min === undefined ? {} : { min }), ...(max === undefined ? {} : { max }) };
}

/** Typed readers of normalised values inside a builder. */
export function num(values: ScenarioValues, name: string): number {
  const v = values[name];
  if (typeof v !== "number") throw new Error(`option ${name} is not a number`);
  return v;
}

export function text(values: ScenarioValues, name: string): string {
  const v = values[name];
  if (typeof v !== "string") throw new Error(`option ${name} is not text`);
  return v;
}

export function yes(values: ScenarioValues, name: string): boolean {
  return values[name] === "yes";
}
