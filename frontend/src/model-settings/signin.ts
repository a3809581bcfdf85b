// Signing in to OpenRouter in the reader's browser: an authorisation code
// with a PKCE challenge, received by the core's loopback listener and
// exchanged by the core for a key it keeps. The page never sees the key.

import { command } from "../shell";
import { errorText } from "../shell/errors";
import { services } from "./services";

/** OpenRouter's description of the signed-in key, as the page reads it. */
export interface AccountInfo {
  readonly label: string;
  /** Dollars spent. */
  readonly usage: number;
  /** Dollars allowed, or none for no limit. */
  readonly limit: number | null;
  readonly freeTier: boolean;
}

export interface FinishResult {
  readonly info: AccountInfo | null;
  /** The keychain's text when it would not keep the key (it then lasts until the program quits). */
  readonly kept: string | null;
}

export interface PkcePair {
  readonly verifier: string;
  readonly challenge: string;
}

/** Listening on the loopback address was refused: the sign-in falls back to pasting the code. */
export class ListenRefused extends Error {
  override readonly name = "ListenRefused";
}

export const OAUTH_PAGES = {
  okTitle: "Signed in to OpenRouter",
  okMessage: "You can close this tab and go back to Quorvane.",
  failTitle: "Not signed in",
  failMessage: "OpenRouter did not sign you in. Go back to Quorvane and try again.",
} as const;

/** Bytes in base64url without padding. */
export function base64Url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomBytes(count: number): Uint8Array {
  const bytes = new Uint8Array(count);
  crypto.getRandomValues(bytes);
  return bytes;
}

/** The S256 challenge of a verifier: its text's SHA-256 digest in base64url. */
export async function pkceChallenge(verifier: string): Promise<string> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) throw new Error("This page cannot make a sign-in code: its secure functions are missing.");
  return base64Url(new Uint8Array(await subtle.digest("SHA-256", new TextEncoder().encode(verifier))));
}

/** A fresh verifier of 32 random bytes (43 characters) and its challenge. */
export async function pkcePair(): Promise<PkcePair> {
  const verifier = base64Url(randomBytes(32));
  return { verifier, challenge: await pkceChallenge(verifier) };
}

/** A fresh callback path: 18 random bytes, 24 characters. */
export function callbackPath(): string {
  return base64Url(randomBytes(18));
}

/** OpenRouter's sign-in page with the callback (when there is one), the challenge and the key's label, in that order. */
export function signInAddress(challenge: string, callback: string | null, label = "Quorvane"): string {
  const query = new URLSearchParams();
  if (callback !== null) query.append("callback_url", callback);
  query.append("code_challenge", challenge);
  query.append("code_challenge_method", "S256");
  query.append("key_label", label);
  return `${services().openRouterSignIn}?${query.toString()}`;
}

/** Reads OpenRouter's description of a key; none when the answer is not an object. */
export function accountInfo(value: unknown): AccountInfo | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const info = value as Record<string, unknown>;
  const number = (v: unknown) => typeof v === "number" && Number.isFinite(v);
  return {
    label: typeof info.label === "string" ? info.label : "",
    usage: number(info.usage) ? (info.usage as number) : 0,
    limit: number(info.limit) ? (info.limit as number) : null,
    freeTier: info.is_free_tier === true,
  };
}

const wholeDollars = new Intl.NumberFormat("en-GB", { maximumFractionDigits: 0 });

/** An amount in dollars: two decimals below 10, else rounded with thousands separators. */
export function dollars(amount: number): string {
  return Math.abs(amount) < 10 ? `$${amount.toFixed(2)}` : `$${wholeDollars.format(Math.round(amount))}`;
}

/** The account line of a signed-in reader. */
export function accountText(info: AccountInfo): string {
  let text = "Signed in to OpenRouter";
  if (info.label) text += ` (key “${info.label}”)`;
  text += `: ${dollars(info.usage)} used`;
  if (info.limit !== null) text += ` of ${dollars(info.limit)}`;
  if (info.freeTier) text += ", free models only until credits are added";
  return `${text}.`;
}

// The last description read in this page, shown at once while it is asked again.
let lastInfo: AccountInfo | null | undefined;

/** The key's description from the core; none when not signed in or on any failure. */
export async function readAccountInfo(): Promise<AccountInfo | null> {
  try {
    lastInfo = accountInfo(await command("openrouter_key_info"));
  } catch {
    lastInfo = null;
  }
  return lastInfo;
}

/** What `readAccountInfo` last answered in this page; nothing before it first answered. */
export function lastAccountInfo(): AccountInfo | null | undefined {
  return lastInfo;
}

/** Forgets the last description (tests). */
export function forgetAccountInfo(): void {
  lastInfo = undefined;
}

/** Exchanges a code and its verifier for a key the core keeps. */
export async function finishSignIn(code: string, verifier: string): Promise<FinishResult> {
  const answer = (await command("openrouter_finish", { code, verifier })) as unknown;
  const result = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : {};
  return { info: accountInfo(result.info), kept: typeof result.kept === "string" ? result.kept : null };
}

/**
 * Signs in through the browser and the core's loopback listener. Answers the
 * finished sign-in, or nothing when aborted or when no code came; throws
 * `ListenRefused` when the listener could not be opened, and the failure's
 * text for anything else. The port is cancelled at once on abort, and
 * always at the end.
 */
export async function signIn(signal: AbortSignal, seconds = 300): Promise<FinishResult | undefined> {
  const pair = await pkcePair();
  if (signal.aborted) return undefined;
  const path = callbackPath();
  let port: unknown;
  try {
    port = await command("oauth_listen", { path });
  } catch (error) {
    throw new ListenRefused(errorText(error));
  }
  if (typeof port !== "number") throw new ListenRefused("the program opened no port");
  let cancelled = false;
  const cancel = () => {
    if (cancelled) return;
    cancelled = true;
    command("oauth_cancel", { port: port as number }).catch(() => {});
  };
  if (signal.aborted) {
    cancel();
    return undefined;
  }
  let onAbort = () => {};
  const aborted = new Promise<undefined>((done) => {
    onAbort = () => {
      cancel();
      done(undefined);
    };
  });
  signal.addEventListener("abort", onAbort);
  try {
    await Promise.race([command("ai_open_url", { url: signInAddress(pair.challenge, `http://localhost:${port}/${path}`) }), aborted]);
    if (signal.aborted) return undefined;
    const waiting = command("oauth_wait", { port, timeoutSecs: seconds, ...OAUTH_PAGES }).catch(() => null);
    const code: unknown = await Promise.race([waiting, aborted]);
    if (signal.aborted || typeof code !== "string" || code === "") return undefined;
    return await finishSignIn(code, pair.verifier);
  } finally {
    signal.removeEventListener("abort", onAbort);
    cancel();
  }
}

/** The fallback when listening is refused: opens the sign-in page without a callback and answers the verifier to finish with. */
export async function startPastedSignIn(): Promise<string> {
  const pair = await pkcePair();
  await command("ai_open_url", { url: signInAddress(pair.challenge, null) });
  return pair.verifier;
}
