// Secrets the engine's standard error or a tool's answer may carry: the
// gateway's bearer token and providers' keys. They are masked before the
// page shows a text or keeps it in a saved transcript.

const HIDDEN = "[hidden]";

const PATTERNS: readonly [RegExp, string][] = [
  // "Authorization: Bearer abc…" and any other bearer credential.
  [/\bBearer\s+[^\s"',;)\]}]+/gi, `Bearer ${HIDDEN}`],
  // Named credentials: api_key=…, "x-api-key": "…", token: …, secret=…, password=…
  [/\b((?:x-)?api[-_]?key|access[-_]?token|token|secret|password)(["']?\s*[:=]\s*["']?)([^\s"',;)\]}]{6,})/gi, `$1$2${HIDDEN}`],
  // Providers' key shapes: sk-…, sk-ant-…, sk-or-v1-…, AIza…, gsk_…, xai-…, hf_…, ghp_…
  [/\b(?:sk|pk|rk)-[A-Za-z0-9_-]{16,}/g, HIDDEN],
  [/\bAIza[0-9A-Za-z_-]{30,}/g, HIDDEN],
  [/\b(?:gsk|xai|hf|ghp|gho|ghs|github_pat|glpat)[_-][A-Za-z0-9_-]{16,}/g, HIDDEN],
  // Hexadecimal tokens of 32 digits or more, as the gateway's own.
  [/\b[0-9a-f]{32,}\b/gi, HIDDEN],
];

/** The text with bearer tokens and key-shaped strings replaced by "[hidden]". */
export function maskSecrets(text: string): string {
  let out = text;
  for (const [pattern, replacement] of PATTERNS) out = out.replace(pattern, replacement);
  return out;
}

/** A JSON value with every string in it masked. */
export function maskSecretsIn(value: unknown): unknown {
  if (typeof value === "string") return maskSecrets(value);
  if (Array.isArray(value)) return value.map(maskSecretsIn);
  if (typeof value === "object" && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, maskSecretsIn(item)]));
  }
  return value;
}
