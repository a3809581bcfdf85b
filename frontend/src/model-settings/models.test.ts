// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { forgetModelLists, LIST_REUSE_MS, listModels, parseModelList, testConnection } from "./models";
import { modelDetails, searchModels } from "./search";

describe("reading a list answer", () => {
  test("OpenAI-style entries: names, context, prices per million and free models", () => {
    const body = {
      data: [
        { id: "a/model", name: "A model", context_length: 131_072, pricing: { prompt: "0.0000003", completion: 0.0000012 } },
        { id: "b/free-by-price", pricing: { prompt: "0", completion: 0 } },
        { id: "c/free:free", name: "" },
        { id: "d/one-price-free", pricing: { prompt: "0", completion: "0.000001" } },
        { id: "e/bad-prices", context_length: 0, pricing: { prompt: "abc", completion: -1 } },
        { id: "f/huge", context_length: "4096", pricing: { prompt: "1e400", completion: "" } },
        { id: "" },
        { name: "no id" },
        "a text",
        null,
      ],
    };
    const models = parseModelList("openai", body);
    expect(models.map((model) => model.id)).toEqual(["a/model", "b/free-by-price", "c/free:free", "d/one-price-free", "e/bad-prices", "f/huge"]);
    expect(models[0]).toEqual({ id: "a/model", name: "A model", context: 131_072, promptPerM: expect.closeTo(0.3, 9), completionPerM: expect.closeTo(1.2, 9) });
    expect(models[1]).toEqual({ id: "b/free-by-price", promptPerM: 0, completionPerM: 0, free: true });
    expect(models[2]).toEqual({ id: "c/free:free", free: true });
    expect(models[3].free).toBeUndefined();
    expect(models[4]).toEqual({ id: "e/bad-prices" });
    expect(models[5]).toEqual({ id: "f/huge" });
  });

  test("Ollama's models by name", () => {
    expect(parseModelList("ollama", { models: [{ name: "qwen3.8:27b-mlx" }, { name: "" }, { model: "x" }, 3] })).toEqual([{ id: "qwen3.8:27b-mlx" }]);
  });

  test.each([
    ["an HTML page", "<html><body>Bad gateway</body></html>"],
    ["data that is not a list", { data: { id: "x" } }],
    ["nothing", null],
    ["a list at the top", [{ id: "x" }]],
    ["the other provider's form", { models: [{ name: "x" }] }],
  ])("%s gives no models", (_, body) => {
    expect(parseModelList("openai", body)).toEqual([]);
  });

  test("ids with markup stay text, and 100,000 entries are all read", () => {
    const data = Array.from({ length: 100_000 }, (_, i) => ({ id: i === 7 ? "<img src=x onerror=alert(1)>" : `m${i}` }));
    const models = parseModelList("openai", { data });
    expect(models).toHaveLength(100_000);
    expect(models[7].id).toBe("<img src=x onerror=alert(1)>");
  });
});

describe("searching the picker's list", () => {
  const models = parseModelList("openai", {
    data: [
      { id: "deepseek/deepseek-chat" },
      { id: "meta/llama-deepseek-distill" },
      { id: "deepseek/deepseek-flash:free" },
      { id: "deepseek-flash", name: "DeepSeek Flash" },
      { id: "openai/gpt-oss-120b", name: "GPT OSS", pricing: { prompt: 0, completion: 0 } },
    ],
  });

  test.each([
    ["", ["deepseek/deepseek-chat", "meta/llama-deepseek-distill", "deepseek/deepseek-flash:free", "deepseek-flash", "openai/gpt-oss-120b"]],
    ["deepseek free", ["deepseek/deepseek-flash:free"]],
    ["deepseek-flash", ["deepseek-flash", "deepseek/deepseek-flash:free"]],
    ["  DeepSeek ", ["deepseek/deepseek-chat", "deepseek/deepseek-flash:free", "deepseek-flash", "meta/llama-deepseek-distill"]],
    ["oss free", ["openai/gpt-oss-120b"]],
    ["flash deepseek", ["deepseek/deepseek-flash:free", "deepseek-flash"]],
    ["deepseek/flash", ["deepseek/deepseek-flash:free", "deepseek-flash"]],
    ["nothing-like-it", []],
  ])("%j finds %j", (query, ids) => {
    expect(searchModels(models, query).map((model) => model.id)).toEqual(ids);
  });

  test.each([
    [{ id: "a", name: "A", context: 1_048_576, promptPerM: 12.4, completionPerM: 0.125 }, "A · 1.05M tokens of context · $12 / $0.13"],
    [{ id: "a", name: "a", promptPerM: 0.5, completionPerM: 2 }, "$0.5 / $2"],
    [{ id: "a", context: 8_192, promptPerM: 0, completionPerM: 0, free: true }, "8k tokens of context"],
    [{ id: "a", promptPerM: 1 }, ""],
  ])("row details of %j", (model, details) => {
    expect(modelDetails(model)).toBe(details);
  });
});

describe("through the core", () => {
  let core: FakeCore;
  beforeEach(() => {
    forgetModelLists();
    core = installFakeCore();
  });
  afterEach(() => {
    core.uninstall();
    vi.useRealTimers();
  });

  const list = (status: number, keyed: boolean, body: unknown = { data: [{ id: "m1" }, { id: "m2" }] }) => core.answer("ai_list_models", { status, keyed, body });
  const deepseek = { provider: "openai", endpoint: "https://api.deepseek.com/v1/" } as const;
  const local = { provider: "openai", endpoint: "http://127.0.0.1:1234/v1" } as const;
  const openrouter = { provider: "openai", endpoint: "https://openrouter.ai/api/v1" } as const;

  test.each<[string, () => void, { provider: "openai" | "ollama"; endpoint: string }, { ok: boolean; error?: string; models: number }]>([
    ["a local server that is not running", () => core.fail("ai_list_models", "connection refused"), local, { ok: false, error: "Nothing answers at http://127.0.0.1:1234/v1: is the server running?", models: 0 }],
    ["a service that cannot be reached", () => core.fail("ai_list_models", "timed out"), deepseek, { ok: false, error: "DeepSeek could not be reached (timed out).", models: 0 }],
    ["a refused key", () => list(401, true), deepseek, { ok: false, error: "The service refused the saved key.", models: 0 }],
    ["no key where one is needed", () => list(403, false), deepseek, { ok: false, error: "The service needs a key.", models: 0 }],
    ["another status", () => list(502, true), deepseek, { ok: false, error: "The service answered 502.", models: 0 }],
    ["OpenRouter without a sign-in", () => list(200, false), openrouter, { ok: false, error: "Not signed in to OpenRouter yet (or its key was revoked).", models: 2 }],
    ["a hosted service answering without a key", () => list(200, false), deepseek, { ok: false, error: "No key is saved for this service.", models: 2 }],
    ["a hosted service with its key", () => list(200, true), deepseek, { ok: true, models: 2 }],
    ["a local server without a key", () => list(200, false), local, { ok: true, models: 2 }],
    ["Ollama on another computer", () => list(200, false, { models: [{ name: "q" }] }), { provider: "ollama", endpoint: "http://gpu-box:11434" }, { ok: true, models: 1 }],
    ["an answer that is not a list answer", () => core.answer("ai_list_models", null), deepseek, { ok: false, error: "DeepSeek could not be reached (the program gave no list).", models: 0 }],
  ])("testConnection: %s", async (_, arrange, settings, expected) => {
    arrange();
    const result = await testConnection(settings);
    expect({ ok: result.ok, error: result.error, models: result.models.length }).toEqual(expected);
  });

  test("testConnection asks for the address without its trailing slash, and OpenRouter signed in is ok", async () => {
    list(200, true);
    core.answer("openrouter_key_info", { label: "", usage: 0 });
    expect(await testConnection(openrouter)).toMatchObject({ ok: true });
    await testConnection(deepseek);
    expect(core.callsOf("ai_list_models").map((args) => args.endpoint)).toEqual(["https://openrouter.ai/api/v1", "https://api.deepseek.com/v1"]);
  });

  test("outside the program nothing is asked", async () => {
    core.uninstall();
    expect(await testConnection(deepseek)).toEqual({ ok: false, models: [], error: "Models are reached from inside the app." });
    expect(await listModels(deepseek, true)).toEqual([]);
  });

  test("lists are reused for ten minutes per provider, address and key state; failures are not kept", async () => {
    vi.useFakeTimers();
    list(200, true);
    await listModels(deepseek, true);
    await listModels(deepseek, true);
    await listModels(deepseek, false);
    await listModels({ ...deepseek, provider: "ollama" }, true);
    expect(core.callsOf("ai_list_models")).toHaveLength(3);
    vi.advanceTimersByTime(LIST_REUSE_MS - 1);
    await listModels(deepseek, true);
    expect(core.callsOf("ai_list_models")).toHaveLength(3);
    vi.advanceTimersByTime(1);
    await listModels(deepseek, true);
    expect(core.callsOf("ai_list_models")).toHaveLength(4);

    core.fail("ai_list_models", "down");
    expect(await listModels(local, false)).toEqual([]);
    list(404, false);
    expect(await listModels(local, false)).toEqual([]);
    list(200, false);
    expect(await listModels(local, false)).toHaveLength(2);
    expect(core.callsOf("ai_list_models")).toHaveLength(7);
  });
});
