// Tool calls arrive independently and may overlap. Those that read a draft,
// change it and write it back take turns per draft, so that two appends (or
// an edit and a citation) at once both land instead of one writing over the
// other.

const turns = new Map<string, Promise<void>>();

/** Runs `work` after every earlier piece of work on the same key has ended, however that ended. */
export function inTurn<T>(key: string, work: () => Promise<T>): Promise<T> {
  const before = turns.get(key) ?? Promise.resolve();
  const run = before.then(work);
  const ended = run.then(
    () => undefined,
    () => undefined,
  );
  turns.set(key, ended);
  void ended.then(() => {
    if (turns.get(key) === ended) turns.delete(key);
  });
  return run;
}
