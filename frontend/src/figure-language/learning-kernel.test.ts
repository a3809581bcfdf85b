import { describe, expect, it } from "vitest";
import { seededRandom } from "./blocks-random";
import { affineKernel } from "./learning-kernel";

describe("the WebAssembly sum of a network's training", () => {
  it("computes b + w·a row by row, as plain sums do, for every size it takes", () => {
    const kernel = affineKernel(1 << 20);
    expect(kernel).toBeDefined();
    const f = new Float64Array(kernel!.memory.buffer);
    const draw = seededRandom(11);
    for (const [n, nj, nk] of [[4, 2, 2], [8, 6, 4], [200, 32, 32], [12, 2, 32], [32, 200, 32]]) {
      expect(kernel!.fits(n, nj, nk)).toBe(true);
      const w = 0;
      const b = w + nk * nj;
      const a = b + nk;
      const out = a + n * nj;
      for (let i = 0; i < out; i++) f[i] = draw() - 0.5;
      kernel!.run(8 * w, 8 * b, 8 * a, 8 * out, n, nj, nk);
      for (let s = 0; s < n; s++) {
        for (let k = 0; k < nk; k++) {
          let z = f[b + k];
          for (let j = 0; j < nj; j++) z += f[w + k * nj + j] * f[a + s * nj + j];
          expect(f[out + s * nk + k]).toBeCloseTo(z, 12);
        }
      }
    }
    expect([kernel!.fits(6, 2, 2), kernel!.fits(4, 3, 2), kernel!.fits(4, 2, 1)]).toEqual([false, false, false]);
  });
});
