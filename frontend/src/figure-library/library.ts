/**
 * The figure library: every scenario in library order, found by id, and a
 * lesson fence joined to the scenario it names.
 */
import { normaliseScenarioParams } from "./normalise";
import { LIBRARY_ORDER } from "./order";
import type { Scenario } from "./scenario";
import { ANALYSIS_SCENARIOS } from "./scenarios/analysis";
import { COMPLEX_SCENARIOS } from "./scenarios/complex";
import { CURVE_SCENARIOS } from "./scenarios/curves";
import { DIFFEQ_SCENARIOS } from "./scenarios/diffeq";
import { DYNAMICS_SCENARIOS } from "./scenarios/dynamics";
import { MULTIVARIABLE_SCENARIOS } from "./scenarios/multivariable";
import { LINEAR_ALGEBRA_SCENARIOS } from "./scenarios/linear-algebra";
import { NUMERICS_SCENARIOS } from "./scenarios/numerics";
import { SERIES_SCENARIOS } from "./scenarios/series";
import { DIFFERENTIAL_GEOMETRY_SCENARIOS } from "./scenarios/differential-geometry";
import { GEOMETRY_SCENARIOS } from "./scenarios/geometry";
import { NUMBER_THEORY_SCENARIOS } from "./scenarios/number-theory";
import { PROBABILITY_SCENARIOS } from "./scenarios/probability";
import { TOPOLOGY_SCENARIOS } from "./scenarios/topology";
import { CS_SCENARIOS } from "./scenarios/cs-index";
import { PHYSICS_SCENARIOS } from "./scenarios/physics-index";

const RECORDS: readonly Scenario[] = [...ANALYSIS_SCENARIOS, ...SERIES_SCENARIOS, ...NUMERICS_SCENARIOS, ...LINEAR_ALGEBRA_SCENARIOS, ...DIFFEQ_SCENARIOS, ...DYNAMICS_SCENARIOS, ...COMPLEX_SCENARIOS, ...MULTIVARIABLE_SCENARIOS, ...CURVE_SCENARIOS, ...GEOMETRY_SCENARIOS, ...PROBABILITY_SCENARIOS, ...NUMBER_THEORY_SCENARIOS, ...DIFFERENTIAL_GEOMETRY_SCENARIOS, ...TOPOLOGY_SCENARIOS, ...CS_SCENARIOS, ...PHYSICS_SCENARIOS];

const BY_ID = new Map<string, Scenario>(RECORDS.map((s) => [s.id, s]));

const RANK = new Map<string, number>(LIBRARY_ORDER.map((id, i) => [id, i]));

/** The scenarios built so far, in library order. */
export const FigureLibrary: readonly Scenario[] = [...RECORDS].sort(
  (a, b) => (RANK.get(a.id) ?? Infinity) - (RANK.get(b.id) ?? Infinity),
);

/** The scenario whose id is exactly `id`. */
export function scenarioById(id: string): Scenario | undefined {
  return BY_ID.get(id);
}

/** Ids of the library's order that have no record yet. */
export function missingScenarios(): string[] {
  return LIBRARY_ORDER.filter((id) => !BY_ID.has(id));
}

export type FenceFigure = { readonly source: string } | { readonly error: string };

/**
 * The text a `figure` fence draws: its own body, or the scenario its
 * `scenario` attribute names built from the other attributes, followed by
 * the body, whose lines may use the scenario's names.
 */
export function figureFromFence(body: string, attributes: Readonly<Record<string, string>>): FenceFigure {
  if (!Object.hasOwn(attributes, "scenario")) return { source: body };
  const id = attributes.scenario!;
  const scenario = scenarioById(id);
  if (scenario === undefined) return { error: `no scenario "${id}" in the figure library` };
  try {
    const text = scenario.build(normaliseScenarioParams(scenario, attributes));
    return { source: body.trim() === "" ? text : `${text}\n${body}` };
  } catch (err) {
    return { error: err instanceof Error ? err.message : String(err) };
  }
}
