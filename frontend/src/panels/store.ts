// The placements of the page's panels: one store for the page's life, read
// from local storage at first use and written back at every change.

import { useSyncExternalStore } from "react";
import { PANEL_IDS, type PanelId } from "../shell/frame/routes";
import { readText, STORAGE_KEYS, writeText } from "../shell/storage";
import { holdInside, type Placement, type Placements, readPlacementsText, type WindowSize } from "./placements";

export interface PlacementStore {
  getSnapshot(): Placements;
  subscribe(listener: () => void): () => void;
  set(id: PanelId, partial: Partial<Placement>): void;
  /** Flips `open`. */
  toggle(id: PanelId): void;
  /** Sets `open`. */
  show(id: PanelId): void;
  /** Holds every floating position inside a window of this size; written back when one moved. */
  holdInside(size: WindowSize): void;
  /** Drops the copy in memory: the next read takes the storage's again. */
  forget(): void;
}

export interface PlacementStorage {
  read(): string | null;
  write(text: string): void;
}

const pageStorage: PlacementStorage = {
  read: () => readText(STORAGE_KEYS.panels),
  write: (text) => void writeText(STORAGE_KEYS.panels, text),
};

export function windowSize(): WindowSize {
  return typeof window === "undefined" ? { width: 1200, height: 800 } : { width: window.innerWidth, height: window.innerHeight };
}

export function createPlacementStore(storage: PlacementStorage = pageStorage, size: () => WindowSize = windowSize): PlacementStore {
  let placements: Placements | null = null;
  const listeners = new Set<() => void>();
  const current = () => (placements ??= readPlacementsText(storage.read(), size()));
  const commit = (next: Placements) => {
    placements = next;
    storage.write(JSON.stringify(next));
    for (const listener of [...listeners]) listener();
  };
  const change = (id: PanelId, partial: Partial<Placement>) => {
    const all = current();
    commit({ ...all, [id]: { ...all[id], ...partial } });
  };
  return {
    getSnapshot: current,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set: change,
    toggle: (id) => change(id, { open: !current()[id].open }),
    show: (id) => {
      if (!current()[id].open) change(id, { open: true });
    },
    holdInside({ width, height }) {
      const all = current();
      let moved = false;
      const next = Object.fromEntries(
        PANEL_IDS.map((id) => {
          const held = holdInside(all[id], width, height);
          moved ||= held !== all[id];
          return [id, held];
        }),
      ) as Record<PanelId, Placement>;
      if (moved) commit(next);
    },
    forget() {
      placements = null;
      for (const listener of [...listeners]) listener();
    },
  };
}

/** The page's one store of placements. */
export const placementStore = createPlacementStore();

export interface UsePlacements {
  readonly placements: Placements;
  readonly set: (id: PanelId, partial: Partial<Placement>) => void;
  readonly toggle: (id: PanelId) => void;
  readonly show: (id: PanelId) => void;
}

export function usePlacements(store: PlacementStore = placementStore): UsePlacements {
  const placements = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return { placements, set: store.set, toggle: store.toggle, show: store.show };
}
