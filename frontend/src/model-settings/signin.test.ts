// @vitest-environment jsdom
import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import {
  accountInfo,
  accountText,
  base64Url,
  callbackPath,
  dollars,
  ListenRefused,
  OAUTH_PAGES,
  pkceChallenge,
  pkcePair,
  signIn,
  signInAddress,
} from "./signin";

describe("PKCE", () => {
  // RFC 7636, Appendix B.
  const OCTETS = [
    116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121,
  ];
  const VERIFIER = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

  test("the RFC's example: its octets give its verifier, and its verifier its challenge", async () => {
    expect(base64Url(new Uint8Array(OCTETS))).toBe(VERIFIER);
    expect(await pkceChallenge(VERIFIER)).toBe("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  });

  test("1,000 fresh pairs: 43-character verifiers, and challenges as other implementations compute them", async () => {
    // oauth4webapi is compared with when it is installed; Node's own SHA-256 always.
    const name = "oauth4webapi";
    const oauth = (await import(/* @vite-ignore */ name).catch(() => null)) as { calculatePKCECodeChallenge(v: string): Promise<string> } | null;
    const seen = new Set<string>();
    for (let i = 0; i < 1_000; i++) {
      const { verifier, challenge } = await pkcePair();
      expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
      seen.add(verifier);
      expect(challenge).toBe(createHash("sha256").update(verifier).digest("base64url"));
      if (oauth) expect(challenge).toBe(await oauth.calculatePKCECodeChallenge(verifier));
    }
    expect(seen.size).toBe(1_000);
  });

  test("callback paths are 24 characters the core's listener takes", () => {
    for (let i = 0; i < 100; i++) expect(callbackPath()).toMatch(/^[A-Za-z0-9_-]{24}$/);
  });

  test("the sign-in address carries its query in order, with or without a callback", () => {
    const withCallback = new URL(signInAddress("CH", "http://localhost:5000/abc"));
    expect(withCallback.origin + withCallback.pathname).toBe("https://openrouter.ai/auth");
    expect([...withCallback.searchParams]).toEqual([
      ["callback_url", "http://localhost:5000/abc"],
      ["code_challenge", "CH"],
      ["code_challenge_method", "S256"],
      ["key_label", "Quorvane"],
    ]);
    expect([...new URL(signInAddress("CH", null, "Mine")).searchParams.keys()]).toEqual(["code_challenge", "code_challenge_method", "key_label"]);
  });
});

describe("the account", () => {
  test.each([
    [{ label: "Laptop", usage: 0.5, limit: 20, is_free_tier: false }, { label: "Laptop", usage: 0.5, limit: 20, freeTier: false }],
    [{ usage: "3", limit: "x", is_free_tier: "true" }, { label: "", usage: 0, limit: null, freeTier: false }],
    [{ is_free_tier: true, limit: null }, { label: "", usage: 0, limit: null, freeTier: true }],
    [null, null],
    ["signed in", null],
    [[1], null],
  ])("%j reads as %j", (answer, info) => {
    expect(accountInfo(answer)).toEqual(info);
  });

  test.each([
    [0, "$0.00"],
    [0.005, "$0.01"],
    [9.994, "$9.99"],
    [10, "$10"],
    [1_234.5, "$1,235"],
    [1_000_000, "$1,000,000"],
  ])("%f dollars are written %s", (amount, text) => {
    expect(dollars(amount)).toBe(text);
  });

  test.each([
    [{ label: "", usage: 0.25, limit: null, freeTier: true }, "Signed in to OpenRouter: $0.25 used, free models only until credits are added."],
    [{ label: "Laptop", usage: 12.5, limit: 1_500, freeTier: false }, "Signed in to OpenRouter (key “Laptop”): $13 used of $1,500."],
  ])("%j", (info, text) => {
    expect(accountText(info)).toBe(text);
  });
});

describe("signing in", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = installFakeCore();
  });
  afterEach(() => {
    core.uninstall();
    vi.unstubAllGlobals();
  });

  /** A wait the test answers when it likes. */
  function heldWait() {
    let answer: (code: string | null) => void = () => {};
    core.answer("oauth_wait", () => new Promise((done) => (answer = done)));
    return (code: string | null) => answer(code);
  }

  const commandsCalled = () => core.calls.map((call) => call.command);

  test("listens, opens the browser at the callback, waits, and finishes with the verifier of the challenge", async () => {
    const result = await signIn(new AbortController().signal);
    expect(result).toEqual({ info: { label: "Quorvane", usage: 0.25, limit: null, freeTier: true }, kept: null });
    expect(commandsCalled()).toEqual(["oauth_listen", "ai_open_url", "oauth_wait", "openrouter_finish", "oauth_cancel"]);
    const [{ path }] = core.callsOf("oauth_listen");
    const opened = new URL(String(core.callsOf("ai_open_url")[0].url));
    expect(opened.searchParams.get("callback_url")).toBe(`http://localhost:49152/${String(path)}`);
    expect(core.callsOf("oauth_wait")).toEqual([{ port: 49_152, timeoutSecs: 300, ...OAUTH_PAGES }]);
    const [{ code, verifier }] = core.callsOf("openrouter_finish");
    expect(code).toBe("fake-code");
    expect(opened.searchParams.get("code_challenge")).toBe(createHash("sha256").update(String(verifier)).digest("base64url"));
    expect(core.callsOf("oauth_cancel")).toEqual([{ port: 49_152 }]);
  });

  test("an abort while waiting cancels the port at once, and a code arriving later is ignored", async () => {
    const answer = heldWait();
    const controller = new AbortController();
    const running = signIn(controller.signal, 30);
    await vi.waitFor(() => expect(core.callsOf("oauth_wait")).toHaveLength(1));
    controller.abort();
    expect(await running).toBeUndefined();
    expect(core.callsOf("oauth_cancel")).toEqual([{ port: 49_152 }]);
    answer("late-code");
    await new Promise((done) => setTimeout(done, 10));
    expect(core.callsOf("openrouter_finish")).toEqual([]);
    expect(core.callsOf("oauth_cancel")).toHaveLength(1);
  });

  test.each<[string, () => void]>([
    ["no code", () => core.answer("oauth_wait", null)],
    ["an empty code", () => core.answer("oauth_wait", "")],
    ["a failed wait", () => core.fail("oauth_wait", "that sign-in is no longer waiting")],
  ])("%s ends with nothing and the port cancelled", async (_, arrange) => {
    arrange();
    expect(await signIn(new AbortController().signal)).toBeUndefined();
    expect(core.callsOf("openrouter_finish")).toEqual([]);
    expect(core.callsOf("oauth_cancel")).toHaveLength(1);
  });

  test("an abort before listening asks nothing", async () => {
    const controller = new AbortController();
    controller.abort();
    expect(await signIn(controller.signal)).toBeUndefined();
    expect(core.calls).toEqual([]);
  });

  test.each<[string, () => void, unknown]>([
    ["listening refused", () => core.fail("oauth_listen", "Quorvane could not wait for the browser here: denied"), ListenRefused],
    ["a listener with no port", () => core.answer("oauth_listen", null), ListenRefused],
    ["the exchange failing", () => core.fail("openrouter_finish", "OpenRouter's answer had no key."), "OpenRouter's answer had no key."],
    ["the browser not opening", () => core.fail("ai_open_url", "Only https pages are opened."), "Only https pages are opened."],
  ])("%s rejects, and any opened port is cancelled", async (_, arrange, failure) => {
    arrange();
    const running = signIn(new AbortController().signal);
    if (failure === ListenRefused) await expect(running).rejects.toBeInstanceOf(ListenRefused);
    else await expect(running).rejects.toBe(failure);
    expect(core.callsOf("oauth_cancel")).toEqual(failure === ListenRefused ? [] : [{ port: 49_152 }]);
  });

  test("without the page's secure functions the sign-in fails with a text of its own", async () => {
    vi.stubGlobal("crypto", { getRandomValues: (bytes: Uint8Array) => bytes });
    await expect(signIn(new AbortController().signal)).rejects.toThrow("This page cannot make a sign-in code: its secure functions are missing.");
    expect(core.calls).toEqual([]);
  });
});
