import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { PANEL_IDS } from "../shell/frame/routes";
import { defaultPlacement, defaultPlacements, readPlacements, readPlacementsText } from "./placements";
import { createPlacementStore } from "./store";

describe("readPlacements", () => {
  test("defaults: closed, docked, own width, offsets stepping by 32", () => {
    expect(defaultPlacement("tex")).toEqual({ open: false, docked: true, width: 380, x: 280, y: 60, w: 380, h: 560 });
    expect(defaultPlacement("assistant")).toEqual({ open: false, docked: true, width: 400, x: 408, y: 188, w: 400, h: 560 });
  });

  test.each([
    { what: "a width of 100 is raised to 260", entry: { width: 100 }, expect: { width: 260 } },
    { what: "open as text is closed", entry: { open: "true" }, expect: { open: false } },
    { what: "open exactly true", entry: { open: true }, expect: { open: true } },
    { what: "docked unless exactly false", entry: { docked: 0 }, expect: { docked: true } },
    { what: "floating when false", entry: { docked: false }, expect: { docked: false } },
    { what: "numbers as text take the defaults", entry: { width: "500", x: "1" }, expect: { width: 380, x: 280 } },
    { what: "negative positions are raised to 0", entry: { x: -50, y: -1 }, expect: { x: 0, y: 0 } },
    { what: "small floating sizes are raised", entry: { w: 10, h: 10 }, expect: { w: 260, h: 200 } },
    { what: "null numbers take the defaults", entry: { h: null }, expect: { h: 560 } },
  ])("$what", ({ entry, expect: fields }) => {
    expect(readPlacements({ tex: entry }).tex).toEqual({ ...defaultPlacement("tex"), ...fields });
  });

  test.each([
    ["not JSON", "{open"],
    ["an array", '[{"open":true}]'],
    ["a number", "42"],
    ["null", "null"],
    ["unknown ids only", '{"editor":{"open":true},"__proto__":{"open":true}}'],
    ["a megabyte", JSON.stringify({ tex: { also: "x".repeat(1 << 20) } })],
  ])("%s gives the defaults", (_, text) => {
    expect(readPlacementsText(text)).toEqual(defaultPlacements());
  });

  test("a floating position stored on a larger screen is held inside the window", () => {
    const read = readPlacements({ data: { docked: false, x: 3000, y: 2000 } }, { width: 1000, height: 700 });
    expect(read.data).toMatchObject({ x: 920, y: 660 });
  });

  test("any stored text reads without a throw, and reading what was read changes nothing", () => {
    const numbers = fc.oneof(fc.double(), fc.integer(), fc.constant(1e308), fc.string(), fc.constant(null));
    const entry = fc.record({ open: fc.anything(), docked: fc.anything(), width: numbers, x: numbers, y: numbers, w: numbers, h: numbers }, { requiredKeys: [] });
    const stored = fc.oneof(fc.dictionary(fc.constantFrom(...PANEL_IDS, "other"), entry), fc.anything());
    fc.assert(
      fc.property(stored, fc.integer({ min: 200, max: 4000 }), fc.integer({ min: 200, max: 3000 }), (value, width, height) => {
        const once = readPlacementsText(JSON.stringify(value) ?? "x", { width, height });
        const twice = readPlacementsText(JSON.stringify(once), { width, height });
        expect(twice).toEqual(once);
        for (const id of PANEL_IDS) {
          const p = once[id];
          expect(p.width).toBeGreaterThanOrEqual(260);
          expect(p.x).toBeLessThanOrEqual(Math.max(0, width - 80));
          expect(p.y).toBeLessThanOrEqual(Math.max(0, height - 40));
        }
      }),
      { numRuns: 300 },
    );
  });
});

describe("the placement store", () => {
  function make(text: string | null = null, size = { width: 1200, height: 800 }) {
    const written: string[] = [];
    const store = createPlacementStore({ read: () => text, write: (t) => written.push(t) }, () => size);
    return { store, written, last: () => JSON.parse(written.at(-1)!) };
  }

  test("every change is written at once", () => {
    const { store, written, last } = make();
    store.toggle("tex");
    expect(last().tex.open).toBe(true);
    store.set("tex", { docked: false, x: 20 });
    expect(last().tex).toMatchObject({ open: true, docked: false, x: 20 });
    store.toggle("tex");
    expect(last().tex.open).toBe(false);
    store.show("python");
    store.show("python");
    expect(written).toHaveLength(4);
    expect(store.getSnapshot().python.open).toBe(true);
  });

  test("a smaller window holds floating positions inside it and writes them back", () => {
    const { store, written, last } = make(JSON.stringify({ plugins: { open: true, docked: false, x: 900, y: 500 } }));
    store.holdInside({ width: 1200, height: 800 });
    expect(written).toHaveLength(0);
    store.holdInside({ width: 700, height: 400 });
    expect(last().plugins).toMatchObject({ x: 620, y: 360 });
  });
});
