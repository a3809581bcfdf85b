import { describe, expect, it } from "vitest";
import { floatEncoding } from "./blocks-float";
import table from "./fixtures/blocks/float-table.json";

describe("floating-point encodings", () => {
  it("store every number of the table as MPFR does, in four formats under four roundings, subnormals included", () => {
    for (const row of table) {
      const e = floatEncoding(row.text, Number(row.text), row.format, row.rounding);
      expect({ text: row.text, format: row.format, rounding: row.rounding, exact: e.exact, kind: e.kind }).toEqual({
        text: row.text, format: row.format, rounding: row.rounding, exact: row.exact, kind: row.kind,
      });
      if (e.kind !== "infinity") expect(e.stored).toBe(Number(row.exact));
    }
  });

  it("reads 0.1 in single precision bit by bit", () => {
    const e = floatEncoding("0.1", 0.1, "single", "nearest");
    expect(e).toMatchObject({
      sign: 0,
      exponentBits: "01111011",
      fractionBits: "10011001100110011001101",
      biasedExponent: 123,
      kind: "normal",
      exact: "0.100000001490116119384765625",
      lastPlace: -27,
      significand: "1.10011001100110011001101",
    });
    expect(e.relativeError).toBeCloseTo(-1.4901161193847656e-8, 20);
    expect(e.ulpError).toBeCloseTo(-0.2, 6);
    expect(e.neighbours.above).toEqual([1, 2, 3, 4].map((k) => k * 2 ** -27));
    expect(e.neighbours.below).toEqual([1, 2, 3, 4].map((k) => -k * 2 ** -27));
  });

  it("overflows to infinity, or to the largest finite number when rounding towards zero", () => {
    expect(floatEncoding("1e39", 1e39, "single", "nearest").kind).toBe("infinity");
    expect(floatEncoding("1e39", 1e39, "single", "zero").exact).toBe("340282346638528859811704183484516925440");
    expect(floatEncoding("-1e39", -1e39, "single", "up").stored).toBe(-3.4028234663852886e38);
    expect(floatEncoding("-1e39", -1e39, "single", "down").stored).toBe(-Infinity);
  });

  it("uses the number's own binary value without text, and steps across a binade to its neighbours", () => {
    const e = floatEncoding(undefined, 0.1, "double", "nearest");
    expect(e.exact).toBe("0.1000000000000000055511151231257827021181583404541015625");
    expect(e.relativeError).toBe(0);
    const one = floatEncoding(undefined, 1, "double", "nearest");
    expect(one.neighbours.above).toEqual([1, 2, 3, 4].map((k) => k * 2 ** -52));
    expect(one.neighbours.below).toEqual([1, 2, 3, 4].map((k) => -k * 2 ** -53));
    const minusOne = floatEncoding("-1", -1, "half", "nearest");
    expect(minusOne.neighbours.below).toEqual([1, 2, 3, 4].map((k) => -k * 2 ** -10));
    expect(minusOne.neighbours.above).toEqual([1, 2, 3, 4].map((k) => k * 2 ** -11));
    expect(floatEncoding(undefined, NaN, "half", "nearest")).toMatchObject({ kind: "nan", exponentBits: "11111", fractionBits: "1000000000" });
    expect(floatEncoding(undefined, -Infinity, "bfloat16", "zero")).toMatchObject({ kind: "infinity", sign: 1, stored: -Infinity });
    expect(floatEncoding("-0", -0, "double", "nearest")).toMatchObject({ kind: "zero", sign: 1, exact: "-0" });
  });

  it("breaks a tie to the even neighbour, half a unit either way", () => {
    const up = floatEncoding("1.00146484375", 0, "half", "nearest"); // 1 + 3·2^-11: to 1 + 2^-9
    expect(up.fractionBits).toBe("0000000010");
    expect(up.ulpError).toBe(-0.5);
    const down = floatEncoding("1.00048828125", 0, "half", "nearest"); // 1 + 2^-11: to 1
    expect(down.fractionBits).toBe("0000000000");
    expect(down.ulpError).toBe(0.5);
  });

  it("writes at most 1,200 digits and reads any length of text quickly", () => {
    const long = "0." + "3".repeat(5000);
    const e = floatEncoding(long, 1 / 3, "double", "nearest");
    expect(e.stored).toBe(1 / 3);
    expect(floatEncoding("1e-99999999", 0, "double", "up").kind).toBe("subnormal");
    expect(floatEncoding("1e99999999", 0, "double", "nearest").kind).toBe("infinity");
    const tiny = floatEncoding("4.9e-324", 5e-324, "double", "nearest");
    expect(tiny.exact.replace(/^0\.0+/, "").length).toBe(751);
  });

  it.each<[string, string, string]>([
    ["quad", "nearest", 'no format "quad"'],
    ["single", "even", 'no rounding "even"'],
  ])("refuses %s with %s", (format, rounding, message) => {
    expect(() => floatEncoding("1", 1, format, rounding)).toThrow(message);
  });
});
