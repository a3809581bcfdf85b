// The model the Python panel asks: the reader's model settings as the core
// takes them. None when the settings name no model or no address.

import type { UpstreamCfg } from "../shell";
import { readJson, STORAGE_KEYS } from "../shell/storage";

const LOCAL = /^https?:\/\/(localhost|127\.\d+\.\d+\.\d+|\[::1\])(:|\/|$)/;

export function chosenUpstream(): UpstreamCfg | null {
  const settings = readJson(STORAGE_KEYS.llm, (value) => value as Record<string, unknown> | null, null);
  if (!settings || typeof settings !== "object") return null;
  const { provider, endpoint, model, maxOutput, maxRounds } = settings;
  if (typeof provider !== "string" || !provider || typeof endpoint !== "string" || !endpoint) return null;
  if (typeof model !== "string" || !model) return null;
  const whole = (v: unknown, low: number, high: number) => (Number.isInteger(v) && (v as number) >= low && (v as number) <= high ? (v as number) : null);
  return {
    provider,
    endpoint,
    model,
    contextLimit: LOCAL.test(endpoint) ? 32_768 : 64_000,
    maxOutput: whole(maxOutput, 1024, 262_144),
    maxRounds: whole(maxRounds, 1, 200) ?? 60,
  };
}
