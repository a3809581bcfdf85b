// What the opening benchmarks share: the in-page timing of one opening and
// the order in which openings and their references alternate.
//
// Presses alternate between a case and its reference. Each press waits a
// painted frame and then a set part of the next one, the same eight offsets
// across a frame for the case and its reference: a press lands anywhere in a
// frame, and otherwise each side's close-and-reopen rhythm would land it in
// the same place run after run, a whole frame apart between the two. Five
// warm-up rounds are left out.

export const WARM_UP = 5;
const PHASES = 8;
const FRAME_MS = 1000 / 60;

/**
 * In the page: after a painted frame and `phase` ms more, presses `open` (a
 * selector) or moves to `hash`, waits for `settled` to appear, then for the
 * next painted frame; answers the milliseconds from the press.
 */
export async function timeOpening({ open, hash, settled, phase }) {
  await new Promise((ready) => requestAnimationFrame(() => setTimeout(ready, phase)));
  return new Promise((done) => {
    const start = performance.now();
    const painted = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
    const observer = new MutationObserver(() => {
      if (!document.querySelector(settled)) return;
      observer.disconnect();
      painted();
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });
    if (hash !== undefined) location.hash = hash;
    else document.querySelector(open).click();
  });
}

/**
 * Runs the rounds: the first opening of each side (nothing asked yet), the
 * warm-up, then `runs` alternating openings. `time(side, phase)` opens one
 * side and answers its milliseconds; `close(side)` closes it again.
 */
export async function alternate(runs, sides, time, close) {
  const times = sides.map(() => []);
  const first = [];
  for (let i = -1 - WARM_UP; i < runs; i++) {
    const phase = ((i + PHASES * WARM_UP) % PHASES) * (FRAME_MS / PHASES);
    for (const [index, side] of sides.entries()) {
      const ms = await time(side, phase);
      if (i === -1 - WARM_UP) first.push(ms);
      else if (i >= 0) times[index].push(ms);
      await close(side);
    }
  }
  return { times, first };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Prints a case's medians beside its placeholder's, and its first openings in a fresh `where`. */
export function report(name, runs, { times, first }, where) {
  const [a, b] = times.map(median);
  console.log(`${name}: median of ${runs} ${a.toFixed(1)} ms, placeholder ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)} (goal ≤ 1.5)`);
  console.log(`  first opening in a fresh ${where}: ${first[0].toFixed(1)} ms, placeholder ${first[1].toFixed(1)} ms`);
}
