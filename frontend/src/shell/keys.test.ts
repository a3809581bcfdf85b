import { expect, test } from "vitest";
import { shortcutText, withCommandKey } from "./keys";

test.each([
  ["K", false, false, "Ctrl+K"],
  ["K", false, true, "⌘K"],
  ["G", true, false, "Shift+Ctrl+G"],
  ["G", true, true, "⇧⌘G"],
])("%s with shift %s on macOS %s is written %s", (key, shift, mac, text) => {
  expect(shortcutText(key, { shift }, mac)).toBe(text);
});

test.each([
  [{ ctrlKey: true }, false, true],
  [{ metaKey: true }, false, false],
  [{ metaKey: true }, true, true],
  [{ ctrlKey: true }, true, false],
  [{ ctrlKey: true, altKey: true }, false, false],
])("the keys %o count as the command key on macOS %s: %s", (keys, mac, held) => {
  const event = { ctrlKey: false, metaKey: false, altKey: false, ...keys } as KeyboardEvent;
  expect(withCommandKey(event, mac)).toBe(held);
});
