// Update checks and the update card: a daily check inside the program when it
// updates itself, the menu's check, and installing only when the reader asks.
export { UpdateNotice } from "./UpdateNotice";
export {
  CHECK_DUE_MS,
  CHECK_EVERY_MS,
  CHECK_TIMEOUT_MS,
  checkForUpdate,
  checkForUpdatesFromMenu,
  checkIsDue,
  FIRST_CHECK_MS,
  UpdateChecks,
  updateChecks,
  type Card,
  type CardState,
  type CheckOutcome,
  type OfferedUpdate,
} from "./checks";
export { nextProgress, percentage, type DownloadProgress } from "./progress";
export { DOWNLOAD_PAGE, PAGE_VERSION, updatesConfigured, updatesEnabled } from "./settings";
export { appVersion, check, Update, type CheckOptions, type DownloadEvent } from "./updater";
