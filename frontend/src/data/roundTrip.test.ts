// Printing a value and reading the text back gives the same value, for every
// kind; and a value named in an expression comes out of the evaluator as it
// went in. Values are generated from fixed seeds so a failure can be replayed.

import { describe, expect, test } from "vitest";
import { formatFloat } from "./floats";
import { frac, fracText } from "./fraction";
import {
  type KindSpec,
  type ScalarKind,
  type TypedValue,
  type ValueKind,
  computeData,
  makeDataValue,
  readDataValue,
  sameValue,
  valueText,
} from "./index";
import { TestRandom } from "./testRandom";

const RUNS = 150;

function wholeText(rnd: TestRandom, signed: boolean): string {
  const roll = rnd.next();
  const magnitude = roll < 0.15 ? rnd.int(0, 1) : roll < 0.6 ? rnd.int(0, 1000) : rnd.digits(rnd.int(1, 40));
  const negative = signed && rnd.next() < 0.5 && magnitude !== 0;
  return `${negative ? "-" : ""}${magnitude}`;
}

function rationalText(rnd: TestRandom): string {
  const den = rnd.next() < 0.3 ? 1n : BigInt(wholeText(rnd, false)) + 1n;
  return fracText(frac(BigInt(wholeText(rnd, true)), den));
}

function floatText(rnd: TestRandom): string {
  const mantissa = (rnd.next() - 0.5) * 20;
  return formatFloat(rnd.next() < 0.1 ? 0 : mantissa * 10 ** rnd.int(-30, 30));
}

function scalarKind(rnd: TestRandom): ScalarKind {
  const kind = rnd.pick(["natural", "integer", "rational", "float", "zmod"] as const);
  return kind === "zmod" ? { kind, n: String(rnd.int(2, 1000)) } : { kind };
}

function entryText(rnd: TestRandom, over: ScalarKind): string {
  switch (over.kind) {
    case "natural":
      return wholeText(rnd, false);
    case "integer":
      return wholeText(rnd, true);
    case "rational":
      return rationalText(rnd);
    case "float":
      return floatText(rnd);
    case "zmod":
      return String(rnd.int(0, Number(over.n) - 1));
  }
}

const generators: Record<ValueKind, (rnd: TestRandom) => TypedValue> = {
  natural: (rnd) => ({ kind: "natural", value: wholeText(rnd, false) }),
  integer: (rnd) => ({ kind: "integer", value: wholeText(rnd, true) }),
  rational: (rnd) => ({ kind: "rational", value: rationalText(rnd) }),
  float: (rnd) => ({ kind: "float", value: floatText(rnd) }),
  zmod: (rnd) => {
    const n = rnd.digits(rnd.int(1, 15)) + 1n;
    return { kind: "zmod", n: n.toString(), value: (rnd.digits(20) % n).toString() };
  },
  gaussian: (rnd) => ({ kind: "gaussian", value: { re: wholeText(rnd, true), im: wholeText(rnd, true) } }),
  quaternion: (rnd) => ({
    kind: "quaternion",
    value: [rationalText(rnd), rationalText(rnd), rationalText(rnd), rationalText(rnd)],
  }),
  matrix: (rnd) => {
    const rows = rnd.int(1, 4);
    const cols = rnd.int(1, 4);
    const over = scalarKind(rnd);
    const value = Array.from({ length: rows }, () => Array.from({ length: cols }, () => entryText(rnd, over)));
    return { kind: "matrix", rows, cols, over, value };
  },
  vector: (rnd) => {
    const over = scalarKind(rnd);
    const value = Array.from({ length: rnd.int(1, 6) }, () => entryText(rnd, over));
    return { kind: "vector", size: value.length, over, value };
  },
  list: (rnd) => {
    const over = scalarKind(rnd);
    return { kind: "list", over, value: Array.from({ length: rnd.int(1, 6) }, () => entryText(rnd, over)) };
  },
  permutation: (rnd) => {
    const value = rnd.permutation(rnd.int(1, 10));
    return { kind: "permutation", n: value.length, value };
  },
  boolean: (rnd) => ({ kind: "boolean", value: rnd.next() < 0.5 }),
};

/** What the panel would read the text as, knowing the value's kind. */
function specOf(v: TypedValue): KindSpec {
  switch (v.kind) {
    case "matrix":
    case "vector":
    case "list":
      return { kind: v.kind, over: v.over };
    case "permutation":
      return { kind: "permutation", n: v.n };
    case "zmod":
      return { kind: "zmod" };
    default:
      return { kind: v.kind };
  }
}

/** Floats in a collection compare as floats do, entry by entry. */
function same(a: TypedValue, b: TypedValue): boolean {
  if ((a.kind === "vector" || a.kind === "list" || a.kind === "matrix") && a.over.kind === "float" && b.kind === a.kind) {
    const xs = a.value.flat();
    const ys = (b.value as (string | string[])[]).flat();
    return xs.length === ys.length && xs.every((x, i) => sameValue({ kind: "float", value: x }, { kind: "float", value: ys[i] }));
  }
  return sameValue(a, b);
}

describe("print, then read back", () => {
  test.each(Object.keys(generators) as ValueKind[])("%s", (kind) => {
    const rnd = new TestRandom(kind.length * 7919 + kind.charCodeAt(0));
    for (let run = 0; run < RUNS; run++) {
      const v = generators[kind](rnd);
      const text = valueText(v);
      const back = readDataValue(specOf(v), text);
      const context = `${JSON.stringify(v)} printed as ${JSON.stringify(text)}`;
      expect(back.ok ? "" : back.message, context).toBe("");
      if (back.ok) expect(same(back.value, v), `${context} read as ${JSON.stringify(back.value)}`).toBe(true);

      const named = computeData([makeDataValue("v", v, { by: "user" })], "v");
      expect(named.ok && same(named.typed, v), `${context} through the evaluator`).toBe(true);
    }
  });
});
