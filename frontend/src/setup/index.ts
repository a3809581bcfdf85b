// The set-up sheet, the Lean status line and the storage section.
export { LeanStatus } from "./LeanStatus";
export { SetupSheet } from "./SetupSheet";
export { readSetupAhead } from "./ahead";
export { StorageSection } from "./StorageSection";
