import { describe, expect, it } from "vitest";
import { lyapunovExponents } from "./blocks-maps";

describe("Lyapunov exponents", () => {
  it("of the logistic map: ln|2 − r| at its stable fixed point, ln 2 at r = 4, and r evenly spread", () => {
    const values = lyapunovExponents("r x (1 - x)", 2.2, 2.8, 4);
    values.forEach(([r], i) => expect(r).toBeCloseTo(2.2 + 0.2 * i, 12));
    for (const [r, exponent] of values) expect(exponent).toBeCloseTo(Math.log(Math.abs(2 - r)), 4);
    const [[, chaos]] = lyapunovExponents("r x (1 - x)", 4, 4, 1, { start: 0.3, keep: 20000, warm: 100 });
    expect(chaos).toBeCloseTo(Math.log(2), 1);
  });

  it("leaves out values of r whose orbit escapes", () => {
    // From 0.5 the orbit at r = 4 goes to 1 and then stays at 0; above 4 it leaves [0, 1] and escapes.
    expect(lyapunovExponents("r x (1 - x)", 3.5, 5, 4).map(([r]) => r)).toEqual([3.5, 4]);
  });

  it("bounds its work and its names", () => {
    expect(() => lyapunovExponents("r x", 0, 1, 100000, { keep: 600 })).toThrow(/take at most 10000000 steps in all/);
    expect(() => lyapunovExponents("r y", 0, 1, 3)).toThrow('"y" is not known in "r y": it may use only x and r');
  });
});
