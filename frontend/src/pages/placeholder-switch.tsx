// A test build of the program can show a part's placeholder in the part's
// place, so that the opening benchmark times the real part beside the
// stand-in that stood there, opened the same way in the same window. The
// benchmark names the parts to stand in by adding their names to
// `window.__QUORVANE_PLACEHOLDERS__`; in other builds the parts are not
// wrapped and the set does not exist.
import type { ComponentType } from "react";

declare global {
  interface Window {
    __QUORVANE_PLACEHOLDERS__?: Set<string>;
  }
}

function switchSet(): Set<string> | undefined {
  if (typeof window === "undefined" || window.__QUORVANE_SHELL__?.test !== true) return undefined;
  return (window.__QUORVANE_PLACEHOLDERS__ ??= new Set());
}

/**
 * `Part` itself outside a test build; in one, a part that shows
 * `Placeholder` instead while `name` is in the switch's set, read at each
 * render.
 */
export function switchable<P extends object>(name: string, Part: ComponentType<P>, Placeholder: ComponentType<P>): ComponentType<P> {
  const shown = switchSet();
  if (!shown) return Part;
  function Switched(props: P) {
    return shown!.has(name) ? <Placeholder {...props} /> : <Part {...props} />;
  }
  return Switched;
}

/**
 * `action` itself outside a test build; in one, `action` only while `name`'s
 * placeholder is not shown: what a part asks for ahead of its mounting is
 * not asked for its placeholder.
 */
export function switchableAction(name: string, action: () => void): () => void {
  const shown = switchSet();
  if (!shown) return action;
  return () => {
    if (!shown.has(name)) action();
  };
}
