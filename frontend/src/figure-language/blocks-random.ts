/**
 * Seeded random numbers for figures: every producer and scenario that
 * scatters points or draws noise starts from a seed, so a figure shows the
 * same picture every time it is drawn.
 */

/** Uniform draws in [0, 1), and normal ones by Box–Muller. */
export interface SeededRandom {
  /** The next uniform draw in [0, 1). */
  (): number;
  /** A standard normal draw, made from the next two uniform draws. */
  gaussian(): number;
}

// The state walks by an odd constant modulo 2^32 and each draw is a mix of
// it (Mulberry32): 32-bit multiplications through Math.imul, shifts unsigned.
function fromState(start: number): SeededRandom {
  let t = start >>> 0;
  const next = (): number => {
    t = (t + 1831565813) >>> 0;
    let z = t;
    z = Math.imul(z ^ (z >>> 15), z | 1);
    z ^= z + Math.imul(z ^ (z >>> 7), z | 61);
    return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
  };
  const draw = next as SeededRandom;
  draw.gaussian = () => {
    // The first draw is kept above 1e-12 so that its logarithm stays finite.
    const u = Math.max(1e-12, next());
    const v = next();
    return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v);
  };
  return draw;
}

/** Draws starting from the state seed (as an unsigned 32-bit number). */
export function seededRandom(seed: number): SeededRandom {
  return fromState(seed >>> 0);
}

/**
 * Draws starting from floor(seed)·2654435761 modulo 2^32 (2654435769 when
 * that is 0): neighbouring small seeds give states far apart.
 */
export function seededRandomSpread(seed: number): SeededRandom {
  const t = Math.imul(Math.floor(seed) >>> 0, 2654435761) >>> 0;
  return fromState(t === 0 ? 2654435769 : t);
}
