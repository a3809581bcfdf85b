/**
 * The learning and picture producers given anything at all: only their own
 * messages, and the memo answers a failed call with the same message again.
 */
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { produceDataset, type DatasetArg } from "./datasets";
import { FigureError } from "./errors";
import { LEARNING_PRODUCERS } from "./learning";
import { PICTURE_PRODUCERS } from "./pictures";

const EXTREMES = [0, -1, 1, 2, 8, 0.5, 2.5, -0.0, 1e308, -1e308, Infinity, -Infinity, NaN, 120001, 1e-300, 33];
const TEXTS = ["", "z", "z^3 - 1", "(z", "x^2 + y", "r x (1 - x)", "0.9 0.1; 0.5 0.5", "1", "moons", "plusplus", "relu", "q", ")("];
const NAMED = ["epochs", "samples", "lr", "seed", "noise", "activation", "method", "steps", "n", "data", "metric", "init", "bands", "maxit", "frames", "warm", "keep", "start", "mark", "note", "R", "gap", "spread", "beta"];

const value: fc.Arbitrary<DatasetArg> = fc.oneof(fc.constantFrom(...EXTREMES), fc.constantFrom(...TEXTS), fc.double(), fc.integer({ min: -50, max: 50 }));

describe("learning and picture producers on any input", () => {
  it("answer a dataset or one of their own messages, in bounded time", () => {
    const names = Object.keys({ ...LEARNING_PRODUCERS, ...PICTURE_PRODUCERS });
    const producers = { ...LEARNING_PRODUCERS, ...PICTURE_PRODUCERS };
    fc.assert(
      fc.property(
        fc.constantFrom(...names),
        fc.array(value, { maxLength: 9 }),
        fc.dictionary(fc.constantFrom(...NAMED), value, { maxKeys: 4 }),
        (name, args, named) => {
          // Keep the work of a single call small: the bounds themselves are tested beside each producer.
          const small = { ...named, epochs: 3, samples: 10, steps: 3, maxit: 20, warm: 10, keep: 10, frames: 2, n: 20 };
          const sized = args.map((a, i) => (typeof a === "number" && i >= 4 && Math.abs(a) > 40 ? 40 : a));
          try {
            const d = producers[name].run(sized, small);
            expect(["trace", "grid", "points", "training", "series"]).toContain(d.type);
          } catch (err) {
            expect(err).toBeInstanceOf(FigureError);
            expect((err as Error).message).not.toMatch(/undefined|NaN|\[object/);
          }
        },
      ),
      { numRuns: 1500, seed: 23 },
    );
  });

  it.each<[string, DatasetArg[], Record<string, DatasetArg>, string]>([
    ["kmeans", [4], { n: 2 }, "kmeans needs at least k points: 2 points cannot make 4 clusters"],
    ["mlp", [2, 40, 1], {}, "each layer has 1 to 32 units"],
    ["newton", ["exp(z)", -1, 1, 2, 3, 20, 20], {}, "Newton's method finds no root of exp(z) in this box"],
    ["phaseplot", ["sin", -1, 1, -1, 1, 20, 20], {}, 'sin needs brackets, as in sin(z) in the complex expression "sin"'],
  ])("%s: the memo answers the failed call with the same message again", (kind, args, named, message) => {
    const first = (() => {
      try {
        produceDataset(kind, args, named);
      } catch (err) {
        return err;
      }
    })();
    expect(first).toBeInstanceOf(FigureError);
    expect((first as Error).message).toBe(message);
    expect(() => produceDataset(kind, args, named)).toThrow(first as Error);
  });
});
