// @vitest-environment jsdom
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import accounts from "./fixtures/key-accounts.json";
import { configureServices, resetServices } from "./services";
import {
  claudeFamily,
  contextText,
  defaultMaxOutput,
  defaultModelSettings,
  effortShape,
  hostedEndpoint,
  hostedPreset,
  isLocalEndpoint,
  keyAccount,
  lengthText,
  type ModelSettings,
  normaliseModelSettings,
  onModelSettings,
  readModelSettings,
  saveModelSettings,
  serviceName,
  settingsForChoice,
  upstreamOf,
  whereItRuns,
} from "./settings";

beforeEach(() => localStorage.clear());
afterEach(() => resetServices());

const DEEPSEEK = "https://api.deepseek.com/v1";

describe("reading quorvane.llm", () => {
  const DEFAULT = { provider: "openai", endpoint: DEEPSEEK, model: "deepseek-flash", effort: "low" };
  const good = { provider: "openai", endpoint: "https://example.org/v1", model: "m" };

  test.each<[string, string | null, unknown]>([
    ["nothing stored", null, DEFAULT],
    ["not JSON", "{provider:", DEFAULT],
    ["an array", "[1,2]", DEFAULT],
    ["an empty provider", JSON.stringify({ ...good, provider: "" }), DEFAULT],
    ["a provider the core does not know", JSON.stringify({ ...good, provider: "gemini" }), DEFAULT],
    ["an empty address", JSON.stringify({ ...good, endpoint: "" }), DEFAULT],
    ["a model that is not text", JSON.stringify({ ...good, model: 7 }), DEFAULT],
    ["an empty model is kept", JSON.stringify({ ...good, model: "" }), { ...good, model: "" }],
    ["maxOutput 1,000 is dropped", JSON.stringify({ ...good, maxOutput: 1000 }), good],
    ["maxOutput 262,145 is dropped", JSON.stringify({ ...good, maxOutput: 262_145 }), good],
    ["maxOutput as text is dropped", JSON.stringify({ ...good, maxOutput: "4096" }), good],
    ["maxOutput 4,096.5 is dropped", JSON.stringify({ ...good, maxOutput: 4096.5 }), good],
    ["the bounds are kept", JSON.stringify({ ...good, maxOutput: 1024, maxRounds: 200 }), { ...good, maxOutput: 1024, maxRounds: 200 }],
    ["maxRounds 201 is dropped", JSON.stringify({ ...good, maxRounds: 201 }), good],
    ["maxRounds 0 is dropped", JSON.stringify({ ...good, maxRounds: 0 }), good],
    ["an effort not offered is dropped", JSON.stringify({ ...good, effort: "max" }), good],
    ["unknown members are dropped", JSON.stringify({ ...good, effort: "high", key: "sk-secret" }), { ...good, effort: "high" }],
  ])("%s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem("quorvane.llm", stored);
    expect(readModelSettings()).toEqual(expected);
  });

  test("a storage that refuses to be read gives the default", () => {
    const original = Storage.prototype.getItem;
    Storage.prototype.getItem = () => {
      throw new Error("refused");
    };
    try {
      expect(readModelSettings()).toEqual(DEFAULT);
    } finally {
      Storage.prototype.getItem = original;
    }
  });

  test("settings a refusing storage would not take are kept for the page", () => {
    const original = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error("quota");
    };
    try {
      saveModelSettings({ ...good, provider: "openai", maxRounds: 12 });
      expect(readModelSettings()).toEqual({ ...good, maxRounds: 12 });
    } finally {
      Storage.prototype.setItem = original;
    }
    saveModelSettings({ ...good, provider: "openai" });
    expect(readModelSettings()).toEqual(good);
    expect(JSON.parse(localStorage.getItem("quorvane.llm")!)).toEqual(good);
  });

  test("any value normalises without throwing, and normalising again changes nothing", () => {
    const field = fc.oneof(fc.string(), fc.integer(), fc.double(), fc.boolean(), fc.constant(null), fc.constantFrom("openai", "ollama", "low", "high"));
    const value = fc.oneof(
      fc.anything(),
      fc.record(
        { provider: field, endpoint: field, model: field, effort: field, maxOutput: fc.oneof(field, fc.integer({ min: 0, max: 300_000 })), maxRounds: field },
        { requiredKeys: [] },
      ),
    );
    fc.assert(
      fc.property(value, (stored) => {
        const once = normaliseModelSettings(stored);
        expect(normaliseModelSettings(once)).toEqual(once);
        expect(normaliseModelSettings(JSON.parse(JSON.stringify(once)))).toEqual(once);
      }),
      { numRuns: 2_000 },
    );
  });

  test("saving stores the normalised settings and tells every listener until it is removed", () => {
    const heard: ModelSettings[] = [];
    const stop = onModelSettings(() => heard.push(readModelSettings()));
    saveModelSettings({ ...good, provider: "openai", maxRounds: 24 });
    stop();
    saveModelSettings({ ...good, provider: "openai" });
    expect(heard).toEqual([{ ...good, maxRounds: 24 }]);
    expect(JSON.parse(localStorage.getItem("quorvane.llm")!)).toEqual(good);
  });
});

describe("keychain accounts and local addresses", () => {
  test.each(accounts.cases)("$provider at $endpoint", ({ provider, endpoint, account, local }) => {
    expect(keyAccount({ provider: provider as ModelSettings["provider"], endpoint })).toBe(account);
    expect(isLocalEndpoint(endpoint)).toBe(local);
  });

  test("services moved to a test double keep their accounts by the table", () => {
    configureServices({ origins: { openrouter: "http://127.0.0.3:9000", "openai-cloud": "http://127.0.0.4:9000" } });
    expect(keyAccount({ provider: "openai", endpoint: "http://127.0.0.3:9000/api/v1" })).toBe("openrouter");
    expect(keyAccount({ provider: "openai", endpoint: "http://127.0.0.4:9000/v1" })).toBe("openai");
    expect(keyAccount({ provider: "openai", endpoint: "https://openrouter.ai/api/v1" })).toBe("host:openrouter.ai");
  });
});

test.each([
  ["https://api.deepseek.com/v1", "DeepSeek"],
  ["https://API.GROQ.COM/openai/v1", "Groq"],
  ["https://generativelanguage.googleapis.com/v1beta/openai/", "Google Gemini"],
  ["http://127.0.0.1:1234/v1", "127.0.0.1"],
  ["https://models.example.org/v1", "models.example.org"],
  ["not an address", "not an address"],
  ["", ""],
])("serviceName(%j) is %j", (address, name) => {
  expect(serviceName(address)).toBe(name);
});

test.each([
  ["claude-sonnet-4-5", "budget"],
  ["claude-sonnet-4-6", "adaptive"],
  ["claude-3-7-sonnet", "budget"],
  ["claude-3-5-haiku", "none"],
  ["claude-instant-1", "none"],
  ["claude-fable-1", "adaptive"],
  ["claude-mythos", "adaptive"],
  ["claude-instant", "none"],
  ["claude-opus-4-20250514", "budget"],
  ["claude-haiku-5-5", "adaptive"],
  ["claude-opus-3", "none"],
  ["claude-opus-latest", "adaptive"],
  ["claude-2.1", "none"],
  ["claude-4-opus", "adaptive"],
  ["claude-3-opus", "none"],
  ["  Anthropic.Claude-Sonnet-4-5@20250929 ", "budget"],
  ["anthropic/claude-3-7-sonnet", "budget"],
  ["claude-next", "adaptive"],
  ["gpt-5.2", "adaptive"],
])("the Claude family of %j is %s", (model, family) => {
  expect(claudeFamily(model)).toBe(family);
});

describe("thinking", () => {
  const at = (id: Parameters<typeof hostedPreset>[0]) => hostedEndpoint(hostedPreset(id));
  test.each<[string, ModelSettings["provider"], string, string, string | null, Record<string, string> | null]>([
    // label, provider, address, model, shape, values for low / medium / high
    ["Claude adaptive", "anthropic", at("anthropic-cloud"), "claude-sonnet-4-6", "anthropic", { low: "low", medium: "medium", high: "high" }],
    ["Claude with a budget", "anthropic", at("anthropic-cloud"), "claude-3-7-sonnet", "anthropic-budget", { low: "low", medium: "medium", high: "high" }],
    ["Claude that cannot think", "anthropic", at("anthropic-cloud"), "claude-3-5-haiku", null, null],
    ["Ollama", "ollama", "http://127.0.0.1:11434", "qwen3.8:27b-mlx", null, null],
    ["OpenAI gpt-5", "openai", at("openai-cloud"), "gpt-5.2", "reasoning_effort", { low: "low", medium: "medium", high: "high" }],
    ["OpenAI o3", "openai", at("openai-cloud"), "o3-mini", "reasoning_effort", { low: "low", medium: "medium", high: "high" }],
    ["OpenAI gpt-4.1", "openai", at("openai-cloud"), "gpt-4.1", null, null],
    ["OpenAI o0", "openai", at("openai-cloud"), "o0", null, null],
    ["Gemini 2.5", "openai", at("gemini"), "gemini-2.5-pro", "reasoning_effort", { low: "low", medium: "medium", high: "high" }],
    ["Gemini after models/", "openai", at("gemini"), "models/gemini-3.8-flash", "reasoning_effort", { low: "low", medium: "medium", high: "high" }],
    ["Gemini 3 without a minor", "openai", at("gemini"), "gemini-3-flash", "reasoning_effort", { low: "low", medium: "medium", high: "high" }],
    ["Gemini 2.0", "openai", at("gemini"), "gemini-2.0-flash", null, null],
    ["DeepSeek", "openai", at("deepseek"), "deepseek-flash", "reasoning_effort", { low: "low", medium: "high", high: "max" }],
    ["Kimi k3", "openai", at("kimi"), "kimi-k3", "reasoning_effort", { low: "low", medium: "high", high: "max" }],
    ["Kimi k3 on the mainland", "openai", "https://api.moonshot.cn/v1", "kimi-k3.1", "reasoning_effort", { low: "low", medium: "high", high: "max" }],
    ["Kimi k2.9", "openai", at("kimi"), "kimi-k2.9", null, null],
    ["GLM 5.2", "openai", "https://api.z.ai/api/paas/v4", "glm-5.2", "reasoning_effort", { low: "low", medium: "high", high: "max" }],
    ["GLM 6 on the mainland", "openai", "https://open.bigmodel.cn/api/paas/v4", "glm-6", "reasoning_effort", { low: "low", medium: "high", high: "max" }],
    ["GLM 5.1", "openai", "https://api.z.ai/api/paas/v4", "glm-5.1", null, null],
    ["Groq gpt-oss", "openai", at("groq"), "openai/gpt-oss-20b", "reasoning_effort", { low: "low", medium: "medium", high: "high" }],
    ["Groq Qwen", "openai", at("groq"), "qwen/qwen3.8-32b", "reasoning_effort", { low: "low", medium: "medium", high: "high" }],
    ["Groq Muse", "openai", at("groq"), "meta-models/muse-spark-1", "reasoning_effort", { low: "low", medium: "medium", high: "high" }],
    ["Groq other", "openai", at("groq"), "openai/gpt-oss-120b-turbo", null, null],
    ["OpenRouter", "openai", at("openrouter"), "anything/at-all", "openrouter", { low: "low", medium: "medium", high: "high" }],
    ["another host", "openai", "https://models.example.org/v1", "deepseek-flash", null, null],
    ["a local server", "openai", "http://127.0.0.1:8080/v1", "gpt-5", null, null],
  ])("%s", (_, provider, endpoint, model, shape, values) => {
    const found = effortShape({ provider, endpoint, model });
    expect(found?.shape ?? null).toBe(shape);
    if (found && values) for (const [effort, value] of Object.entries(values)) expect(found.value(effort as "low")).toBe(value);
    const upstream = upstreamOf({ provider, endpoint, model, effort: "high" });
    expect(upstream?.effort).toBe(values ? values.high : undefined);
    expect(upstream?.effortField).toBe(shape === "openrouter" ? "reasoning" : undefined);
  });
});

test.each<[string, ModelSettings["provider"], string, string, number]>([
  ["Claude that cannot think", "anthropic", "https://api.anthropic.com", "claude-3-5-haiku", 8_192],
  ["Claude that thinks", "anthropic", "https://api.anthropic.com", "claude-sonnet-4-5", 32_768],
  ["Ollama anywhere", "ollama", "http://gpu-box:11434", "m", 16_384],
  ["localhost", "openai", "http://localhost:1234/v1", "m", 16_384],
  ["[::1]", "openai", "http://[::1]:8080/v1", "m", 16_384],
  ["DeepSeek", "openai", DEEPSEEK, "deepseek-flash", 65_536],
  ["OpenAI gpt-5", "openai", "https://api.openai.com/v1", "gpt-5.2", 65_536],
  ["OpenAI o4", "openai", "https://api.openai.com/v1", "o4-mini", 65_536],
  ["OpenAI gpt-4.1", "openai", "https://api.openai.com/v1", "gpt-4.1", 16_384],
  ["Gemini 2.5", "openai", "https://generativelanguage.googleapis.com/v1beta/openai/", "gemini-2.5-flash", 32_768],
  ["Gemini 9.9", "openai", "https://generativelanguage.googleapis.com/v1beta/openai/", "gemini-9.9", 32_768],
  ["Gemini 10", "openai", "https://generativelanguage.googleapis.com/v1beta/openai/", "gemini-10", 8_192],
  ["Gemini 2.0", "openai", "https://generativelanguage.googleapis.com/v1beta/openai/", "gemini-2.0-flash", 8_192],
  ["OpenRouter", "openai", "https://openrouter.ai/api/v1", "x", 32_768],
  ["Moonshot", "openai", "https://api.moonshot.ai/v1", "kimi-k3", 32_768],
  ["GLM mainland", "openai", "https://open.bigmodel.cn/api/paas/v4", "glm-5", 32_768],
  ["another host", "openai", "https://models.example.org/v1", "m", 16_384],
])("the default reply length for %s is %i", (_, provider, endpoint, model, tokens) => {
  expect(defaultMaxOutput({ provider, endpoint, model })).toBe(tokens);
});

describe("the upstream", () => {
  test("none without a model or an address", () => {
    expect(upstreamOf({ provider: "openai", endpoint: DEEPSEEK, model: "" })).toBeNull();
    expect(upstreamOf({ provider: "openai", endpoint: "", model: "m" })).toBeNull();
  });

  test("the default settings", () => {
    expect(upstreamOf(defaultModelSettings())).toEqual({
      provider: "openai",
      endpoint: DEEPSEEK,
      model: "deepseek-flash",
      contextLimit: 64_000,
      effort: "low",
      maxOutput: 65_536,
      maxRounds: 60,
    });
  });

  test("a local address: the smaller context, and the settings' own lengths", () => {
    expect(upstreamOf({ provider: "openai", endpoint: "http://[::1]:8080/v1", model: "m", maxOutput: 4096, maxRounds: 12 })).toEqual({
      provider: "openai",
      endpoint: "http://[::1]:8080/v1",
      model: "m",
      contextLimit: 32_768,
      maxOutput: 4096,
      maxRounds: 12,
    });
  });

  test("an effort without a shape is not sent", () => {
    expect(upstreamOf({ provider: "openai", endpoint: "https://api.openai.com/v1", model: "gpt-4.1", effort: "high" })).not.toHaveProperty("effort");
  });
});

describe("where it runs", () => {
  test.each([
    [{ provider: "ollama", endpoint: "http://127.0.0.1:11434" }, "local:ollama"],
    [{ provider: "openai", endpoint: "http://127.0.0.1:1234/v1" }, "local:lmstudio"],
    [{ provider: "openai", endpoint: "http://127.0.0.1:1234/other" }, "local:lmstudio"],
    [{ provider: "ollama", endpoint: "http://127.0.0.1:1234" }, "custom"],
    [{ provider: "openai", endpoint: "http://localhost:1234/v1" }, "custom"],
    [{ provider: "openai", endpoint: "https://api.groq.com/openai/v1" }, "cloud:groq"],
    [{ provider: "anthropic", endpoint: "https://api.anthropic.com" }, "cloud:anthropic-cloud"],
    [{ provider: "openai", endpoint: "https://models.example.org/v1" }, "custom"],
    [{ provider: "openai", endpoint: "javascript:alert(1)" }, "custom"],
  ] as const)("%j is %s", (settings, choice) => {
    expect(whereItRuns(settings)).toBe(choice);
  });

  const previous: ModelSettings = { provider: "openai", endpoint: "https://models.example.org/v1", model: "mine", effort: "high", maxOutput: 8192, maxRounds: 24 };
  test.each<[string, ModelSettings]>([
    ["local:ollama", { provider: "ollama", endpoint: "http://127.0.0.1:11434", model: "qwen3.8:27b-mlx", maxRounds: 24 }],
    ["local:jan", { provider: "openai", endpoint: "http://127.0.0.1:1337/v1", model: "", maxRounds: 24 }],
    ["cloud:anthropic-cloud", { provider: "anthropic", endpoint: "https://api.anthropic.com", model: "claude-haiku-5-5", maxRounds: 24 }],
    ["cloud:qwen", { provider: "openai", endpoint: "https://dashscope-intl.aliyuncs.com/compatible-mode/v1", model: "qwen-plus", maxRounds: 24 }],
    ["custom", { provider: "openai", endpoint: "https://models.example.org/v1", model: "mine", maxRounds: 24 }],
  ])("choosing %s keeps only the rounds", (choice, expected) => {
    expect(settingsForChoice(choice, previous)).toEqual(expected);
  });
});

test.each([
  [8_192, "8k"],
  [262_144, "256k"],
  [1_024, "1k"],
  [5_000, "5,000"],
  [100_000, "100,000"],
])("the length %i is written %s", (tokens, text) => {
  expect(lengthText(tokens)).toBe(text);
});

test.each([
  [131_072, "131k"],
  [999_499, "999k"],
  [1_000_000, "1M"],
  [1_048_576, "1.05M"],
  [2_000_000, "2M"],
])("the context %i is written %s", (tokens, text) => {
  expect(contextText(tokens)).toBe(text);
});
