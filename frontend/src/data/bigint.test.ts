// Lehmer's gcd against Euclid's, on numbers of every length up to thousands
// of digits (seeded, so a failure can be replayed).

import fc from "fast-check";
import { expect, test } from "vitest";
import { gcd } from "./bigint";

function euclid(a: bigint, b: bigint): bigint {
  a = a < 0n ? -a : a;
  b = b < 0n ? -b : b;
  while (b !== 0n) [a, b] = [b, a % b];
  return a;
}

const whole = fc.oneof(
  fc.bigInt({ min: -(2n ** 70n), max: 2n ** 70n }),
  fc.bigInt({ min: -(2n ** 4000n), max: 2n ** 4000n }),
  fc.constantFrom(0n, 1n, -1n, 2n ** 64n, 2n ** 64n - 1n, 3n ** 2000n),
);

// Past 16384 bits the leading bits are reduced a thousand at a time.
const long = fc.tuple(fc.bigInt({ min: 1n, max: 2n ** 4000n }), fc.integer({ min: 16000, max: 40000 })).map(([a, bits]) => a << BigInt(bits) | a);

test("gcd agrees with Euclid's algorithm, with and without a large common factor", () => {
  fc.assert(
    fc.property(whole, whole, fc.oneof(fc.constant(1n), whole), (a, b, c) => {
      expect(gcd(a * c, b * c)).toBe(euclid(a * c, b * c));
      expect(gcd(b, a)).toBe(euclid(a, b));
    }),
    { seed: 14, numRuns: 2000 },
  );
});

test("gcd of numbers of tens of thousands of bits agrees with Euclid's algorithm", () => {
  fc.assert(
    fc.property(long, long, fc.oneof(fc.constant(1n), whole), (a, b, c) => {
      expect(gcd(a * c, b * c)).toBe(euclid(a * c, b * c));
    }),
    { seed: 14, numRuns: 30 },
  );
});
