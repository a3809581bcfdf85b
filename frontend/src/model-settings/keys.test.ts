// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { KEY_ACCOUNTS_KEY, keyAccountsToForget, keyKnown, onKeys, recordedKeyAccounts, saveKey } from "./keys";

let core: FakeCore;
beforeEach(() => {
  localStorage.clear();
  core = installFakeCore();
});
afterEach(() => core.uninstall());

describe("keys", () => {
  test("a saved key is known, a forgotten one is not, and every listener hears both", async () => {
    let heard = 0;
    const stop = onKeys(() => heard++);
    expect(await saveKey("host:models.example.org", "sk-typed")).toBeUndefined();
    expect(await keyKnown("host:models.example.org")).toBe(true);
    expect(await saveKey("host:models.example.org", "")).toBeUndefined();
    expect(await keyKnown("host:models.example.org")).toBe(false);
    stop();
    await saveKey("openai", "sk-other");
    expect(heard).toBe(2);
  });

  test("a refusal answers its text, and listeners hear it too", async () => {
    let heard = 0;
    const stop = onKeys(() => heard++);
    core.fail("secret_set", "The keyring is locked.");
    expect(await saveKey("openai", "sk-typed")).toBe("The keyring is locked.");
    stop();
    expect(heard).toBe(1);
    expect(recordedKeyAccounts()).toEqual([]);
  });

  test("a failing or absent core knows no key", async () => {
    core.fail("secret_known", "No such key: x");
    expect(await keyKnown("x")).toBe(false);
    core.uninstall();
    expect(await keyKnown("openai")).toBe(false);
    expect(await saveKey("openai", "sk")).toBe("The program's core is not here: this page is open outside Quorvane.");
  });

  test("the accounts keys were stored under are remembered by name only, for uninstalling", async () => {
    await saveKey("host:a.example.org", "sk-secret-1");
    await saveKey("host:b.example.org", "sk-secret-2");
    await saveKey("host:a.example.org", "sk-secret-3");
    await saveKey("host:b.example.org", "");
    expect(JSON.parse(localStorage.getItem(KEY_ACCOUNTS_KEY)!)).toEqual(["host:a.example.org"]);
    for (let i = 0; i < localStorage.length; i++) expect(localStorage.getItem(localStorage.key(i)!)).not.toContain("sk-secret");
    expect(keyAccountsToForget({ provider: "openai", endpoint: "https://c.example.org/v1", model: "m" })).toEqual([
      "local",
      "openrouter",
      "host:api.deepseek.com",
      "openai",
      "anthropic",
      "host:generativelanguage.googleapis.com",
      "host:dashscope-intl.aliyuncs.com",
      "host:api.moonshot.ai",
      "host:api.mistral.ai",
      "host:api.groq.com",
      "host:c.example.org",
      "host:a.example.org",
    ]);
  });

  test.each(["not json", '{"a":1}', '["openai", 3, "ollama", "host:", "host:UPPER", "host:ok.example"]'])("a damaged record %j gives the valid names only", (stored) => {
    localStorage.setItem(KEY_ACCOUNTS_KEY, stored);
    expect(recordedKeyAccounts()).toEqual(stored.startsWith("[") ? ["openai", "host:ok.example"] : []);
  });
});
