// Products over ℚ by common denominators against products term by term, on
// generated matrices and quaternions (seeded) whose denominators share much,
// little or nothing.

import fc from "fast-check";
import { expect, test } from "vitest";
import * as Q from "./fraction";
import { type DataValue, computeData, makeDataValue } from "./index";
import { productOverRationals } from "./linearAlgebra";

const entry = fc.oneof(
  fc.tuple(fc.bigInt({ min: -50n, max: 50n }), fc.constantFrom(1n, 2n, 3n, 4n, 6n, 12n)),
  fc.tuple(fc.bigInt({ min: -(10n ** 30n), max: 10n ** 30n }), fc.bigInt({ min: 1n, max: 10n ** 20n })),
).map(([n, d]) => Q.frac(n, d));

const shapes = fc.tuple(fc.integer({ min: 1, max: 4 }), fc.integer({ min: 1, max: 4 }), fc.integer({ min: 1, max: 4 }));

test("a product over ℚ by common denominators is the product term by term", () => {
  let compared = 0;
  fc.assert(
    fc.property(
      shapes.chain(([r, k, c]) =>
        fc.tuple(
          fc.array(fc.array(entry, { minLength: k, maxLength: k }), { minLength: r, maxLength: r }),
          fc.array(fc.array(entry, { minLength: c, maxLength: c }), { minLength: k, maxLength: k }),
        ),
      ),
      ([a, b]) => {
        const expected = a.map((row) => b[0].map((_, j) => row.reduce((s, x, k) => Q.add(s, Q.mul(x, b[k][j])), Q.ZERO)));
        const product = productOverRationals(a, b);
        if (product !== null) {
          expect(product).toEqual(expected);
          compared++;
        }
      },
    ),
    { seed: 14, numRuns: 500 },
  );
  expect(compared).toBeGreaterThan(250);
});

test("denominators that share nothing are multiplied term by term", () => {
  const primes = [1000003n, 1000033n, 1000037n, 1000039n].map((p) => p ** 20n);
  const a = [primes.map((p) => Q.frac(1n, p))];
  const b = primes.map((p) => [Q.frac(1n, p + 2n)]);
  expect(productOverRationals(a, b)).toBeNull();
});

test("a quaternion product over common denominators is Hamilton's product term by term", () => {
  const part = (x: Q.Frac) => Q.fracText(x);
  const hamilton = ([a1, b1, c1, d1]: Q.Frac[], [a2, b2, c2, d2]: Q.Frac[]): Q.Frac[] => {
    const m = Q.mul;
    const sum = (...xs: Q.Frac[]) => xs.reduce((s, x) => Q.add(s, x), Q.ZERO);
    return [
      sum(m(a1, a2), Q.neg(m(b1, b2)), Q.neg(m(c1, c2)), Q.neg(m(d1, d2))),
      sum(m(a1, b2), m(b1, a2), m(c1, d2), Q.neg(m(d1, c2))),
      sum(m(a1, c2), Q.neg(m(b1, d2)), m(c1, a2), m(d1, b2)),
      sum(m(a1, d2), m(b1, c2), Q.neg(m(c1, b2)), m(d1, a2)),
    ];
  };
  const quaternion = fc.array(entry, { minLength: 4, maxLength: 4 });
  fc.assert(
    fc.property(quaternion, quaternion, (p, r) => {
      const stored = (name: string, q: Q.Frac[]): DataValue =>
        makeDataValue(name, { kind: "quaternion", value: q.map(part) as [string, string, string, string] }, { by: "user" });
      const result = computeData([stored("p", p), stored("r", r)], "p * r");
      expect(result.ok && result.typed).toEqual({ kind: "quaternion", value: hamilton(p, r).map(part) });
    }),
    { seed: 14, numRuns: 300 },
  );
});
