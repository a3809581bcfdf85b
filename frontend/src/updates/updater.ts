// The page's side of the desktop shell's updater: a check that answers the
// published update (held by the core as a resource) or nothing, its download
// and installation with progress on a per-call channel, and the resources
// closed when the page lets go of them.

import { Channel, invoke, Resource } from "../shell";
import { PAGE_VERSION } from "./settings";

/** A download's progress event, as the core sends it on the channel. */
export type DownloadEvent =
  | { readonly event: "Started"; readonly data: { readonly contentLength?: number | null } }
  | { readonly event: "Progress"; readonly data: { readonly chunkLength: number } }
  | { readonly event: "Finished"; readonly data?: unknown };

/** What the core answers for a published update. */
interface UpdateAnswer {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date?: string | null;
  readonly body?: string | null;
  readonly rawJson: Record<string, unknown>;
}

export interface CheckOptions {
  /** Extra request headers, as name and value pairs. */
  readonly headers?: readonly (readonly [string, string])[];
  /** How long the core may take, in milliseconds. */
  readonly timeout?: number;
}

/** A published update, newer than this copy, held by the core until it is closed. */
export class Update extends Resource {
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  /** The release notes of the manifest. */
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;
  #downloaded: Resource | null = null;

  constructor(answer: UpdateAnswer) {
    super(answer.rid);
    this.currentVersion = answer.currentVersion;
    this.version = answer.version;
    this.date = answer.date ?? null;
    this.body = answer.body ?? null;
    this.rawJson = answer.rawJson;
  }

  /** Downloads the update; the bytes stay with the core for `install`. */
  async download(onEvent: (event: DownloadEvent) => void = () => {}): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    const rid = await invoke<number>("plugin:updater|download", { onEvent: channel, rid: this.rid });
    this.#downloaded = new Resource(rid);
  }

  /** Installs what `download` fetched. */
  async install(): Promise<void> {
    await invoke<null>("plugin:updater|install", { updateRid: this.rid, bytesRid: this.#downloaded?.rid ?? null });
    await this.#downloaded?.close().catch(() => {});
    this.#downloaded = null;
  }

  /** Downloads and installs in one call, with progress. */
  async downloadAndInstall(onEvent: (event: DownloadEvent) => void = () => {}): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    await invoke<null>("plugin:updater|download_and_install", { onEvent: channel, rid: this.rid });
  }

  /** Lets go of the update and of downloaded bytes not installed. */
  override async close(): Promise<void> {
    await this.#downloaded?.close().catch(() => {});
    this.#downloaded = null;
    await super.close();
  }
}

/** Asks the core whether a newer version is published: the update, or nothing. */
export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const answer = await invoke<UpdateAnswer | null>("plugin:updater|check", {
    ...(options.headers ? { headers: options.headers } : {}),
    ...(options.timeout !== undefined ? { timeout: options.timeout } : {}),
  });
  return answer ? new Update(answer) : null;
}

/** The program's version as the platform says it, else the page's own. */
export async function appVersion(): Promise<string> {
  try {
    const version = await invoke<unknown>("plugin:app|version");
    return typeof version === "string" && version ? version : PAGE_VERSION;
  } catch {
    return PAGE_VERSION;
  }
}
