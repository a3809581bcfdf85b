// Shortcuts name the command key of the reader's system: ⌘ on macOS, Ctrl
// elsewhere (the program is built and used on Linux too).

/** Whether the page runs on macOS, where shortcuts use the Command key. */
export function onMac(): boolean {
  if (typeof navigator === "undefined") return false;
  return /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
}

/** How a shortcut with the command key is written: "⌘K" and "⇧⌘G" on macOS, "Ctrl+K" and "Shift+Ctrl+G" elsewhere. */
export function shortcutText(key: string, { shift = false } = {}, mac = onMac()): string {
  if (mac) return `${shift ? "⇧" : ""}⌘${key}`;
  return `${shift ? "Shift+" : ""}Ctrl+${key}`;
}

/** Whether a key event holds the command key (⌘ on macOS, Ctrl elsewhere) and no Alt. */
export function withCommandKey(event: KeyboardEvent, mac = onMac()): boolean {
  return (mac ? event.metaKey : event.ctrlKey) && !event.altKey;
}
