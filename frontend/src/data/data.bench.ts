/**
 * The two heaviest exact computations the page does on its own thread, beside
 * the same computations in SymPy (Debian's python3-sympy) in the same run:
 * the determinant of a 40 × 40 matrix of small fractions, and the prime
 * factors of a 30-digit product of a 10-digit and a 21-digit prime.
 * Run with: npx vitest bench --run src/data
 */
import { bench, describe } from "vitest";
import { type DataValue, computeData, makeDataValue, readDataValue, valueText } from "./index";
import { TestRandom } from "./testRandom";

interface ChildProcesses {
  execFileSync(file: string, args: string[], options: { input: string }): { toString(): string };
}
const childProcesses = "node:child_process";
const { execFileSync } = (await import(/* @vite-ignore */ childProcesses)) as ChildProcesses;

const SIZE = 40;
const SEMIPRIME = 9999999967n * 100000000000000000039n;

const rnd = new TestRandom(40);
const rows = Array.from({ length: SIZE }, () =>
  Array.from({ length: SIZE }, () => `${rnd.int(-9, 9)}/${rnd.int(1, 9)}`),
);
const read = readDataValue({ kind: "matrix", over: { kind: "rational" } }, rows.map((r) => r.join(" ")).join("; "));
if (!read.ok) throw new Error(read.message);
const values: DataValue[] = [makeDataValue("M", read.value, { by: "user" })];

function run(expr: string): string {
  const r = computeData(values, expr);
  if (!r.ok) throw new Error(`${expr}: ${r.message}`);
  return valueText(r.typed);
}

function pageMillis(expr: string, repeats: number): { millis: number; answer: string } {
  let answer = "";
  const start = performance.now();
  for (let i = 0; i < repeats; i++) answer = run(expr);
  return { millis: (performance.now() - start) / repeats, answer };
}

const SYMPY = `
import json, sys, time
from sympy import Matrix, Rational, factorint
data = json.load(sys.stdin)
m = Matrix([[Rational(x) for x in row] for row in data["rows"]])
def timed(f, repeats):
    start = time.perf_counter()
    for _ in range(repeats):
        answer = f()
    return (time.perf_counter() - start) / repeats * 1000, answer
det_ms, det = timed(lambda: m.det(), 1)
fac_ms, fac = timed(lambda: factorint(int(data["n"])), 3)
json.dump({"det": [det_ms, str(det)], "factor": [fac_ms, [str(p) for p, e in sorted(fac.items()) for _ in range(e)]]}, sys.stdout)
`;

const sympy = JSON.parse(
  execFileSync("/usr/bin/python3", ["-c", SYMPY], { input: JSON.stringify({ rows, n: SEMIPRIME.toString() }) }).toString(),
) as { det: [number, string]; factor: [number, string[]] };

const det = pageMillis("M.det", 3);
const factors = pageMillis(`Nat.primeFactorsList ${SEMIPRIME}`, 3);
const report = [
  ["40 × 40 rational determinant", det.millis, sympy.det[0], det.answer === sympy.det[1]],
  ["factors of a 30-digit semiprime", factors.millis, sympy.factor[0], factors.answer === `[${sympy.factor[1].join(", ")}]`],
] as const;
for (const [what, page, reference, agree] of report) {
  console.log(
    `${what}: page ${page.toFixed(1)} ms, SymPy ${reference.toFixed(1)} ms, ratio ${(page / reference).toFixed(2)}${agree ? "" : "  (ANSWERS DIFFER)"}`,
  );
}

describe("exact computations on the page's thread", () => {
  bench("40 × 40 rational determinant", () => {
    run("M.det");
  });
  bench("factors of a 30-digit semiprime", () => {
    run(`Nat.primeFactorsList ${SEMIPRIME}`);
  });
});
