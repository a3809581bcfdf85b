// Update checks: whether one is due, the check itself, the page-wide store of
// the update card, and what the menu's "Check for Updates…" says.

import { sayBox, tellBox } from "../shell/frame/boxes";
import { confirmLeave } from "../shell/frame/navigation";
import { inDesktopShell } from "../shell";
import { relaunch } from "../shell/process";
import { readText, STORAGE_KEYS, writeText } from "../shell/storage";
import { type DownloadProgress, nextProgress } from "./progress";
import { DOWNLOAD_PAGE, updatesEnabled } from "./settings";
import { appVersion, check, type Update } from "./updater";

export const FIRST_CHECK_MS = 15_000;
export const CHECK_EVERY_MS = 3_600_000;
export const CHECK_DUE_MS = 86_400_000;
export const CHECK_TIMEOUT_MS = 20_000;

/** A published update as the card offers it. */
export interface OfferedUpdate {
  readonly version: string;
  /** The manifest's notes, shown as text. */
  readonly notes: string;
  /** Downloads and installs it, reporting progress. */
  install(onProgress: (progress: DownloadProgress) => void): Promise<void>;
  /** Lets go of it. */
  close(): Promise<void>;
}

export type CheckOutcome =
  | { readonly kind: "no-updater" }
  | { readonly kind: "offered"; readonly update: OfferedUpdate }
  | { readonly kind: "none" }
  | { readonly kind: "failed"; readonly why: string };

export type CardState =
  | { readonly at: "offered" }
  | { readonly at: "downloading"; readonly progress: DownloadProgress }
  | { readonly at: "failed"; readonly why: string }
  | { readonly at: "in-place" };

export interface Card {
  readonly update: OfferedUpdate;
  readonly state: CardState;
}

function message(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Whether a check is due: the last one unknown, unreadable, in the future (the clock moved back) or a day old. */
export function checkIsDue(lastCheck: number | null, now: number): boolean {
  if (lastCheck === null || !Number.isFinite(lastCheck) || lastCheck > now) return true;
  return now - lastCheck >= CHECK_DUE_MS;
}

function offered(update: Update): OfferedUpdate {
  return {
    version: update.version,
    notes: update.body ?? "",
    install: async (onProgress) => {
      let progress: DownloadProgress = { downloaded: 0, total: null };
      await update.downloadAndInstall((event) => {
        progress = nextProgress(progress, event);
        onProgress(progress);
      });
    },
    close: () => update.close(),
  };
}

/** Asks the updater, within its time-out, whether a newer version is published. */
export async function checkForUpdate(): Promise<CheckOutcome> {
  if (!(await updatesEnabled())) return { kind: "no-updater" };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(`no answer within ${CHECK_TIMEOUT_MS / 1000} seconds`), CHECK_TIMEOUT_MS);
  });
  const asked = check({ timeout: CHECK_TIMEOUT_MS });
  try {
    const update = await Promise.race([asked, late]);
    return update ? { kind: "offered", update: offered(update) } : { kind: "none" };
  } catch (error) {
    // An update that arrives after the time-out is let go of.
    void asked.then((update) => update?.close(), () => {}).catch(() => {});
    return { kind: "failed", why: message(error) };
  } finally {
    clearTimeout(timer);
  }
}

function readLastCheck(): number | null {
  const text = readText(STORAGE_KEYS.updateLastCheck);
  return text === null ? null : Number(text);
}

/** What the page does with checks: only one runs at a time, and the card shows what it found. */
export class UpdateChecks {
  #running: Promise<CheckOutcome> | null = null;
  #card: Card | null = null;
  readonly #listeners = new Set<() => void>();

  constructor(private readonly ask: () => Promise<CheckOutcome> = checkForUpdate) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  readonly getSnapshot = (): Card | null => this.#card;

  #set(card: Card | null): void {
    this.#card = card;
    for (const listener of this.#listeners) listener();
  }

  #setState(update: OfferedUpdate, state: CardState): void {
    if (this.#card?.update === update) this.#set({ update, state });
  }

  /**
   * Checks now. A check asked while one runs joins it: a check from the menu
   * then says the outcome of the running one instead of saying nothing.
   */
  async run(fromMenu: boolean): Promise<CheckOutcome> {
    this.#running ??= this.#check().finally(() => {
      this.#running = null;
    });
    const outcome = await this.#running;
    if (fromMenu) await this.#say(outcome);
    return outcome;
  }

  async #check(): Promise<CheckOutcome> {
    const outcome = await this.ask();
    if (outcome.kind === "offered" || outcome.kind === "none") writeText(STORAGE_KEYS.updateLastCheck, String(Date.now()));
    if (outcome.kind === "offered") {
      const former = this.#card?.update;
      this.#set({ update: outcome.update, state: { at: "offered" } });
      if (former && former !== outcome.update) void former.close().catch(() => {});
    }
    return outcome;
  }

  async #say(outcome: CheckOutcome): Promise<void> {
    switch (outcome.kind) {
      case "none":
        return sayBox(`Quorvane ${await appVersion()} is up to date.`);
      case "failed":
        return tellBox("Could not check for updates. Try again when you are online.");
      case "no-updater":
        return sayBox(`This copy of Quorvane does not update itself. New versions are published at ${DOWNLOAD_PAGE}.`);
      case "offered":
        return;
    }
  }

  /** Runs a check when one is due; the automatic timer calls this. */
  async runIfDue(now = Date.now()): Promise<void> {
    if (checkIsDue(readLastCheck(), now)) await this.run(false);
  }

  /** "Later": the card hides until the next offer. */
  later(): void {
    const update = this.#card?.update;
    this.#set(null);
    void update?.close().catch(() => {});
  }

  /** "Update and relaunch" (or "Try again"): installs with progress, then relaunches if the reader may leave. */
  async install(): Promise<void> {
    const update = this.#card?.update;
    if (!update || this.#card?.state.at === "downloading") return;
    if (!(await confirmLeave())) return;
    this.#setState(update, { at: "downloading", progress: { downloaded: 0, total: null } });
    try {
      await update.install((progress) => this.#setState(update, { at: "downloading", progress }));
    } catch (error) {
      this.#setState(update, { at: "failed", why: message(error).replace(/\.+$/, "") });
      return;
    }
    if (await confirmLeave()) {
      try {
        await relaunch();
        return;
      } catch {
        // The new version is installed either way; it starts next time.
      }
    }
    this.#setState(update, { at: "in-place" });
  }

  /** "Relaunch now", once the update is in place. */
  async relaunchNow(): Promise<void> {
    if (await confirmLeave()) await relaunch().catch(() => {});
  }

  /**
   * Inside the program, with self-update on: a first run after 15 s, then one
   * every hour, each checking only when a check is due. Answers how to stop.
   */
  startAutomatic(): () => void {
    let stopped = false;
    let first: ReturnType<typeof setTimeout> | undefined;
    let hourly: ReturnType<typeof setInterval> | undefined;
    if (inDesktopShell()) {
      void updatesEnabled().then((on) => {
        if (!on || stopped) return;
        const tick = () => void this.runIfDue().catch(() => {});
        first = setTimeout(() => {
          tick();
          hourly = setInterval(tick, CHECK_EVERY_MS);
        }, FIRST_CHECK_MS);
      });
    }
    return () => {
      stopped = true;
      clearTimeout(first);
      clearInterval(hourly);
    };
  }
}

/** The page's one store of update checks and the card. */
export const updateChecks = new UpdateChecks();

/** The menu's "Check for Updates…": checks at once and says the outcome. */
export async function checkForUpdatesFromMenu(): Promise<void> {
  await updateChecks.run(true);
}
