/**
 * Given option values (fence attributes, tool arguments, a form's fields) to
 * the values a scenario builds from: defaults, constant expressions, rounding,
 * bounds, choices and expressions checked.
 */
import { compileTree, parseExpression, type Environment } from "../figure-language";
import { ScenarioError, type Scenario, type ScenarioParam, type ScenarioValues } from "./scenario";

/** Work a constant expression may do: enough for sums over small ranges, never a hang. */
const CONSTANT_STEPS = 100_000;

function constantEnvironment(): Environment {
  let steps = 0;
  return {
    lookup: () => undefined,
    hasUser: () => false,
    userFn: () => undefined,
    callUser: () => undefined,
    countSteps(n) {
      steps += n;
      if (steps > CONSTANT_STEPS) throw new ScenarioError("the expression takes too long to work out");
    },
  };
}

/** Parses an expression, raising the parser's own message for a text that does not parse. */
function parsed(text: string) {
  try {
    return parseExpression(text);
  } catch (err) {
    throw new ScenarioError(err instanceof Error ? err.message : String(err));
  }
}

/**
 * The value of a constant expression such as "2pi", "1/3" or "sqrt(2)",
 * or NaN when it names something that is not a constant or is not a number.
 */
export function constantValue(text: string): number {
  const tree = parsed(text);
  try {
    const v = compileTree(tree)(constantEnvironment());
    return typeof v === "number" ? v : NaN;
  } catch (err) {
    if (err instanceof ScenarioError) throw err;
    return NaN;
  }
}

/** Keeps a number to 3 significant digits: 0.12345 → 0.123, 1234.5 → 1230. */
export function threeDigits(v: number): number {
  if (v === 0) return 0;
  // Near the largest double, rounding up would make the number infinite.
  const r = Number(v.toPrecision(3));
  return Number.isFinite(r) ? r : Number(v.toPrecision(3).replace(/^(-?\d)\.\d+/, "$1.79"));
}

function clamp(v: number, p: ScenarioParam): number {
  if (p.min !== undefined && v < p.min) v = p.min;
  if (p.max !== undefined && v > p.max) v = p.max;
  return v;
}

/** A given value as text: tool calls may hand over booleans or other JSON values. */
function asText(v: unknown): string {
  if (typeof v === "string") return v;
  if (typeof v === "number" || typeof v === "boolean" || typeof v === "bigint") return String(v);
  return JSON.stringify(v) ?? "";
}

function normaliseNumber(p: ScenarioParam, given: unknown): number {
  let v = typeof given === "number" ? given : constantValue(asText(given).trim());
  if (!Number.isFinite(v)) throw new ScenarioError(`${p.name} must be a number`);
  if (p.type === "integer") {
    // Halves go up; an integer keeps every digit (a modulus of 99999 stays 99999).
    return clamp(Math.floor(v + 0.5), p);
  }
  v = clamp(v, p);
  // Rounding can carry a value past its bound (9.996 of at most 9.99), so clamp again.
  return clamp(threeDigits(v), p);
}

/**
 * One normalised value per option of the scenario, in its order; names that
 * are not options are ignored. Raises a `ScenarioError` with the reader's
 * message for a value that cannot be taken.
 */
export function normaliseScenarioParams(scenario: Scenario, given: Readonly<Record<string, unknown>>): ScenarioValues {
  const values: Record<string, number | string> = {};
  for (const p of scenario.params) {
    const raw = Object.hasOwn(given, p.name) ? given[p.name] : undefined;
    if (raw === undefined || raw === null || raw === "") {
      values[p.name] = p.default;
      continue;
    }
    switch (p.type) {
      case "number":
      case "integer":
        values[p.name] = normaliseNumber(p, raw);
        break;
      case "choice": {
        const t = asText(raw);
        if (!p.choices?.includes(t)) throw new ScenarioError(`${p.name} must be one of ${(p.choices ?? []).join(", ")}`);
        values[p.name] = t;
        break;
      }
      case "expr": {
        const t = asText(raw);
        parsed(t);
        values[p.name] = t;
        break;
      }
      case "list":
        values[p.name] = asText(raw);
        break;
    }
  }
  return values;
}
