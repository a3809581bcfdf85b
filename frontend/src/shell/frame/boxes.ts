// Message boxes for every part of the page: the core's native boxes inside
// the desktop program, the browser's confirm and alert outside it.

import { command, inDesktopShell } from "..";

/** Asks a question; answers whether the reader chose the first button. */
export async function askBox(message: string, ok = "OK", cancel = "Cancel"): Promise<boolean> {
  if (!inDesktopShell()) return window.confirm(message);
  return command("ask", { message, ok, cancel });
}

/** Says something that went well. */
export async function sayBox(message: string): Promise<void> {
  if (!inDesktopShell()) return window.alert(message);
  await command("say", { message });
}

/** Tells of something that went wrong. */
export async function tellBox(message: string): Promise<void> {
  if (!inDesktopShell()) return window.alert(message);
  await command("tell", { message });
}
