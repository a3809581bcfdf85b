// The reader's model settings: what is stored, the presets offered, the rules
// that decide how much a model may think and write, the keychain account of
// a setting, and the upstream configuration the core receives. Pure, but for
// the stored value and its listeners.

import type { UpstreamCfg } from "../shell/commands";
import { readJson, readText, STORAGE_KEYS, writeJson } from "../shell/storage";
import { type HostedId, services } from "./services";

export type Provider = "openai" | "anthropic" | "ollama";
export type Effort = "low" | "medium" | "high";

/** What "quorvane.llm" holds, normalised. */
export interface ModelSettings {
  readonly provider: Provider;
  readonly endpoint: string;
  readonly model: string;
  readonly effort?: Effort;
  readonly maxOutput?: number;
  readonly maxRounds?: number;
}

export const PROVIDERS: readonly Provider[] = ["openai", "anthropic", "ollama"];
export const EFFORTS: readonly Effort[] = ["low", "medium", "high"];
export const REPLY_LENGTHS = [8_192, 16_384, 32_768, 65_536, 131_072, 262_144] as const;
export const ROUND_COUNTS = [12, 24, 60, 120, 200] as const;
export const DEFAULT_ROUNDS = 60;
export const MAX_OUTPUT_BOUNDS = [1_024, 262_144] as const;
export const MAX_ROUNDS_BOUNDS = [1, 200] as const;

// ---------------------------------------------------------------- presets

export interface LocalPreset {
  readonly id: "ollama" | "lmstudio" | "jan" | "llamacpp" | "vllm" | "gpt4all";
  readonly label: string;
  readonly provider: Provider;
  readonly port: number;
  readonly path: string;
  readonly model: string;
  readonly hint: string;
}

export interface HostedPreset {
  readonly id: HostedId;
  readonly label: string;
  readonly provider: Provider;
  readonly path: string;
  readonly model: string;
  readonly hint?: string;
  readonly signIn: boolean;
}

const OLLAMA_MODEL = "qwen3.8:27b-mlx";

export const LOCAL_PRESETS: readonly LocalPreset[] = [
  { id: "ollama", label: "Ollama", provider: "ollama", port: 11434, path: "", model: OLLAMA_MODEL, hint: `Install Ollama, then run:  ollama pull ${OLLAMA_MODEL}` },
  { id: "lmstudio", label: "LM Studio", provider: "openai", port: 1234, path: "/v1", model: "", hint: "In LM Studio open the Developer tab and press Start Server." },
  { id: "jan", label: "Jan", provider: "openai", port: 1337, path: "/v1", model: "", hint: "In Jan, Settings → Local API Server → Start Server." },
  { id: "llamacpp", label: "llama.cpp / llamafile", provider: "openai", port: 8080, path: "/v1", model: "", hint: "Run:  llama-server -m your-model.gguf" },
  { id: "vllm", label: "vLLM", provider: "openai", port: 8000, path: "/v1", model: "", hint: "Run:  vllm serve <model>" },
  { id: "gpt4all", label: "GPT4All", provider: "openai", port: 4891, path: "/v1", model: "", hint: "In GPT4All, Settings → Application → enable the API server." },
];

export const HOSTED_PRESETS: readonly HostedPreset[] = [
  { id: "openrouter", label: "OpenRouter", provider: "openai", path: "/api/v1", model: "deepseek/deepseek-flash", hint: "Sign in once: one account reaches most models, some of them free.", signIn: true },
  { id: "deepseek", label: "DeepSeek", provider: "openai", path: "/v1", model: "deepseek-flash", hint: "Strong for the price; the model the assistant was measured on.", signIn: false },
  { id: "openai-cloud", label: "OpenAI", provider: "openai", path: "/v1", model: "gpt-5.2", signIn: false },
  { id: "anthropic-cloud", label: "Anthropic (Claude)", provider: "anthropic", path: "", model: "claude-haiku-5-5", signIn: false },
  { id: "gemini", label: "Google Gemini", provider: "openai", path: "/v1beta/openai/", model: "gemini-3.8-flash", hint: "Google's OpenAI-compatible address: the key is an AI Studio key.", signIn: false },
  {
    id: "qwen",
    label: "Alibaba Qwen (DashScope)",
    provider: "openai",
    path: "/compatible-mode/v1",
    model: "qwen-plus",
    hint: "This is DashScope's international address; in mainland China use https://dashscope.aliyuncs.com/compatible-mode/v1 instead.",
    signIn: false,
  },
  { id: "kimi", label: "Moonshot (Kimi)", provider: "openai", path: "/v1", model: "kimi-k3", signIn: false },
  { id: "mistral", label: "Mistral", provider: "openai", path: "/v1", model: "mistral-large-latest", signIn: false },
  { id: "groq", label: "Groq", provider: "openai", path: "/openai/v1", model: "openai/gpt-oss-120b", hint: "Very fast; it hosts open models.", signIn: false },
];

/** A local preset's address: the loopback address, its port and path. */
export function localEndpoint(preset: LocalPreset): string {
  return `http://127.0.0.1:${preset.port}${preset.path}`;
}

/** A hosted preset's address: its service's origin and the preset's path. */
export function hostedEndpoint(preset: HostedPreset): string {
  return services().origins[preset.id] + preset.path;
}

export function hostedPreset(id: HostedId): HostedPreset {
  return HOSTED_PRESETS.find((preset) => preset.id === id)!;
}

/** Provider "openai", the DeepSeek preset's address, "deepseek-flash", effort "low". */
export function defaultModelSettings(): ModelSettings {
  return { provider: "openai", endpoint: hostedEndpoint(hostedPreset("deepseek")), model: "deepseek-flash", effort: "low" };
}

// ---------------------------------------------------------------- reading and saving

const wholeWithin = (value: unknown, [low, high]: readonly [number, number]) =>
  typeof value === "number" && Number.isInteger(value) && value >= low && value <= high;

/**
 * The stored form, normalised: a provider, address or model that cannot be
 * used gives the default settings; an effort, reply length or round count
 * of the wrong type or outside its bounds is dropped on its own.
 */
export function normaliseModelSettings(value: unknown): ModelSettings {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return defaultModelSettings();
  const stored = value as Record<string, unknown>;
  const { provider, endpoint, model } = stored;
  if (!PROVIDERS.includes(provider as Provider) || typeof endpoint !== "string" || !endpoint || typeof model !== "string") {
    return defaultModelSettings();
  }
  const settings: { -readonly [K in keyof ModelSettings]: ModelSettings[K] } = { provider: provider as Provider, endpoint, model };
  if (EFFORTS.includes(stored.effort as Effort)) settings.effort = stored.effort as Effort;
  if (wholeWithin(stored.maxOutput, MAX_OUTPUT_BOUNDS)) settings.maxOutput = stored.maxOutput as number;
  if (wholeWithin(stored.maxRounds, MAX_ROUNDS_BOUNDS)) settings.maxRounds = stored.maxRounds as number;
  return settings;
}

const listeners = new Set<() => void>();
// Settings a refusing storage would not take live on here for this page.
let unsaved: ModelSettings | null = null;
let snapshot: { text: string | null; settings: ModelSettings } | null = null;

/** The reader's model settings; the default when none are stored or they cannot be read. */
export function readModelSettings(): ModelSettings {
  if (unsaved) return unsaved;
  return normaliseModelSettings(readJson<unknown>(STORAGE_KEYS.llm, (value) => value, null));
}

/** The settings as a stable value for external-store subscriptions: a new object only when the stored text changed. */
export function modelSettingsSnapshot(): ModelSettings {
  const text = unsaved ? JSON.stringify(unsaved) : readText(STORAGE_KEYS.llm);
  if (!snapshot || snapshot.text !== text) snapshot = { text, settings: readModelSettings() };
  return snapshot.settings;
}

/** Stores the settings (a refused write keeps them in memory for this page) and tells every listener. */
export function saveModelSettings(settings: ModelSettings): void {
  const normal = normaliseModelSettings(settings);
  unsaved = writeJson(STORAGE_KEYS.llm, normal) ? null : normal;
  for (const listener of [...listeners]) listener();
}

/** Adds a listener of saved changes; answers its removal. */
export function onModelSettings(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

// ---------------------------------------------------------------- addresses

function parseAddress(address: string): URL | null {
  try {
    return new URL(address.trim());
  } catch {
    return null;
  }
}

/** An address's host, in lower case and without an IPv6 literal's brackets; "" when it has none. */
export function hostOf(address: string): string {
  const url = parseAddress(address);
  if (!url) return "";
  return url.hostname.replace(/^\[+|\]+$/g, "").toLowerCase();
}

/** An address's host and port as written in an address ("api.example.com", "127.0.0.2:8080"). */
function hostAndPort(address: string): string {
  const url = parseAddress(address);
  return url ? url.host.toLowerCase() : "";
}

/** True when the address's host is this computer by name: "localhost", "127.0.0.1", "::1" or a name ending ".localhost". */
export function isLocalEndpoint(address: string): boolean {
  const host = hostOf(address);
  return host === "localhost" || host === "127.0.0.1" || host === "::1" || host.endsWith(".localhost");
}

/** Whether an address's host is the given service's. */
function isService(address: string, id: HostedId | "kimi-cn" | "glm" | "glm-cn"): boolean {
  const host = hostAndPort(address);
  return host !== "" && host === hostAndPort(services().origins[id]);
}

/** The hosted preset whose service has the address's host. */
export function hostedPresetOf(address: string): HostedPreset | undefined {
  return HOSTED_PRESETS.find((preset) => isService(address, preset.id));
}

/** The local preset with the same provider, host and port. */
export function localPresetOf(settings: Pick<ModelSettings, "provider" | "endpoint">): LocalPreset | undefined {
  const url = parseAddress(settings.endpoint);
  if (!url) return undefined;
  return LOCAL_PRESETS.find((preset) => {
    const own = new URL(localEndpoint(preset));
    return preset.provider === settings.provider && own.hostname === url.hostname && own.port === url.port;
  });
}

/** What the reader calls the service at an address: a hosted preset's label, else its host, else the address itself. */
export function serviceName(address: string): string {
  return hostedPresetOf(address)?.label ?? (hostOf(address) || address);
}

export const isOpenRouter = (settings: Pick<ModelSettings, "provider" | "endpoint">) =>
  settings.provider === "openai" && isService(settings.endpoint, "openrouter");

/** Whether the model runs on this computer: Ollama, or a local address. */
export function runsHere(settings: Pick<ModelSettings, "provider" | "endpoint">): boolean {
  return settings.provider === "ollama" || isLocalEndpoint(settings.endpoint);
}

/** Whether a key given for this address would cross the network unencrypted. */
export function sendsKeyInClear(address: string): boolean {
  const url = parseAddress(address);
  return url !== null && url.protocol === "http:" && !isLocalEndpoint(address);
}

// ---------------------------------------------------------------- keychain accounts

const HOST_ACCOUNT = /^[a-z0-9.-]{1,253}$/;

/**
 * The keychain account a setting's key is kept under, or none when it needs
 * no key (Ollama, which the core never asks a key for) or when its host
 * cannot name an account of its own (an underscore, an IPv6 address other
 * than this computer's, a name over 253 characters): a key typed for such
 * an address must not land on the OpenAI key.
 */
export function keyAccount(settings: Pick<ModelSettings, "provider" | "endpoint">): string | null {
  if (settings.provider === "ollama") return null;
  if (settings.provider !== "openai") return settings.provider;
  if (isService(settings.endpoint, "openrouter")) return "openrouter";
  const host = hostOf(settings.endpoint);
  if (host === "" || isService(settings.endpoint, "openai-cloud")) return "openai";
  if (isLocalEndpoint(settings.endpoint)) return "local";
  if (HOST_ACCOUNT.test(host)) return `host:${host}`;
  return null;
}

// ---------------------------------------------------------------- thinking

export type ClaudeFamily = "adaptive" | "budget" | "none";

const smallNumber = (part: string | undefined) => part !== undefined && /^\d{1,2}$/.test(part);

/** How a Claude model is asked to think: adaptive, with a budget, or not at all. */
export function claudeFamily(model: string): ClaudeFamily {
  const name = model.trim().toLowerCase().replace(/^anthropic[./]/, "").replace(/@.*$/s, "");
  if (!name.startsWith("claude-")) return "adaptive";
  const parts = name.slice("claude-".length).split("-");
  const [first, second, third] = parts;
  if (first === "fable" || first === "mythos") return "adaptive";
  if (first === "opus" || first === "sonnet" || first === "haiku") {
    if (!smallNumber(second)) return "adaptive";
    const major = Number(second);
    const minor = smallNumber(third) ? Number(third) : 0;
    if (major > 4 || (major === 4 && minor >= 6)) return "adaptive";
    return major === 4 ? "budget" : "none";
  }
  if (!smallNumber(first)) return /^\d/.test(first) || first.startsWith("instant") ? "none" : "adaptive";
  const major = Number(first);
  if (major === 3 && smallNumber(second) && Number(second) === 7) return "budget";
  return major >= 4 ? "adaptive" : "none";
}

/** The form in which a service is asked to think, with the value it takes for each effort. */
export interface EffortShape {
  readonly shape: "anthropic" | "anthropic-budget" | "reasoning_effort" | "openrouter";
  readonly value: (effort: Effort) => string;
}

const unchanged = (effort: Effort) => effort;
const deepSeekValues = (effort: Effort) => ({ low: "low", medium: "high", high: "max" })[effort];

/** A version "X.Y" after a model name's prefix, as [major, minor] (a missing minor is 0). */
function versionAfter(name: string, prefix: RegExp): [number, number] | null {
  const match = new RegExp(`^${prefix.source}(\\d+)(?:\\.(\\d+))?`).exec(name);
  return match ? [Number(match[1]), match[2] === undefined ? 0 : Number(match[2])] : null;
}

const atLeast = (version: [number, number] | null, major: number, minor: number) =>
  version !== null && (version[0] > major || (version[0] === major && version[1] >= minor));

const GEMINI = /(?:models\/)?gemini-/;
const reasoningOpenAi = (model: string) => /^(gpt-5|o[1-9])/.test(model);

/** How thinking is asked for, by provider, the address's service and the model; none when it cannot be. */
export function effortShape(settings: Pick<ModelSettings, "provider" | "endpoint" | "model">): EffortShape | null {
  const model = settings.model.trim().toLowerCase();
  if (settings.provider === "anthropic") {
    const family = claudeFamily(settings.model);
    if (family === "none") return null;
    return { shape: family === "adaptive" ? "anthropic" : "anthropic-budget", value: unchanged };
  }
  if (settings.provider !== "openai") return null;
  const at = (id: Parameters<typeof isService>[1]) => isService(settings.endpoint, id);
  const effort = (value: (e: Effort) => string): EffortShape => ({ shape: "reasoning_effort", value });
  if (at("openrouter")) return { shape: "openrouter", value: unchanged };
  if (at("openai-cloud")) return reasoningOpenAi(model) ? effort(unchanged) : null;
  if (at("gemini")) return atLeast(versionAfter(model, GEMINI), 2, 5) ? effort(unchanged) : null;
  if (at("deepseek")) return effort(deepSeekValues);
  if (at("kimi") || at("kimi-cn")) return atLeast(versionAfter(model, /kimi-k/), 3, 0) ? effort(deepSeekValues) : null;
  if (at("glm") || at("glm-cn")) return atLeast(versionAfter(model, /glm-/), 5, 2) ? effort(deepSeekValues) : null;
  if (at("groq")) {
    const groqThinks =
      model === "openai/gpt-oss-20b" || model === "openai/gpt-oss-120b" || model.startsWith("qwen/qwen3.8-") || model.startsWith("meta-models/muse-spark");
    return groqThinks ? effort(unchanged) : null;
  }
  return null;
}

/** The reply length used when the setting has none. */
export function defaultMaxOutput(settings: Pick<ModelSettings, "provider" | "endpoint" | "model">): number {
  const model = settings.model.trim().toLowerCase();
  if (settings.provider === "anthropic") return claudeFamily(settings.model) === "none" ? 8_192 : 32_768;
  const url = parseAddress(settings.endpoint);
  const host = url?.hostname.toLowerCase();
  if (settings.provider === "ollama" || host === "127.0.0.1" || host === "localhost" || host === "[::1]") return 16_384;
  const at = (id: Parameters<typeof isService>[1]) => isService(settings.endpoint, id);
  if (at("deepseek")) return 65_536;
  if (at("openai-cloud")) return reasoningOpenAi(model) ? 65_536 : 16_384;
  if (at("gemini")) {
    const version = versionAfter(model, GEMINI);
    return atLeast(version, 2, 5) && version![0] <= 9 ? 32_768 : 8_192;
  }
  if (at("openrouter") || at("kimi") || at("kimi-cn") || at("glm") || at("glm-cn")) return 32_768;
  return 16_384;
}

// ---------------------------------------------------------------- the upstream

/** What the core receives for these settings; none without a model or an address. */
export function upstreamOf(settings: ModelSettings): UpstreamCfg | null {
  if (!settings.model || !settings.endpoint) return null;
  const upstream: UpstreamCfg = {
    provider: settings.provider,
    endpoint: settings.endpoint,
    model: settings.model,
    contextLimit: isLocalEndpoint(settings.endpoint) ? 32_768 : 64_000,
    maxOutput: settings.maxOutput ?? defaultMaxOutput(settings),
    maxRounds: settings.maxRounds ?? DEFAULT_ROUNDS,
  };
  const shape = effortShape(settings);
  if (shape && settings.effort && EFFORTS.includes(settings.effort)) upstream.effort = shape.value(settings.effort);
  if (shape?.shape === "openrouter") upstream.effortField = "reasoning";
  return upstream;
}

/** The upstream of the stored settings: what the figure maker and the Python panel's writer ask. */
export function chosenUpstream(): UpstreamCfg | null {
  return upstreamOf(readModelSettings());
}

// ---------------------------------------------------------------- where it runs

/** The dialog's "Where it runs" value: "local:{id}", "cloud:{id}" or "custom". */
export function whereItRuns(settings: Pick<ModelSettings, "provider" | "endpoint">): string {
  const local = localPresetOf(settings);
  if (local) return `local:${local.id}`;
  const hosted = hostedPresetOf(settings.endpoint);
  return hosted ? `cloud:${hosted.id}` : "custom";
}

/** The settings a choice of "Where it runs" gives: only the round count is carried over. */
export function settingsForChoice(choice: string, previous: ModelSettings): ModelSettings {
  const rounds = previous.maxRounds === undefined ? {} : { maxRounds: previous.maxRounds };
  const [kind, id] = choice.split(":") as [string, string | undefined];
  const local = kind === "local" ? LOCAL_PRESETS.find((preset) => preset.id === id) : undefined;
  if (local) return { provider: local.provider, endpoint: localEndpoint(local), model: local.model, ...rounds };
  const hosted = kind === "cloud" ? HOSTED_PRESETS.find((preset) => preset.id === id) : undefined;
  if (hosted) return { provider: hosted.provider, endpoint: hostedEndpoint(hosted), model: hosted.model, ...rounds };
  return { provider: "openai", endpoint: previous.endpoint, model: previous.model, ...rounds };
}

/** The hint of the preset a choice names, when it has one. */
export function choiceHint(choice: string): string | undefined {
  const [kind, id] = choice.split(":");
  if (kind === "local") return LOCAL_PRESETS.find((preset) => preset.id === id)?.hint;
  if (kind === "cloud") return HOSTED_PRESETS.find((preset) => preset.id === id)?.hint;
  return undefined;
}

// ---------------------------------------------------------------- numbers as the reader sees them

const thousands = new Intl.NumberFormat("en-GB", { maximumFractionDigits: 0 });

/** A reply length: a multiple of 1,024 as that many k ("8k", "256k"), any other with separators. */
export function lengthText(tokens: number): string {
  return tokens % 1_024 === 0 ? `${tokens / 1_024}k` : thousands.format(tokens);
}

/** A context size: millions with at most two decimals and "M" from one million on, else thousands rounded and "k". */
export function contextText(tokens: number): string {
  if (tokens >= 1_000_000) return `${Number((tokens / 1_000_000).toFixed(2))}M`;
  return `${Math.round(tokens / 1_000)}k`;
}
