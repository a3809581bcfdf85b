// Keys are kept by the core in the system's secret store; the page only asks
// whether one is there, and hands a typed key over once. A key never goes
// into local storage, the console or a log. What the page does remember is
// the names of the accounts it stored keys under, so that uninstalling can
// forget keys of addresses the reader has since left.

import { command, inDesktopShell } from "../shell";
import { errorText } from "../shell/errors";
import { pageStorage } from "../shell/storage";
import { HOSTED_PRESETS, hostedEndpoint, keyAccount, LOCAL_PRESETS, localEndpoint, type ModelSettings } from "./settings";

/** Where the names of the accounts keys were stored under are kept: a JSON array of texts. */
export const KEY_ACCOUNTS_KEY = "kvd.key.accounts";

/** The account names the core accepts. */
const ACCOUNT = /^(local|openai|anthropic|openrouter|host:[a-z0-9.-]{1,253})$/;

const listeners = new Set<() => void>();

/** Adds a listener told after every key change, successful or not; answers its removal. */
export function onKeys(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

// The core's last answer per account, so that a dialog opened again shows the
// key state at once while it asks again.
const lastAnswers = new Map<string, boolean>();

/** Whether the core holds a key for the account; false outside the program or on any error. */
export async function keyKnown(account: string): Promise<boolean> {
  if (!inDesktopShell()) return false;
  try {
    const known = (await command("secret_known", { account })) === true;
    lastAnswers.set(account, known);
    return known;
  } catch {
    return false;
  }
}

/** The last answer `keyKnown` had for the account in this page, if any. */
export function lastKeyKnown(account: string): boolean | undefined {
  return lastAnswers.get(account);
}

/** Forgets the remembered answers (tests). */
export function forgetKeyAnswers(): void {
  lastAnswers.clear();
}

/** The account names recorded as having had a key stored. */
export function recordedKeyAccounts(): string[] {
  try {
    const text = pageStorage()?.getItem(KEY_ACCOUNTS_KEY);
    if (!text) return [];
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return [...new Set(value.filter((name): name is string => typeof name === "string" && ACCOUNT.test(name)))];
  } catch {
    return [];
  }
}

function recordAccount(account: string, kept: boolean): void {
  const known = recordedKeyAccounts();
  const next = kept ? [...new Set([...known, account])] : known.filter((name) => name !== account);
  if (next.length === known.length && next.every((name, i) => name === known[i])) return;
  try {
    pageStorage()?.setItem(KEY_ACCOUNTS_KEY, JSON.stringify(next));
  } catch {
    // A refusing storage only loses the record; the keys themselves are the core's.
  }
}

/**
 * Stores a key for an account (the empty value forgets it). Answers nothing
 * when the core kept it, else the failure's text; every listener is told
 * either way, since a refused key is still used until the program quits.
 */
export async function saveKey(account: string, value: string): Promise<string | undefined> {
  let failure: string | undefined;
  try {
    await command("secret_set", { account, value });
    recordAccount(account, value !== "");
    lastAnswers.set(account, value !== "");
  } catch (error) {
    failure = errorText(error);
    // The core goes on using a refused key until it quits; ask again rather than guess.
    lastAnswers.delete(account);
  }
  for (const listener of [...listeners]) listener();
  return failure;
}

/**
 * The accounts whose keys uninstalling forgets: every preset's, the current
 * settings', and every account a key was stored under, each once.
 */
export function keyAccountsToForget(current: ModelSettings): string[] {
  const accounts = [
    ...LOCAL_PRESETS.map((preset) => keyAccount({ provider: preset.provider, endpoint: localEndpoint(preset) })),
    ...HOSTED_PRESETS.map((preset) => keyAccount({ provider: preset.provider, endpoint: hostedEndpoint(preset) })),
    keyAccount(current),
    ...recordedKeyAccounts(),
  ];
  return [...new Set(accounts.filter((account): account is string => account !== null))];
}
