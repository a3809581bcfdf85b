import { describe, expect, it } from "vitest";
import { ellipticAdd, ellipticPoints } from "./blocks-elliptic";
import table from "./fixtures/blocks/elliptic-table.json";

describe("elliptic curves over ℤ/p", () => {
  it.each(table.map((row) => [`y² = x³ + ${row.a}x + ${row.b} mod ${row.p}`, row] as const))(
    "%s: as many points as PARI counts, and the sums it makes",
    (_, row) => {
      const points = ellipticPoints(row.a, row.b, row.p);
      expect(points.length + 1).toBe(row.count);
      for (const [x, y] of points) expect((((y * y - x * x * x - row.a * x - row.b) % row.p) + row.p) % row.p).toBe(0);
      for (const [P, Q, sum] of row.sums as unknown as number[][][]) {
        const r = ellipticAdd(P as [number, number], Q as [number, number], row.a, row.p);
        expect(r.sum).toEqual(sum.length === 0 ? null : sum);
        if (r.sum !== null) {
          // The slope is the line's: through P and Q, or tangent at P.
          const [x1, y1] = P;
          const [x2, y2] = Q;
          const m = (v: number) => ((v % row.p) + row.p) % row.p;
          if (x1 !== x2) expect(m(r.slope! * (x2 - x1) - (y2 - y1))).toBe(0);
          else expect(m(r.slope! * 2 * y1 - (3 * x1 * x1 + row.a))).toBe(0);
        }
      }
    },
  );

  it("treats the point at infinity as the identity", () => {
    expect(ellipticAdd(null, [3, 6], 2, 97)).toEqual({ sum: [3, 6], slope: null });
    expect(ellipticAdd([3, 6], null, 2, 97)).toEqual({ sum: [3, 6], slope: null });
    expect(ellipticAdd(null, null, 2, 97).sum).toBeNull();
  });

  it.each([[1], [91], [100], [1e308], [2.5], [NaN]])("refuses the modulus %s", (p) => {
    expect(() => ellipticPoints(1, 1, p)).toThrow("the modulus p should be a prime from 2 to 100003");
  });
});
