// The page's hearing of the Lean set-up. The core sends a set-up's events on
// the channel of the last `lean_setup_start` or `lean_setup_watch`, and the
// sheet that made that channel may be closed long before the set-up ends.
// Every such channel is made here: its messages reach the page-wide
// listeners (the sidebar's Lean line) whether or not a sheet is open, and a
// set-up that fails is told in a message box once, by the page rather than
// by a sheet that may be gone.

import { Channel } from "../shell";
import { tellBox } from "../shell/frame";
import { failureText, readSetupEvent, type SetupEvent } from "./model";

type Listener = (event: SetupEvent) => void;

const listeners = new Set<Listener>();

function hear(message: unknown): void {
  let event: SetupEvent | null;
  try {
    event = readSetupEvent(message);
  } catch (error) {
    console.error("A setup event could not be handled:", error);
    return;
  }
  if (!event) return;
  for (const listener of [...listeners]) {
    try {
      listener(event);
    } catch (error) {
      console.error("A setup event could not be handled:", error);
    }
  }
  if (event.kind === "failed" && !event.cancelled) void tellBox(failureText(event));
}

/**
 * A channel for `lean_setup_start` or `lean_setup_watch`: each message is
 * heard by the page first, then handed to `local` (the sheet's own handling).
 */
export function setupChannel(local: (message: unknown) => void = () => {}): Channel {
  const channel = new Channel((message) => {
    hear(message);
    local(message);
  });
  return channel;
}

/** Listens to every set-up event the page hears; answers the way to stop. */
export function onSetupEvent(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
