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

/**
 * The number of cycles, fixed points counted, and the distinct cycle
 * lengths, in one walk over typed arrays: large permutations have as many
 * cycles as half their elements, too many to gather as lists.
 */
function cycleCounts(p: Perm): { count: number; lengths: Set<number> } {
  const seen = new Uint8Array(p.length);
  const lengths = new Set<number>();
  let count = 0;
  for (let start = 0; start < p.length; start++) {
    if (seen[start]) continue;
    let length = 0;
    for (let x = start; !seen[x]; x = p[x]) {
      seen[x] = 1;
      length++;
    }
    count++;
    lengths.add(length);
  }
  return { count, lengths };
}

/** +1 for an even permutation, −1 for an odd one: n less the number of cycles is the number of transpositions. */
export function sign(p: Perm): bigint {
  return (p.length - cycleCounts(p).count) % 2 === 0 ? 1n : -1n;
}

/** The least common multiple of the cycle lengths, each distinct length taken once. */
export function order(p: Perm): bigint {
  let acc = 1n;
  for (const length of cycleCounts(p).lengths) acc = lcm(acc, BigInt(length));
  return acc;
}

/**
 * p^k for k ≥ 0, by turning each cycle k mod its length places: one walk of
 * n steps, where repeated squaring composes whole permutations log k times.
 */
export function power(p: Perm, k: bigint): Perm {
  const out = new Array<number>(p.length);
  const seen = new Uint8Array(p.length);
  const cycle: number[] = [];
  for (let start = 0; start < p.length; start++) {
    if (seen[start]) continue;
    cycle.length = 0;
    for (let x = start; !seen[x]; x = p[x]) {
      seen[x] = 1;
      cycle.push(x);
    }
    const shift = Number(k % BigInt(cycle.length));
    for (let i = 0; i < cycle.length; i++) out[cycle[i]] = cycle[(i + shift) % cycle.length];
  }
  return out;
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
