// Generated inputs checked against outside references: Debian's SymPy
// (python3-sympy, run by the system Python) and PARI/GP (pari-gp) where SymPy
// is slow. Both are Debian packages the test set-up installs; on a developer's
// machine without them these tests are skipped, but under CI their absence is
// a failure.

import { describe, expect, test } from "vitest";
import { type DataValue, type KindSpec, type ScalarKind, computeData, makeDataValue, readDataValue, valueText } from "./index";
import { isPrime, primeFactorsList } from "./numberTheory";
import { TestRandom } from "./testRandom";

// The project has no Node type declarations, so Node's module is reached
// through an import the type checker does not follow.
interface ChildProcesses {
  execFileSync(
    file: string,
    args: string[],
    options: { input?: string; stdio?: string[]; maxBuffer?: number },
  ): { toString(): string };
}
const childProcesses = "node:child_process";
const { execFileSync } = (await import(/* @vite-ignore */ childProcesses)) as ChildProcesses;
const environment = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env ?? {};

const PYTHON = "/usr/bin/python3";
const GP = "/usr/bin/gp";

function works(program: string, args: string[], input: string): boolean {
  try {
    execFileSync(program, args, { input, stdio: ["pipe", "ignore", "ignore"] });
    return true;
  } catch {
    return false;
  }
}

const hasSympy = works(PYTHON, ["-c", "import sympy"], "");
const hasGp = works(GP, ["-q", "-f"], "quit\n");

test("the reference programs are installed where the tests must run", () => {
  if (environment.CI) expect({ sympy: hasSympy, gp: hasGp }).toEqual({ sympy: true, gp: true });
});

/** Runs a Python function body over the JSON payload with SymPy imported; answers its JSON result. */
function sympy<T>(body: string, payload: unknown): T {
  const script = `import json, sys\nfrom sympy import *\nfrom sympy.combinatorics import Permutation\ndata = json.load(sys.stdin)\n${body}\njson.dump(out, sys.stdout)\n`;
  const output = execFileSync(PYTHON, ["-c", script], { input: JSON.stringify(payload), maxBuffer: 64 << 20 });
  return JSON.parse(output.toString()) as T;
}

/** One answer line of GP per input line. */
function gp(lines: string[]): string[] {
  const output = execFileSync(GP, ["-q", "-f", "--default", "parisizemax=256M"], { input: `${lines.join("\n")}\nquit\n` });
  return output.toString().trim().split("\n");
}

function value(name: string, spec: KindSpec, text: string): DataValue {
  const r = readDataValue(spec, text);
  if (!r.ok) throw new Error(`${name}: ${r.message}`);
  return makeDataValue(name, r.value, { by: "user" });
}

function computeText(values: DataValue[], expr: string): string {
  const r = computeData(values, expr);
  return r.ok ? valueText(r.typed) : `failed: ${r.message}`;
}

const STRONG_PSEUDOPRIME = 318665857834031151167461n; // passes Miller–Rabin for every prime base up to 37

describe.skipIf(!hasSympy)("agreement with SymPy", () => {
  test("primality, including strong pseudoprimes and numbers near the bound", () => {
    const rnd = new TestRandom(11);
    const numbers: bigint[] = [
      STRONG_PSEUDOPRIME,
      399165290221n,
      798330580441n,
      3215031751n, // a strong pseudoprime to the bases 2, 3, 5 and 7
      3825123056546413051n, // to the bases 2 … 23
      561n,
      41n,
      1681n,
    ];
    for (let i = 0; i < 120; i++) numbers.push(rnd.digits(rnd.int(1, 24)));
    // Primes and products of two primes, made by SymPy from random seeds.
    const seeds = Array.from({ length: 40 }, () => rnd.digits(rnd.int(3, 12)).toString());
    const made = sympy<string[]>(
      "out = [str(nextprime(int(s))) for s in data] + [str(nextprime(int(s)) * nextprime(int(s) * 7 + 3)) for s in data]",
      seeds,
    );
    numbers.push(...made.map(BigInt));
    const below = numbers.filter((n) => n < 3_317_044_064_679_887_385_961_981n);
    const expected = sympy<boolean[]>("out = [isprime(int(n)) for n in data]", below.map(String));
    expect(below.map((n) => isPrime(n))).toEqual(expected);
    expect(isPrime(STRONG_PSEUDOPRIME)).toBe(false);
  });

  test("factorisation, totient, factorial, Fibonacci, gcd and lcm", () => {
    const rnd = new TestRandom(12);
    const ns = Array.from({ length: 60 }, () => rnd.digits(rnd.int(1, 18)));
    const small = Array.from({ length: 30 }, () => BigInt(rnd.int(0, 400)));
    const fibs = Array.from({ length: 20 }, () => BigInt(rnd.int(0, 3000)));
    const pairs = Array.from({ length: 40 }, () => [rnd.digits(rnd.int(1, 15)), rnd.digits(rnd.int(1, 15))]);
    pairs.push([0n, 5n], [0n, 0n]);
    const expected = sympy<Record<string, string[]>>(
      `
def expand(n):
    return [str(p) for p, e in sorted(factorint(n).items()) for _ in range(e)]
out = {
  "factors": [" ".join(expand(int(n))) for n in data["ns"]],
  "totient": [str(totient(int(n))) for n in data["ns"]],
  "factorial": [str(factorial(int(n))) for n in data["small"]],
  "fib": [str(fibonacci(int(n))) for n in data["fibs"]],
  "gcd": [str(igcd(int(a), int(b))) for a, b in data["pairs"]],
  "lcm": [str(ilcm(int(a), int(b))) if int(a) and int(b) else "0" for a, b in data["pairs"]],
}`,
      { ns: ns.map(String), small: small.map(String), fibs: fibs.map(String), pairs: pairs.map((p) => p.map(String)) },
    );
    const mine = (expr: string) => computeText([], expr);
    expect(ns.map((n) => mine(`Nat.primeFactorsList ${n}`).replace(/[[\],]/g, "").trim())).toEqual(expected.factors);
    expect(ns.map((n) => mine(`Nat.totient ${n}`))).toEqual(expected.totient);
    expect(small.map((n) => mine(`Nat.factorial ${n}`))).toEqual(expected.factorial);
    expect(fibs.map((n) => mine(`Nat.fib ${n}`))).toEqual(expected.fib);
    expect(pairs.map(([a, b]) => mine(`Nat.gcd ${a} ${b}`))).toEqual(expected.gcd);
    expect(pairs.map(([a, b]) => mine(`Nat.lcm ${a} ${b}`))).toEqual(expected.lcm);
  });

  test("determinants and inverses over ℚ and ℤ/p", () => {
    const rnd = new TestRandom(13);
    const entry = () => {
      const den = rnd.pick([1, 1, 1, 2, 3, 5, 7]);
      return `${rnd.int(-9, 9)}/${den}`;
    };
    const rational = Array.from({ length: 30 }, (_, i) => {
      const n = rnd.int(1, 7);
      // Every fifth matrix has a repeated row, so singular ones are met too.
      const rows = Array.from({ length: n }, () => Array.from({ length: n }, entry));
      if (i % 5 === 0 && n > 1) rows[n - 1] = [...rows[0]];
      return rows;
    });
    const modular = Array.from({ length: 30 }, () => {
      const p = rnd.pick([2, 3, 5, 7, 11, 13, 101, 1000000007]);
      const n = rnd.int(1, 6);
      return { p, rows: Array.from({ length: n }, () => Array.from({ length: n }, () => String(rnd.int(0, p - 1)))) };
    });
    const expected = sympy<{ detQ: string[]; invQ: (string[][] | null)[]; detP: string[]; invP: (string[][] | null)[] }>(
      `
def inv_or_none(m):
    return None if m.det() == 0 else [[str(x) for x in row] for row in m.inv().tolist()]
def inv_mod_or_none(m, p):
    return None if m.det() % p == 0 else [[str(x) for x in row] for row in m.inv_mod(p).tolist()]
qs = [Matrix([[Rational(x) for x in row] for row in m]) for m in data["rational"]]
ps = [(Matrix([[int(x) for x in row] for row in m["rows"]]), m["p"]) for m in data["modular"]]
out = {
  "detQ": [str(m.det()) for m in qs],
  "invQ": [inv_or_none(m) for m in qs],
  "detP": [str(m.det() % p) for m, p in ps],
  "invP": [inv_mod_or_none(m, p) for m, p in ps],
}`,
      { rational, modular },
    );
    const asMatrix = (rows: string[][], over: ScalarKind) =>
      value("M", { kind: "matrix", over }, rows.map((r) => r.join(" ")).join("; "));
    const entries = (values: DataValue[], expr: string): string[][] | null => {
      const r = computeData(values, expr);
      if (!r.ok) return null;
      return r.typed.kind === "matrix" ? r.typed.value : [[`not a matrix: ${valueText(r.typed)}`]];
    };
    rational.forEach((rows, i) => {
      const M = [asMatrix(rows, { kind: "rational" })];
      expect(computeText(M, "M.det")).toBe(expected.detQ[i]);
      expect(entries(M, "M⁻¹")).toEqual(expected.invQ[i]);
    });
    modular.forEach(({ p, rows }, i) => {
      const M = [asMatrix(rows, { kind: "zmod", n: String(p) })];
      expect(computeText(M, "M.det")).toBe(`${expected.detP[i]} mod ${p}`);
      expect(entries(M, "M⁻¹")).toEqual(expected.invP[i]);
    });
  });

  test("powers of matrices and quaternions over ℚ, whose products share denominators", () => {
    const rnd = new TestRandom(17);
    const entry = () => `${rnd.int(-9, 9)}/${rnd.pick([1, 2, 3, 5, 7, 9])}`;
    const matrices = Array.from({ length: 12 }, () => {
      const n = rnd.int(1, 4);
      return { rows: Array.from({ length: n }, () => Array.from({ length: n }, entry)), k: rnd.int(0, 300) };
    });
    const quaternions = Array.from({ length: 12 }, () => ({ parts: [entry(), entry(), entry(), entry()], k: rnd.int(0, 300) }));
    const expected = sympy<{ m: string[][][]; q: string[][] }>(
      `
from sympy.algebras.quaternion import Quaternion
out = {
  "m": [[[str(x) for x in row] for row in (Matrix([[Rational(x) for x in r] for r in m["rows"]]) ** m["k"]).tolist()] for m in data["matrices"]],
  "q": [[str(x) for x in (Quaternion(*[Rational(x) for x in q["parts"]]) ** q["k"]).args] for q in data["quaternions"]],
}`,
      { matrices, quaternions },
    );
    const typed = (values: DataValue[], expr: string) => {
      const r = computeData(values, expr);
      return r.ok ? r.typed : r.message;
    };
    matrices.forEach(({ rows, k }, i) => {
      const M = value("M", { kind: "matrix", over: { kind: "rational" } }, rows.map((r) => r.join(" ")).join("; "));
      expect(typed([M], `M ^ ${k}`)).toMatchObject({ kind: "matrix", value: expected.m[i] });
    });
    quaternions.forEach(({ parts, k }, i) => {
      const q = makeDataValue("q", { kind: "quaternion", value: parts.map((x) => computeText([], `(${x} : ℚ)`)) as [string, string, string, string] }, { by: "user" });
      expect(typed([q], `q ^ ${k}`)).toEqual({ kind: "quaternion", value: expected.q[i] });
    });
  });

  test("permutations: composition (right to left), order and sign", () => {
    const rnd = new TestRandom(14);
    const cases = Array.from({ length: 40 }, () => {
      const n = rnd.int(1, 12);
      return { a: rnd.permutation(n), b: rnd.permutation(n) };
    });
    // SymPy's a * b applies a first, so Lean's a * b is SymPy's b * a.
    const expected = sympy<{ product: number[]; order: string; sign: string }[]>(
      `out = [{"product": (Permutation(c["b"]) * Permutation(c["a"])).array_form,
         "order": str(Permutation(c["a"]).order()),
         "sign": str(Permutation(c["a"]).signature())} for c in data]`,
      cases,
    );
    cases.forEach(({ a, b }, i) => {
      const values = [
        value("a", { kind: "permutation", n: a.length }, `[${a.join(", ")}]`),
        value("b", { kind: "permutation", n: b.length }, `[${b.join(", ")}]`),
      ];
      const r = computeData(values, "a * b");
      expect(r.ok && r.typed.kind === "permutation" ? r.typed.value : null).toEqual(expected[i].product);
      expect(computeText(values, "orderOf a")).toBe(expected[i].order);
      expect(computeText(values, "sign a")).toBe(expected[i].sign);
    });
  });
});

describe.skipIf(!hasGp)("agreement with PARI/GP", () => {
  test("primality up to the bound and factorisation of products of large primes", () => {
    const rnd = new TestRandom(15);
    const near = Array.from({ length: 20 }, () => rnd.digits(rnd.int(20, 24)));
    near.push(3_317_044_064_679_887_385_961_813n, 3_317_044_064_679_887_385_961_979n, STRONG_PSEUDOPRIME);
    const primes = gp(near.map((n) => `print(isprime(${n}))`)).map((line) => line === "1");
    expect(near.map((n) => isPrime(n))).toEqual(primes);

    // Products of a 6–10 digit prime and a 10–19 digit prime: rho finds the smaller quickly.
    const products = gp(
      Array.from({ length: 12 }, () => `print(nextprime(${rnd.digits(rnd.int(6, 10))}) * nextprime(${rnd.digits(rnd.int(10, 19))}))`),
    ).map(BigInt);
    const factored = gp(
      products.map((n) => `f = factor(${n}); print(concat(vector(#f~, i, vector(f[i, 2], j, f[i, 1]))))`),
    ).map((line) => line.replace(/[[\]]/g, "").split(", ").map(BigInt));
    expect(products.map((n) => primeFactorsList(n))).toEqual(factored);
  });
});
