// The page's one navigation state (the route and an anchor waiting to be
// brought into view) and the guard against leaving unsaved work. A store of
// values: the shell reads it through an external-store subscription.

export interface Navigation {
  readonly route: string;
  /** An element id to bring into view once it exists. */
  readonly anchor: string | null;
}

let state: Navigation = { route: "", anchor: null };
const subscribers = new Set<() => void>();

export function subscribeNavigation(listener: () => void): () => void {
  subscribers.add(listener);
  return () => subscribers.delete(listener);
}

export function getNavigation(): Navigation {
  return state;
}

/** Sets the state and tells every subscriber. */
export function setNavigation(next: Partial<Navigation>): void {
  state = { ...state, ...next };
  for (const listener of [...subscribers]) listener();
}

/** Brings an element of the current page into view: the route stays, the anchor waits for its element. */
export function showAnchor(anchor: string): void {
  setNavigation({ anchor });
}

/** Asks, asynchronously, whether the reader may leave the current route. */
export type LeaveGuard = () => Promise<boolean>;

let guard: LeaveGuard | null = null;

/** Registers the one leave guard, or clears it with nothing. */
export function setLeaveGuard(next: LeaveGuard | null): void {
  guard = next;
}

/** Removes a guard only while it is still the registered one, so that one part never drops another's. */
export function dropLeaveGuard(which: LeaveGuard): void {
  if (guard === which) guard = null;
}

export function hasLeaveGuard(): boolean {
  return guard !== null;
}

/** True when no guard is registered; otherwise the guard's answer, and a yes clears it. */
export async function confirmLeave(): Promise<boolean> {
  const asked = guard;
  if (!asked) return true;
  if (!(await asked())) return false;
  if (guard === asked) guard = null;
  return true;
}

declare global {
  interface Window {
    /** The desktop shell asks this before it closes the window: whether the reader may leave. */
    __QUORVANE_ASK_LEAVE__?: () => Promise<boolean>;
  }
}

// A desktop close may not reach the page as an unload; the shell asks here instead.
if (typeof window !== "undefined") window.__QUORVANE_ASK_LEAVE__ = confirmLeave;

/**
 * The one way the page changes route: asks the leave guard when the route
 * changes, replaces the address (no new history entry), sets the route and
 * the anchor, and scrolls the main page to its top.
 */
export async function navigate(route: string, anchor?: string | null): Promise<void> {
  if (route !== state.route && hasLeaveGuard() && !(await confirmLeave())) return;
  history.replaceState(history.state, "", `#/${route}`);
  setNavigation({ route, anchor: anchor ?? null });
  const main = document.querySelector("main");
  if (main) main.scrollTop = 0;
}
