// The last section of the set-up sheet: what the program keeps on this
// computer, removing the downloaded Lean or Python, and uninstalling.

import { errorText } from "../shell/errors";
import { command } from "../shell";
import { askBox, confirmLeave, tellBox } from "../shell/frame";
import { keyAccountsToForget } from "../model-settings/keys";
import { readModelSettings } from "../model-settings/settings";
import {
  bytesText,
  readStorageStatus,
  removeQuestion,
  STORAGE_NAMES,
  STORAGE_NOTES,
  type StoragePart,
  type StorageStatus,
  uninstallQuestion,
  uninstalledText,
} from "./model";

function readUninstalled(value: unknown): { kept: string | null; trashed: boolean; keysLeft: string[] } {
  const answer = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  return {
    kept: typeof answer.kept === "string" && answer.kept !== "" ? answer.kept : null,
    trashed: answer.trashed === true,
    keysLeft: Array.isArray(answer.keysLeft) ? answer.keysLeft.filter((name): name is string => typeof name === "string") : [],
  };
}

/** Asks, removes and tells; answers once every step is over, failed or not. */
export async function uninstall(): Promise<void> {
  // Unsaved draft edits are the reader's to keep or drop before anything goes.
  if (!(await confirmLeave())) return;
  // What is kept is read now: drafts saved since the section was drawn (or
  // just now, on leaving) are work to ask about.
  const status = readStorageStatus(await command("storage_status"));
  if (!status) throw new Error("What the app keeps could not be read.");
  if (!(await askBox(uninstallQuestion(status), "Uninstall", "Cancel"))) return;
  const work = status.parts.find((part) => part.id === "work");
  const keepWork =
    work !== undefined && work.bytes > 0
      ? await askBox("Keep your drafts and figures? They are moved to a new folder in Documents.", "Keep them", "Delete them")
      : true;
  const accounts = keyAccountsToForget(readModelSettings());
  const answer = readUninstalled(await command("storage_uninstall", { keepWork, accounts }));
  await tellBox(uninstalledText(answer));
  await command("storage_quit");
}

/**
 * The section as last read by the sheet (nothing while unread or
 * unreadable); `read` reads it again.
 */
export function StorageSection({
  status,
  read,
  onChanged,
}: {
  status: StorageStatus | null;
  read: () => Promise<void>;
  onChanged: () => void;
}) {
  if (!status) return null;

  const remove = async (part: StoragePart) => {
    if (!(await askBox(removeQuestion(part), "Remove", "Keep"))) return;
    try {
      await command("storage_remove", { part: part.id });
    } catch (error) {
      await tellBox(errorText(error));
    }
    await read();
    onChanged();
  };

  const onUninstall = async () => {
    try {
      await uninstall();
    } catch (error) {
      await tellBox(`Uninstall stopped: ${errorText(error)}`);
      await read();
    }
  };

  const shown = status.parts.filter((part) => part.bytes > 0);
  return (
    <section id="setup-storage" className="setup-storage">
      <h3>On this computer</h3>
      {shown.length === 0 ? (
        <p>Nothing downloaded yet.</p>
      ) : (
        <ul className="storage-rows">
          {shown.map((part) => (
            <li key={part.id} data-part={part.id}>
              <span>
                {`${STORAGE_NAMES[part.id] ?? part.id} — ${bytesText(part.bytes)}`}
                {STORAGE_NOTES[part.id] && <span className="storage-note"> · {STORAGE_NOTES[part.id]}</span>}
              </span>
              {part.removable && (
                <button type="button" onClick={() => void remove(part)}>
                  Remove
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {status.elanLean && <p className="sheet-note">Lean from elan stays: other tools use it.</p>}
      <button type="button" className="uninstall" onClick={() => void onUninstall()}>
        Uninstall Quorvane…
      </button>
    </section>
  );
}
