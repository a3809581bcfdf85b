// Download progress from the updater's events, and the percentage shown.

import type { DownloadEvent } from "./updater";

export interface DownloadProgress {
  readonly downloaded: number;
  readonly total: number | null;
}

/** The progress after one event: Started sets the total, Progress adds a chunk, Finished completes a known total. */
export function nextProgress(progress: DownloadProgress, event: DownloadEvent): DownloadProgress {
  switch (event.event) {
    case "Started": {
      const total = event.data?.contentLength;
      return { downloaded: 0, total: typeof total === "number" && Number.isFinite(total) ? total : null };
    }
    case "Progress":
      return { ...progress, downloaded: progress.downloaded + (Number(event.data?.chunkLength) || 0) };
    case "Finished":
      return progress.total !== null ? { ...progress, downloaded: progress.total } : progress;
  }
}

/** The whole percentage, held within 0 to 100; none without a total above 0. */
export function percentage({ downloaded, total }: DownloadProgress): number | null {
  if (total === null || !(total > 0)) return null;
  return Math.min(100, Math.max(0, Math.round((downloaded / total) * 100)));
}
