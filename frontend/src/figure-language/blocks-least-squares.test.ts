import { describe, expect, it } from "vitest";
import { fitPolynomial, legendre, legendreCoefficients } from "./blocks-least-squares";
import table from "./fixtures/blocks/legendre-table.json";

describe("Legendre polynomials", () => {
  it("have sympy's coefficients, and the recurrence's values agree with them", () => {
    const ours = legendreCoefficients(12);
    table.polynomials.forEach((coefficients, n) => {
      coefficients.forEach((c, j) => expect(ours[n][j]).toBeCloseTo(c, 10));
      for (const x of [-1, -0.3, 0.45, 1]) {
        expect(legendre(n, x)).toBeCloseTo(coefficients.reduce((s, c, j) => s + c * x ** j, 0), 10);
      }
    });
    expect(legendre(12, 1)).toBeCloseTo(1, 12);
  });
});

describe("ridge fits by Householder QR", () => {
  it.each(table.fits.map((fit) => [fit.degree, fit.points.length, fit.lambda, fit] as const))(
    "degree %s through %s points with λ = %s solves the exact normal equations",
    (degree, _, lambda, fit) => {
      const ours = fitPolynomial(fit.points as [number, number][], degree, lambda);
      expect(ours).toHaveLength(degree + 1);
      ours.forEach((c, j) => expect(c).toBeCloseTo(fit.coefficients[j], 7));
    },
  );

  it("recovers a cubic through its own points, and keeps λ at least 1e-10", () => {
    const cubic = (x: number) => 1 - 2 * x + 0.5 * x ** 3;
    const points = Array.from({ length: 9 }, (_, i) => [-1 + i / 4, cubic(-1 + i / 4)] as [number, number]);
    fitPolynomial(points, 3, 0).forEach((c, j) => expect(c).toBeCloseTo([1, -2, 0, 0.5][j], 8));
    expect(fitPolynomial(points, 3, NaN)).toEqual(fitPolynomial(points, 3, 1e-10));
  });

  it.each([[-1], [31], [2.5], [NaN]])("refuses the degree %s", (degree) => {
    expect(() => fitPolynomial([[0, 1]], degree, 0.1)).toThrow("the degree should be a whole number from 0 to 30");
  });
});
