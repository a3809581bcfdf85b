import { useEffect, useRef } from "react";

// The dialogs and sheets open now, the one in front last. One listener for
// the whole page calls the front one's latest `onClose`, and a dialog keeps
// its place however often it draws again. A listener of each dialog's own,
// removed and added again whenever its `onClose` changed, could miss the key:
// when an earlier listener's update redraws the page between two listeners
// of one key press, as the browser lets React do, the dialog's listener is
// removed during the dispatch and its new one is not called. A dialog whose
// script arrived after a sheet had opened then stayed open on Escape.
const open: { readonly current: (event: KeyboardEvent) => void }[] = [];
let listening = false;

function onKey(event: KeyboardEvent): void {
  if (event.key === "Escape") open.at(-1)?.current(event);
}

/**
 * Calls `onClose` when Escape is pressed anywhere in the page while this is
 * the front dialog; it is given the key's event, which an editor inside the
 * dialog may have taken for itself already.
 */
export function useEscape(onClose: (event: KeyboardEvent) => void): void {
  const latest = useRef(onClose);
  useEffect(() => {
    latest.current = onClose;
  });
  useEffect(() => {
    if (!listening) {
      document.addEventListener("keydown", onKey);
      listening = true;
    }
    const entry = latest;
    open.push(entry);
    return () => {
      const at = open.indexOf(entry);
      if (at >= 0) open.splice(at, 1);
    };
  }, []);
}
