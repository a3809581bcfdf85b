import { useEffect, useSyncExternalStore } from "react";
import { type UpdateChecks, updateChecks } from "./checks";
import { percentage } from "./progress";
import "./updates.css";

/** The update card at the window's lower right, and the automatic checks behind it. */
export function UpdateNotice({ checks = updateChecks }: { checks?: UpdateChecks }) {
  const card = useSyncExternalStore(checks.subscribe, checks.getSnapshot);
  useEffect(() => checks.startAutomatic(), [checks]);
  if (!card) return null;
  const { update, state } = card;
  const shown = state.at === "downloading" ? percentage(state.progress) : null;
  return (
    <div className="update-notice" role="status" aria-live="polite" data-state={state.at}>
      <strong>Quorvane {update.version} is available</strong>
      {state.at === "offered" && update.notes && <p className="update-notes">{update.notes}</p>}
      {state.at === "downloading" && (
        <>
          <progress max={100} value={shown ?? undefined} />
          <p>{shown === null ? "Downloading…" : shown < 100 ? `Downloading: ${shown}%` : "Checking and installing…"}</p>
        </>
      )}
      {state.at === "failed" && <p>The update did not install: {state.why}. Nothing was changed.</p>}
      {state.at === "in-place" && <p>It is in place, and starts the next time you open the app.</p>}
      {state.at !== "downloading" && (
        <div className="update-buttons">
          <button type="button" onClick={() => checks.later()}>
            Later
          </button>
          {state.at === "in-place" ? (
            <button type="button" className="primary" onClick={() => void checks.relaunchNow()}>
              Relaunch now
            </button>
          ) : (
            <button type="button" className="primary" onClick={() => void checks.install()}>
              {state.at === "failed" ? "Try again" : "Update and relaunch"}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
