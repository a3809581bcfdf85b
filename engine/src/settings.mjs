// The engine's settings, read from the home the app writes for each engine
// start: "config/config.yaml" (provider, model, turn limit),
// "config/custom_providers/{provider}.json" (the gateway's address, the
// variable that carries its token, the model's context size) and
// "config/prompts/system.md". Read afresh for every turn: the app rewrites
// config.yaml when only the turn limit changes.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

/** A failure the user should read as it stands. */
export class EngineError extends Error {}

const DEFAULT_ROUNDS = 1000;
const DEFAULT_CONTEXT = 128_000;

function readHomeFile(home, ...parts) {
  const path = join(home, ...parts);
  try {
    return { path, text: readFileSync(path, 'utf8') };
  } catch (error) {
    return { path, text: null, error };
  }
}

/**
 * The top-level "KEY: value" settings of config.yaml. Values in double
 * quotes are JSON string literals (the app writes the model that way);
 * indented lines belong to a mapping above them and are not read.
 */
export function topLevelSettings(yaml, path = 'config.yaml') {
  const settings = new Map();
  yaml.split('\n').forEach((raw, index) => {
    const line = raw.replace(/\r$/, '');
    if (line.trim() === '' || line.trimStart().startsWith('#') || /^\s/.test(line)) return;
    const match = /^([A-Za-z_][A-Za-z0-9_]*):(?:\s+(.*))?$/.exec(line);
    if (!match) throw new EngineError(`The engine's settings in ${path} cannot be read: line ${index + 1} is not a setting.`);
    let value = (match[2] ?? '').trim();
    if (value.startsWith('"')) {
      try {
        value = JSON.parse(value);
      } catch {
        throw new EngineError(`The engine's settings in ${path} cannot be read: line ${index + 1} has a broken quoted value.`);
      }
      if (typeof value !== 'string') {
        throw new EngineError(`The engine's settings in ${path} cannot be read: line ${index + 1} has a broken quoted value.`);
      }
    }
    settings.set(match[1], value);
  });
  return settings;
}

function positive(text) {
  if (text === undefined || text === null || !/^\s*\d+\s*$/.test(String(text))) return undefined;
  const number = Number.parseInt(String(text), 10);
  return number > 0 ? number : undefined;
}

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * Everything a turn needs from the home and the environment:
 * {baseURL, token, model, maxRounds, contextLimit, system, toolTimeoutMs}.
 * Throws EngineError with what is wrong and where.
 */
export function readSettings(home, env) {
  const config = readHomeFile(home, 'config', 'config.yaml');
  if (config.text === null) throw new EngineError(`The engine's settings are missing: ${config.path} cannot be read.`);
  const yaml = topLevelSettings(config.text, config.path);

  const providerName = yaml.get('GOOSE_PROVIDER') ?? '';
  if (!/^[A-Za-z0-9_.-]+$/.test(providerName) || providerName.startsWith('.')) {
    throw new EngineError(`The engine's settings in ${config.path} name no usable provider (GOOSE_PROVIDER).`);
  }
  const file = readHomeFile(home, 'config', 'custom_providers', `${providerName}.json`);
  if (file.text === null) throw new EngineError(`Unknown provider "${providerName}": ${file.path} cannot be read.`);
  let provider;
  try {
    provider = JSON.parse(file.text);
  } catch (error) {
    throw new EngineError(`The provider file ${file.path} is not valid JSON: ${error.message}`);
  }
  if (typeof provider !== 'object' || provider === null || Array.isArray(provider)) {
    throw new EngineError(`The provider file ${file.path} does not hold a JSON object.`);
  }
  if (provider.engine !== 'openai') {
    throw new EngineError(
      `Unknown provider kind ${JSON.stringify(provider.engine ?? null)} in ${file.path}: this engine speaks only to the app's OpenAI-style gateway.`,
    );
  }
  let address;
  try {
    address = new URL(String(provider.base_url ?? ''));
  } catch {
    throw new EngineError(`The provider file ${file.path} has no valid gateway address (base_url).`);
  }
  // Model calls go only to the app's own gateway, which holds the keys.
  if (address.protocol !== 'http:' || !LOOPBACK.has(address.hostname)) {
    throw new EngineError(`The provider's address ${address.href} is not the app's local gateway: the engine calls models only through it.`);
  }
  const tokenName = typeof provider.api_key_env === 'string' ? provider.api_key_env : '';
  const token = tokenName ? env[tokenName] : undefined;
  if (!token) throw new EngineError(`The gateway's token is not set (the variable ${tokenName || 'api_key_env'} of the provider file).`);

  const models = Array.isArray(provider.models) ? provider.models : [];
  const model = yaml.get('GOOSE_MODEL') || (typeof models[0]?.name === 'string' ? models[0].name : '');
  if (!model) throw new EngineError(`The engine's settings in ${config.path} name no model (GOOSE_MODEL).`);
  const listed = models.find((entry) => entry?.name === model);

  return {
    baseURL: `${address.href.replace(/\/$/, '')}/v1`,
    token,
    model,
    maxRounds: positive(env.GOOSE_MAX_TURNS) ?? positive(yaml.get('GOOSE_MAX_TURNS')) ?? DEFAULT_ROUNDS,
    contextLimit: positive(env.GOOSE_CONTEXT_LIMIT) ?? positive(listed?.context_limit) ?? DEFAULT_CONTEXT,
    system: readHomeFile(home, 'config', 'prompts', 'system.md').text ?? '',
    toolTimeoutMs: (positive(env.GOOSE_DEFAULT_EXTENSION_TIMEOUT) ?? 900) * 1000,
  };
}
