import { useEffect, useRef, useState } from "react";
import { errorText } from "../shell/errors";
import { command } from "../shell";
import { saveKey } from "./keys";
import { services } from "./services";
import { type AccountInfo, accountText, type FinishResult, finishSignIn, ListenRefused, signIn, startPastedSignIn } from "./signin";

export type SignInState =
  | { readonly state: "idle"; readonly message?: string }
  | { readonly state: "waiting" }
  | { readonly state: "paste"; readonly verifier: string; readonly message?: string }
  | { readonly state: "error"; readonly message: string };

export interface SignInBlockProps {
  /** The signed-in key's description, or none. */
  readonly account: AccountInfo | null;
  /** Called after every change of the sign-in: a finished sign-in (with its result) or a sign-out. */
  readonly onSignedIn: (result: FinishResult | null) => void;
}

/** OpenRouter's account and sign-in, in the model settings. */
export function SignInBlock({ account, onSignedIn }: SignInBlockProps) {
  const [sign, setSign] = useState<SignInState>({ state: "idle" });
  const [code, setCode] = useState("");
  const running = useRef<AbortController | null>(null);

  // Closing the dialog while the browser is still out stops the waiting.
  useEffect(() => () => running.current?.abort(), []);

  const finished = (result: FinishResult) => {
    setSign({
      state: "idle",
      message: result.kept ? `Signed in; the system would not keep the key (${result.kept}), so it lasts until Quorvane quits.` : undefined,
    });
    setCode("");
    onSignedIn(result);
  };

  const start = async () => {
    const controller = new AbortController();
    running.current = controller;
    setSign({ state: "waiting" });
    try {
      const result = await signIn(controller.signal);
      if (controller.signal.aborted) return;
      if (result) finished(result);
      else setSign({ state: "idle" });
    } catch (error) {
      if (controller.signal.aborted) return;
      if (!(error instanceof ListenRefused)) {
        setSign({ state: "error", message: errorText(error) });
        return;
      }
      try {
        setSign({ state: "paste", verifier: await startPastedSignIn() });
      } catch (failure) {
        setSign({ state: "error", message: errorText(failure) });
      }
    } finally {
      if (running.current === controller) running.current = null;
    }
  };

  const stopWaiting = () => {
    running.current?.abort();
    running.current = null;
    setSign({ state: "idle" });
  };

  const finishPasted = async (verifier: string) => {
    try {
      finished(await finishSignIn(code.trim(), verifier));
    } catch (error) {
      setSign({ state: "error", message: errorText(error) });
    }
  };

  const signOut = async () => {
    const failure = await saveKey("openrouter", "");
    setSign(failure ? { state: "error", message: failure } : { state: "idle" });
    onSignedIn(null);
  };

  const message = "message" in sign ? sign.message : undefined;

  return (
    <div className="signin-block" data-signin={account ? "signed-in" : sign.state}>
      {account ? (
        <>
          <p className="signin-account">{accountText(account)}</p>
          <div className="model-buttons">
            <button type="button" data-tip="Sign out of OpenRouter: forget the key kept for it" onClick={() => void signOut()}>
              Sign out
            </button>
            <button
              type="button"
              data-tip="Manage your OpenRouter keys, in your browser"
              onClick={() => void command("ai_open_url", { url: services().openRouterKeys }).catch(() => {})}
            >
              Manage keys
            </button>
          </div>
        </>
      ) : sign.state === "waiting" ? (
        <div className="model-buttons">
          <p className="signin-waiting">Finish signing in in your browser…</p>
          <button type="button" data-tip="Stop waiting for the sign-in" onClick={stopWaiting}>
            Cancel
          </button>
        </div>
      ) : sign.state === "paste" ? (
        <div className="model-buttons">
          <label className="model-field">
            <span>Code from OpenRouter</span>
            <input type="text" autoComplete="off" spellCheck={false} value={code} onChange={(event) => setCode(event.target.value)} />
          </label>
          <button type="button" data-tip="Use this code" disabled={code.trim() === ""} onClick={() => void finishPasted(sign.verifier)}>
            Use it
          </button>
        </div>
      ) : (
        <button
          type="button"
          className="primary"
          data-tip="Sign in with OpenRouter, in your browser: no key to copy"
          onClick={() => void start()}
        >
          Sign in with OpenRouter
        </button>
      )}
      {message && <p className={sign.state === "error" ? "model-error" : "model-hint"}>{message}</p>}
    </div>
  );
}
