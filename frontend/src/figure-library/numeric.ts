/**
 * Numeric routines the builders use while they build: options compiled to
 * functions, Gauss–Legendre rules, adaptive integration, tick values and
 * robust ranges of sampled values.
 */
import { compileTree, differentiate, formatExpression, parseExpression, type Environment, type Node } from "../figure-language";
import { ScenarioError } from "./scenario";

/** Work one build may do in its own expressions (sums, list elements). */
const BUILD_STEPS = 5_000_000;

/**
 * An expression of the figure language as a numeric function of named
 * variables; `constants` binds further names (a slider's start value, a
 * preset's size). A value that does not evaluate, or is not a number, is NaN.
 */
export function numericFunction(
  source: string | Node,
  variables: readonly string[],
  constants: Readonly<Record<string, number>> = {},
): (...args: number[]) => number {
  let tree: Node;
  try {
    tree = typeof source === "string" ? parseExpression(source) : source;
  } catch (err) {
    throw new ScenarioError(err instanceof Error ? err.message : String(err));
  }
  const compiled = compileTree(tree);
  let steps = 0;
  const env: Environment = {
    lookup: (name) => constants[name],
    hasUser: () => false,
    userFn: () => undefined,
    callUser: () => undefined,
    countSteps(n) {
      steps += n;
      if (steps > BUILD_STEPS) throw new ScenarioError("the expression takes too long to work out");
    },
  };
  const locals = new Map<string, number>();
  return (...args: number[]) => {
    for (let i = 0; i < variables.length; i++) locals.set(variables[i]!, args[i] ?? NaN);
    try {
      const v = compiled(env, locals);
      return typeof v === "number" ? v : NaN;
    } catch (err) {
      if (err instanceof ScenarioError) throw err;
      return NaN;
    }
  };
}

export interface GaussRule {
  readonly nodes: Float64Array;
  readonly weights: Float64Array;
}

const RULES = new Map<number, GaussRule>();

/** Legendre P_n and its derivative at x, by the three-term recurrence. */
function legendre(n: number, x: number): [number, number] {
  let p0 = 1;
  let p1 = x;
  if (n === 0) return [1, 0];
  for (let k = 2; k <= n; k++) {
    const p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  const dp = (n * (x * p1 - p0)) / (x * x - 1);
  return [p1, dp];
}

/** Nodes (descending) and weights of the n-point Gauss–Legendre rule on [−1, 1]. */
export function gaussLegendre(n: number): GaussRule {
  const known = RULES.get(n);
  if (known !== undefined) return known;
  const nodes = new Float64Array(n);
  const weights = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    let x = Math.cos((Math.PI * (i + 0.75)) / (n + 0.5));
    for (let step = 0; step < 100; step++) {
      const [p, dp] = legendre(n, x);
      const dx = p / dp;
      x -= dx;
      if (Math.abs(dx) < 1e-16) break;
    }
    const [, dp] = legendre(n, x);
    nodes[i] = x;
    weights[i] = 2 / ((1 - x * x) * dp * dp);
  }
  const rule = { nodes, weights };
  RULES.set(n, rule);
  return rule;
}

function gauss10(f: (x: number) => number, a: number, b: number): number {
  const { nodes, weights } = gaussLegendre(10);
  const mid = (a + b) / 2;
  const half = (b - a) / 2;
  let s = 0;
  for (let i = 0; i < 10; i++) {
    const v = f(mid + half * nodes[i]!);
    if (Number.isFinite(v)) s += weights[i]! * v;
  }
  return s * half;
}

/**
 * ∫ f over [a, b]: 16 panels, each refined by halving until a 10-point rule
 * and the sum over its halves agree within 1e-14 (1 + |value|), at most 40
 * levels deep. Values of f that are not finite count as 0.
 */
export function adaptiveIntegral(f: (x: number) => number, a: number, b: number): number {
  const refine = (lo: number, hi: number, whole: number, depth: number): number => {
    const mid = (lo + hi) / 2;
    const left = gauss10(f, lo, mid);
    const right = gauss10(f, mid, hi);
    const halves = left + right;
    if (Math.abs(halves - whole) <= 1e-14 * (1 + Math.abs(halves)) || depth >= 40) return halves;
    return refine(lo, mid, left, depth + 1) + refine(mid, hi, right, depth + 1);
  };
  let total = 0;
  const width = (b - a) / 16;
  for (let k = 0; k < 16; k++) {
    const lo = a + k * width;
    const hi = k === 15 ? b : lo + width;
    total += refine(lo, hi, gauss10(f, lo, hi), 0);
  }
  return total;
}

/** Tick values of a range: a step of 1, 2, 2.5, 5 or 10 times a power of ten, at least a fifth of the range. */
export function niceTicks(lo: number, hi: number): number[] {
  const range = hi - lo;
  if (!(range > 0) || !Number.isFinite(range)) return [];
  const rough = range / 5;
  const power = 10 ** Math.floor(Math.log10(rough));
  const step = [1, 2, 2.5, 5, 10].map((m) => m * power).find((s) => s >= rough * (1 - 1e-12)) ?? 10 * power;
  const ticks: number[] = [];
  for (let k = Math.ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k++) {
    const v = k * step;
    ticks.push(Math.abs(v) < step * 1e-9 ? 0 : Number(v.toPrecision(6)));
  }
  return ticks;
}

/**
 * The range of sampled values without their 2 % extremes, widened when
 * thinner than 1e-9 and padded by `pad` of its width; −1 to 1 with no finite value.
 */
export function robustRange(values: Iterable<number>, pad = 0.08): [number, number] {
  const finite = [...values].filter(Number.isFinite).sort((a, b) => a - b);
  if (finite.length === 0) return [-1, 1];
  const n = finite.length;
  let lo = finite[Math.floor(0.02 * n)]!;
  let hi = finite[Math.max(Math.ceil(0.98 * n) - 1, Math.floor(0.02 * n))]!;
  if (hi - lo < 1e-9) {
    lo -= 1;
    hi += 1;
  }
  const p = (hi - lo) * pad;
  return [lo - p, hi + p];
}

/**
 * The derivative of an expression in one variable, exact where the
 * differentiator knows the expression, else by central differences.
 */
export function derivativeFunction(
  source: string,
  variable: string,
  constants: Readonly<Record<string, number>> = {},
): (x: number) => number {
  return partialFunction(source, variable, [variable], constants);
}

/**
 * The exact partial derivative of an expression as figure text, or a central
 * difference of `name` when the differentiator cannot take it.
 */
export function derivativeText(source: string, variable: string, name: string, variables: readonly string[]): string {
  try {
    return formatExpression(differentiate(parseExpression(source), variable, () => false));
  } catch {
    const shifted = (sign: string) => `${name}(${variables.map((v) => (v === variable ? `${v} ${sign} 1e-6` : v)).join(", ")})`;
    return `(${shifted("+")} - ${shifted("-")}) / 2e-6`;
  }
}

/** ∂f/∂variable as a numeric function of all the variables: exact where the differentiator can, else central differences. */
export function partialFunction(
  source: string,
  variable: string,
  variables: readonly string[],
  constants: Readonly<Record<string, number>> = {},
): (...args: number[]) => number {
  try {
    return numericFunction(differentiate(parseExpression(source), variable, () => false), variables, constants);
  } catch {
    const f = numericFunction(source, variables, constants);
    const k = variables.indexOf(variable);
    return (...args: number[]) => {
      const h = 1e-6 * (1 + Math.abs(args[k]!));
      const up = [...args];
      const down = [...args];
      up[k] = args[k]! + h;
      down[k] = args[k]! - h;
      return (f(...up) - f(...down)) / (2 * h);
    };
  }
}
