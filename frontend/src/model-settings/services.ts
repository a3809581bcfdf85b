// The hosted services the model settings know by name: their base
// addresses, the pages where a key is made, and OpenRouter's sign-in and key
// pages. One table, so that tests can point every service at a loopback
// double and the rules that go by host follow.

export type HostedId =
  | "openrouter"
  | "deepseek"
  | "openai-cloud"
  | "anthropic-cloud"
  | "gemini"
  | "qwen"
  | "kimi"
  | "mistral"
  | "groq";

/** Services whose host matters to the rules but that have no preset of their own. */
export type OtherServiceId = "kimi-cn" | "glm" | "glm-cn";

export interface ServiceTable {
  /** Scheme, host and port of each service's API, without a path. */
  readonly origins: Readonly<Record<HostedId | OtherServiceId, string>>;
  /** The page where a key for a hosted preset is made. */
  readonly keyPages: Readonly<Record<HostedId, string>>;
  /** OpenRouter's sign-in page, to which the sign-in adds its query. */
  readonly openRouterSignIn: string;
  /** OpenRouter's page of the account's keys. */
  readonly openRouterKeys: string;
}

const PUBLIC: ServiceTable = {
  origins: {
    openrouter: "https://openrouter.ai",
    deepseek: "https://api.deepseek.com",
    "openai-cloud": "https://api.openai.com",
    "anthropic-cloud": "https://api.anthropic.com",
    gemini: "https://generativelanguage.googleapis.com",
    qwen: "https://dashscope-intl.aliyuncs.com",
    kimi: "https://api.moonshot.ai",
    mistral: "https://api.mistral.ai",
    groq: "https://api.groq.com",
    "kimi-cn": "https://api.moonshot.cn",
    glm: "https://api.z.ai",
    "glm-cn": "https://open.bigmodel.cn",
  },
  keyPages: {
    openrouter: "https://openrouter.ai/settings/keys",
    deepseek: "https://platform.deepseek.com/api_keys",
    "openai-cloud": "https://platform.openai.com/api-keys",
    "anthropic-cloud": "https://console.anthropic.com/settings/keys",
    gemini: "https://aistudio.google.com/apikey",
    qwen: "https://modelstudio.console.alibabacloud.com/?tab=playground#/api-key",
    kimi: "https://platform.moonshot.ai/console/api-keys",
    mistral: "https://console.mistral.ai/api-keys",
    groq: "https://console.groq.com/keys",
  },
  openRouterSignIn: "https://openrouter.ai/auth",
  openRouterKeys: "https://openrouter.ai/settings/keys",
};

let current: ServiceTable = PUBLIC;

/** The table in force. */
export function services(): ServiceTable {
  return current;
}

/** Replaces parts of the table (tests point services at their doubles); `resetServices` puts the public one back. */
export function configureServices(change: {
  origins?: Partial<ServiceTable["origins"]>;
  keyPages?: Partial<ServiceTable["keyPages"]>;
  openRouterSignIn?: string;
  openRouterKeys?: string;
}): void {
  current = {
    origins: { ...current.origins, ...change.origins },
    keyPages: { ...current.keyPages, ...change.keyPages },
    openRouterSignIn: change.openRouterSignIn ?? current.openRouterSignIn,
    openRouterKeys: change.openRouterKeys ?? current.openRouterKeys,
  };
}

export function resetServices(): void {
  current = PUBLIC;
}
