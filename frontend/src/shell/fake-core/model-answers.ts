// Answers of the key, model-list, sign-in and OpenRouter commands: a small
// keyring kept in memory for one installation of the fake, the core's
// account and path rules, and a short list of models.

import type { FakeHandler } from "./core";

const ACCOUNT = /^(local|openai|anthropic|openrouter|host:[a-z0-9.-]{1,253})$/;
const CALLBACK_PATH = /^[A-Za-z0-9_-]{16,64}$/;

const text = (args: Record<string, unknown>, key: string) => (typeof args[key] === "string" ? (args[key] as string) : "");

function account(args: Record<string, unknown>): string {
  const name = text(args, "account");
  if (!ACCOUNT.test(name)) throw `No such key: ${name}`;
  return name;
}

/** The models every service of the fake offers. */
export const FAKE_MODELS = [
  { id: "deepseek/deepseek-flash", name: "DeepSeek Flash", context_length: 131_072, pricing: { prompt: "0.0000003", completion: "0.0000012" } },
  { id: "deepseek/deepseek-flash:free", name: "DeepSeek Flash (free)", context_length: 65_536, pricing: { prompt: "0", completion: "0" } },
  { id: "openai/gpt-oss-120b", context_length: 131_072, pricing: { prompt: "0.0000001", completion: "0.0000005" } },
];

const KEY_INFO = { label: "Quorvane", usage: 0.25, limit: null, is_free_tier: true };

/** Fresh answers with an empty keyring. */
export function modelAnswers(): Record<string, FakeHandler> {
  const keys = new Map<string, string>();
  return {
    secret_known: (args) => keys.has(account(args)),
    secret_set: (args) => {
      const name = account(args);
      const value = text(args, "value");
      if (value) keys.set(name, value);
      else keys.delete(name);
      return null;
    },
    ai_key_needed: () => false,
    ai_list_models: (args) =>
      text(args, "provider") === "ollama"
        ? { status: 200, keyed: false, body: { models: [{ name: "qwen3.8:27b-mlx" }] } }
        : { status: 200, keyed: keys.size > 0, body: { data: FAKE_MODELS } },
    ai_open_url: (args) => {
      if (!/^https:/i.test(text(args, "url"))) throw "Only https pages are opened.";
      return null;
    },
    openrouter_key_info: () => (keys.has("openrouter") ? KEY_INFO : null),
    openrouter_finish: (args) => {
      if (!text(args, "code") || !text(args, "verifier")) throw "HTTP 400";
      keys.set("openrouter", "fake-openrouter-key");
      return { info: KEY_INFO, kept: null };
    },
    oauth_listen: (args) => {
      if (!CALLBACK_PATH.test(text(args, "path"))) throw "not a callback path";
      return 49_152;
    },
    oauth_wait: () => "fake-code",
    oauth_cancel: () => null,
  };
}
