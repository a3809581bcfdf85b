// The page's settings and small working states in the webview's local
// storage. Every read and write goes through here and is guarded: a storage
// that refuses, or a value that does not parse, gives the key's default, and
// a refused write leaves the page going on with the value it has in memory.

/** The nine keys: "quorvane." for the reader's settings, "kvd." for working states of single parts. */
export const STORAGE_KEYS = {
  theme: "quorvane.theme",
  reading: "quorvane.reading",
  llm: "quorvane.llm",
  panels: "kvd.panels",
  setupOffered: "kvd.setup.offered",
  updateLastCheck: "kvd.update.lastCheck",
  pythonScript: "kvd.python.script",
  figureVarieties: "kvd.figure.varieties",
  figureWork: "kvd.figure.work",
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

/** The program's former key prefixes and the prefixes that replaced them, in the order they are tried. */
export const FORMER_PREFIXES: readonly (readonly [former: string, current: string])[] = [
  ["telbrisk.", "quorvane."],
  ["tbk.", "kvd."],
];

/** The page's local storage, or nothing where the webview has none or refuses to hand it over. */
export function pageStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/**
 * Copies the keys left under the former prefixes to the current ones. Never
 * overwrites a key that exists under the new name and never removes a former
 * key, so running it at every start changes nothing after the first.
 */
export function copyFormerKeys(storage: Storage | null = pageStorage()): void {
  if (!storage) return;
  try {
    // The list is taken before any write, so keys written here are not visited.
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null) keys.push(key);
    }
    for (const key of keys) {
      const prefix = FORMER_PREFIXES.find(([former]) => key.startsWith(former));
      if (!prefix) continue;
      const renamed = prefix[1] + key.slice(prefix[0].length);
      if (storage.getItem(renamed) === null) storage.setItem(renamed, storage.getItem(key) ?? "");
    }
  } catch {
    // A storage that refuses midway leaves the rest uncopied; the page starts with defaults.
  }
}

/** The text under a key; nothing when it is absent or the storage refuses. */
export function readText(key: StorageKey): string | null {
  try {
    return pageStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a text; answers whether the storage took it. */
export function writeText(key: StorageKey, text: string): boolean {
  try {
    const storage = pageStorage();
    if (!storage) return false;
    storage.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

/** Removes a key; answers whether the storage let it go. */
export function removeKey(key: StorageKey): boolean {
  try {
    const storage = pageStorage();
    if (!storage) return false;
    storage.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/**
 * The JSON value under a key, passed through the key's normaliser; the
 * fallback when the key is absent, unreadable, not JSON, or the normaliser
 * throws.
 */
export function readJson<T>(key: StorageKey, normalise: (value: unknown) => T, fallback: T): T {
  const text = readText(key);
  if (text === null) return fallback;
  try {
    return normalise(JSON.parse(text));
  } catch {
    return fallback;
  }
}

/** Writes a value as JSON; answers whether the storage took it. */
export function writeJson(key: StorageKey, value: unknown): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return writeText(key, text);
}

/**
 * Whether the first-start offer of the set-up dialog was made. A storage that
 * cannot be read counts as offered, so a refusing storage never brings the
 * offer back at every start.
 */
export function setupOffered(): boolean {
  try {
    const storage = pageStorage();
    if (!storage) return true;
    return storage.getItem(STORAGE_KEYS.setupOffered) === "1";
  } catch {
    return true;
  }
}

/** Records that the first-start offer was made. */
export function markSetupOffered(): void {
  writeText(STORAGE_KEYS.setupOffered, "1");
}
