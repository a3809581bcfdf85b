// Slider values shared by the figures of one group on the page.

export interface SliderGroup {
  readonly values: Readonly<Record<string, number>>;
  subscribe(listener: () => void): () => void;
  /** Changes the store when some given value differs, then tells every listener. */
  set(partial: Readonly<Record<string, number>>): void;
  /**
   * A figure joins: its start values that the store does not hold yet are
   * added without telling anyone. The store is dropped from the page once
   * its last figure has left.
   */
  join(start: Readonly<Record<string, number>>): () => void;
}

const groups = new Map<string, SliderGroup>();

function makeGroup(name: string): SliderGroup {
  let values: Readonly<Record<string, number>> = {};
  const listeners = new Set<() => void>();
  let members = 0;
  const group: SliderGroup = {
    get values() {
      return values;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    set(partial) {
      const changed = Object.entries(partial).filter(([k, v]) => !Object.is(values[k], v));
      if (changed.length === 0) return;
      values = { ...values, ...Object.fromEntries(changed) };
      for (const listener of [...listeners]) listener();
    },
    join(start) {
      members++;
      const missing = Object.entries(start).filter(([k]) => !(k in values));
      if (missing.length > 0) values = { ...values, ...Object.fromEntries(missing) };
      let left = false;
      return () => {
        if (left) return;
        left = true;
        members--;
        if (members === 0 && groups.get(name) === group) groups.delete(name);
      };
    },
  };
  return group;
}

/** The store of a group of figures, made on first use. */
export function sliderGroup(name: string): SliderGroup {
  let group = groups.get(name);
  if (!group) {
    group = makeGroup(name);
    groups.set(name, group);
  }
  return group;
}

/** The names of the groups the page holds now (for tests and the figure editor). */
export function sliderGroupNames(): string[] {
  return [...groups.keys()];
}
