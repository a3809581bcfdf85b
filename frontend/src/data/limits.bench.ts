/**
 * How long the page's thread is held by heavy values, deep nesting and the
 * generated bad input, each beside the time of one allowed heavy computation
 * in the same run: 2 ^ 100000 computed and written out in decimal.
 * Run with: npx vitest bench --run src/data/limits.bench.ts
 */
import fc from "fast-check";
import { bench, describe } from "vitest";
import { FUZZ_RUNS, FUZZ_SEED, FUZZ_VALUES, fuzzExpression, fuzzTyped } from "./fuzzInput";
import { type DataValue, type KindSpec, computeData, guessKind, makeDataValue, readDataValue, valueText } from "./index";

function value(name: string, spec: KindSpec, text: string): DataValue {
  const r = readDataValue(spec, text);
  if (!r.ok) throw new Error(`${name}: ${r.message}`);
  return makeDataValue(name, r.value, { by: "user" });
}

const values: DataValue[] = [
  value("M", { kind: "matrix", over: { kind: "rational" } }, "1/2 1/3 1/5; 2/7 3/4 1/6; 5/9 1/8 2/3"),
  value("q", { kind: "quaternion" }, "1/2 + 2/3i + 3/5j + 4/7k"),
  value("b", { kind: "boolean" }, "true"),
];

function millis(run: () => unknown, repeats = 1): number {
  const start = performance.now();
  for (let i = 0; i < repeats; i++) run();
  return (performance.now() - start) / repeats;
}

function answer(expr: string): string {
  const r = computeData(values, expr);
  return r.ok ? `= ${valueText(r.typed).slice(0, 24)}…` : r.message;
}

const reference = millis(() => answer("2 ^ 100000"), 5);
console.log(`reference: 2 ^ 100000 computed and written out: ${reference.toFixed(1)} ms`);

const deep = (open: string, n: number, close = "") => `${open.repeat(n)}1${close.repeat(n)}`;
const cases: [string, () => string][] = [
  ...[
    "(2 ^ 100000) ^ 100000",
    "Nat.factorial 5000 ^ 100000",
    "Nat.fib 20000 ^ 100000",
    "M ^ 100000",
    "(M ^ 100000).det",
    "q ^ 100000",
    "((3/7 : ℚ) ^ 100000) ^ 100000",
    "(3/7 : ℚ) ^ 50000 + 1",
    "M ^ 2000",
    "Nat.primeFactorsList (2 ^ 100000)",
  ].map((e): [string, () => string] => [e, () => answer(e)]),
  ...["1e999999999", "1e-999999999"].map((t): [string, () => string] => [
    `reading ${t} as a rational`,
    () => {
      const r = readDataValue({ kind: "rational" }, t);
      return r.ok ? "read" : r.message;
    },
  ]),
  ["a product of 3000 matrices over ℚ", () => answer(Array.from({ length: 3000 }, () => "M").join(" * "))],
  ["brackets 5000 deep", () => answer(deep("(", 5000, ")"))],
  ["¬ 5000 times", () => answer(`${"¬".repeat(5000)}b`)],
  ["2 ^ 2 ^ … 5000 deep", () => answer(deep("2 ^ ", 5000))],
  ["a sum of 10000 terms", () => answer(`1${" + 1".repeat(9999)}`)],
];
for (const [what, run] of cases) {
  let text = "";
  const ms = millis(() => {
    text = run();
  });
  console.log(`${what}: ${ms.toFixed(1)} ms (${(ms / reference).toFixed(2)} × reference): ${text}`);
}

function spread(label: string, times: number[]): void {
  times.sort((a, b) => a - b);
  const at = (p: number) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
  const total = times.reduce((s, t) => s + t, 0);
  console.log(
    `${label}: ${times.length} texts in ${total.toFixed(0)} ms; median ${at(0.5).toFixed(2)} ms, ` +
      `99th percentile ${at(0.99).toFixed(1)} ms, slowest ${at(1).toFixed(1)} ms (${(at(1) / reference).toFixed(1)} × reference)`,
  );
}

spread(
  "generated expressions",
  fc.sample(fuzzExpression, { seed: FUZZ_SEED, numRuns: FUZZ_RUNS }).map((e) => millis(() => computeData(FUZZ_VALUES, e))),
);
spread(
  "generated typed-in texts",
  fc.sample(fuzzTyped, { seed: FUZZ_SEED, numRuns: FUZZ_RUNS }).map(([spec, text]) =>
    millis(() => {
      readDataValue(spec, text);
      readDataValue(guessKind(text), text);
    }),
  ),
);

describe("refusals cost nothing", () => {
  bench("2 ^ 100000 (the reference)", () => {
    answer("2 ^ 100000");
  });
  bench("(2 ^ 100000) ^ 100000 refused", () => {
    answer("(2 ^ 100000) ^ 100000");
  });
  bench("M ^ 100000 refused", () => {
    answer("M ^ 100000");
  });
});
