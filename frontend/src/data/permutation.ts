// Permutations of 0 … n−1 as the list of images. Products compose right to
// left, as Lean's do: (p * q)(x) = p(q(x)).

import { lcm } from "./numberTheory";
import { DataError } from "./types";

export type Perm = readonly number[];

export function identity(n: number): Perm {
  return Array.from({ length: n }, (_, i) => i);
}

export function compose(p: Perm, q: Perm): Perm {
  if (p.length !== q.length) throw new DataError("permutations of different sizes do not compose");
  return q.map((x) => p[x]);
}

export function inverse(p: Perm): Perm {
  const out = new Array<number>(p.length);
  p.forEach((image, i) => {
    out[image] = i;
  });
  return out;
}

export function isIdentity(p: Perm): boolean {
  return p.every((image, i) => image === i);
}

/** The cycles of length at least two, each from its smallest element. */
export function cycles(p: Perm): number[][] {
  const seen = new Array<boolean>(p.length).fill(false);
  const out: number[][] = [];
  for (let start = 0; start < p.length; start++) {
    if (seen[start]) continue;
    const cycle: number[] = [];
    for (let x = start; !seen[x]; x = p[x]) {
      seen[x] = true;
      cycle.push(x);
    }
    if (cycle.length > 1) out.push(cycle);
  }
  return out;
}

/** +1 for an even permutation, −1 for an odd one. */
export function sign(p: Perm): bigint {
  const transpositions = cycles(p).reduce((sum, c) => sum + c.length - 1, 0);
  return transpositions % 2 === 0 ? 1n : -1n;
}

/** The least common multiple of the cycle lengths. */
export function order(p: Perm): bigint {
  return cycles(p).reduce((acc, c) => lcm(acc, BigInt(c.length)), 1n);
}

/** Whether the list holds each of 0 … n−1 once. */
export function isPermutation(images: readonly number[]): boolean {
  const seen = new Array<boolean>(images.length).fill(false);
  for (const x of images) {
    if (!Number.isInteger(x) || x < 0 || x >= images.length || seen[x]) return false;
    seen[x] = true;
  }
  return true;
}
