import { afterEach, describe, expect, test, vi } from "vitest";
import {
  copyFormerKeys,
  markSetupOffered,
  pageStorage,
  readJson,
  readText,
  setupOffered,
  STORAGE_KEYS,
  writeJson,
  writeText,
} from "./storage";

/** A storage in memory, in insertion order, as the webview's behaves for these tests. */
class MemoryStorage implements Storage {
  readonly items = new Map<string, string>();
  constructor(entries: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(entries)) this.items.set(k, v);
  }
  get length() {
    return this.items.size;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  clear() {
    this.items.clear();
  }
  [name: string]: unknown;
}

/** A storage that refuses every read and write, as a webview with storage switched off does. */
class RefusingStorage extends MemoryStorage {
  override getItem(): string | null {
    throw new DOMException("refused", "SecurityError");
  }
  override setItem(): void {
    throw new DOMException("refused", "QuotaExceededError");
  }
}

afterEach(() => vi.unstubAllGlobals());

describe("the copy from the former key names", () => {
  test.each<{ what: string; before: Record<string, string>; after: Record<string, string> }>([
    {
      what: "a former key is copied under the new prefix and stays",
      before: { "telbrisk.theme": "night" },
      after: { "telbrisk.theme": "night", "quorvane.theme": "night" },
    },
    {
      what: "a key that exists under the new name is never overwritten",
      before: { "tbk.panels": "{\"tex\":{}}", "kvd.panels": "{}" },
      after: { "tbk.panels": "{\"tex\":{}}", "kvd.panels": "{}" },
    },
    {
      what: "both prefixes, several keys",
      before: { "tbk.setup.offered": "1", "telbrisk.reading": "{}", "tbk.python.script": "print(1)" },
      after: {
        "tbk.setup.offered": "1",
        "telbrisk.reading": "{}",
        "tbk.python.script": "print(1)",
        "kvd.setup.offered": "1",
        "quorvane.reading": "{}",
        "kvd.python.script": "print(1)",
      },
    },
    {
      what: "keys without a former prefix are left alone",
      before: { telbrisk: "x", "tbkx.y": "z", "other.theme": "ink" },
      after: { telbrisk: "x", "tbkx.y": "z", "other.theme": "ink" },
    },
  ])("$what", ({ before, after }) => {
    const storage = new MemoryStorage(before);
    copyFormerKeys(storage);
    expect(Object.fromEntries(storage.items)).toEqual(after);
    copyFormerKeys(storage);
    expect(Object.fromEntries(storage.items)).toEqual(after);
  });

  test("a former key whose value reads as nothing is copied as the empty text", () => {
    const storage = new MemoryStorage({ "tbk.update.lastCheck": "5" });
    const getItem = storage.getItem.bind(storage);
    storage.getItem = (key: string) => (key === "tbk.update.lastCheck" ? null : getItem(key));
    copyFormerKeys(storage);
    expect(storage.items.get("kvd.update.lastCheck")).toBe("");
  });

  test("a storage that refuses ends the copy without an error", () => {
    expect(() => copyFormerKeys(new RefusingStorage({ "telbrisk.theme": "ink" }))).not.toThrow();
    expect(() => copyFormerKeys(null)).not.toThrow();
  });
});

describe("guarded reads and writes", () => {
  const normalise = (value: unknown) => {
    if (typeof value !== "object" || value === null) throw new Error("not an object");
    return value as Record<string, unknown>;
  };
  const fallback = { fallback: true };

  test.each([
    { what: "a stored object", stored: "{\"a\":1}", read: { a: 1 } },
    { what: "no item", stored: null, read: fallback },
    { what: "text that is not JSON", stored: "{broken", read: fallback },
    { what: "JSON the normaliser rejects", stored: "42", read: fallback },
  ])("$what", ({ stored, read }) => {
    const storage = new MemoryStorage(stored === null ? {} : { [STORAGE_KEYS.panels]: stored });
    vi.stubGlobal("localStorage", storage);
    expect(readJson(STORAGE_KEYS.panels, normalise, fallback)).toEqual(read);
  });

  test("a refusing storage gives defaults and refuses writes quietly", () => {
    vi.stubGlobal("localStorage", new RefusingStorage());
    expect(readText(STORAGE_KEYS.theme)).toBeNull();
    expect(readJson(STORAGE_KEYS.reading, normalise, fallback)).toBe(fallback);
    expect(writeText(STORAGE_KEYS.theme, "ink")).toBe(false);
    expect(writeJson(STORAGE_KEYS.panels, {})).toBe(false);
  });

  test("a webview that throws when the storage is asked for gives no storage", () => {
    Object.defineProperty(globalThis, "localStorage", {
      configurable: true,
      get() {
        throw new DOMException("no storage here", "SecurityError");
      },
    });
    try {
      expect(pageStorage()).toBeNull();
      expect(readText(STORAGE_KEYS.theme)).toBeNull();
      expect(writeText(STORAGE_KEYS.theme, "ink")).toBe(false);
    } finally {
      delete (globalThis as { localStorage?: unknown }).localStorage;
    }
  });

  test("a value that cannot be written as JSON is not written", () => {
    const storage = new MemoryStorage();
    vi.stubGlobal("localStorage", storage);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(writeJson(STORAGE_KEYS.panels, cyclic)).toBe(false);
    expect(storage.items.size).toBe(0);
  });
});

describe("the set-up offer flag", () => {
  test.each([
    { stored: "1", offered: true },
    { stored: "yes", offered: false },
    { stored: "", offered: false },
    { stored: null, offered: false },
  ])("stored $stored reads as offered: $offered", ({ stored, offered }) => {
    vi.stubGlobal("localStorage", new MemoryStorage(stored === null ? {} : { [STORAGE_KEYS.setupOffered]: stored }));
    expect(setupOffered()).toBe(offered);
  });

  test("counts as offered when the storage cannot be read, so the offer never comes back at every start", () => {
    vi.stubGlobal("localStorage", new RefusingStorage());
    expect(setupOffered()).toBe(true);
  });

  test("marking writes exactly 1", () => {
    const storage = new MemoryStorage();
    vi.stubGlobal("localStorage", storage);
    markSetupOffered();
    expect(storage.items.get(STORAGE_KEYS.setupOffered)).toBe("1");
    expect(setupOffered()).toBe(true);
  });
});
