// The stand-in for an idle callback: called back once its timer comes on
// time, or at the caller's timeout while the page stays busy, with a
// deadline of one step; cancelled, never.

import { afterEach, describe, expect, test, vi } from "vitest";
import { BUSY_MS, STEP_MS, standInForIdleCallback } from "./steps";

type Page = Pick<Window, "requestIdleCallback" | "cancelIdleCallback">;

let clock = 0;

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A page without an idle callback, given the stand-in; its clock moves only when the test moves it. */
function page(): Page {
  clock = 0;
  vi.spyOn(performance, "now").mockImplementation(() => clock);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  const page = {} as Page;
  standInForIdleCallback(page);
  return page;
}

/** Runs the stand-in's next timer, `late` milliseconds after its time. */
function nextTimer(late: number) {
  clock += late;
  vi.advanceTimersToNextTimer();
}

describe("the stand-in for an idle callback", () => {
  test.each([
    { page: "idle", lates: [0], timeout: undefined, called: { after: 1, didTimeout: false } },
    { page: "busy, then idle", lates: [BUSY_MS + 20, BUSY_MS + 20, 2], timeout: undefined, called: { after: 3, didTimeout: false } },
    { page: "busy past the timeout", lates: [40, 40, 40], timeout: 100, called: { after: 3, didTimeout: true } },
  ])("$page: called back after $called.after looks", ({ lates, timeout, called }) => {
    const idle = page();
    const deadlines: { didTimeout: boolean; left: number; later: number }[] = [];
    idle.requestIdleCallback(
      (deadline) => {
        const left = deadline.timeRemaining();
        clock += 5;
        deadlines.push({ didTimeout: deadline.didTimeout, left, later: deadline.timeRemaining() });
      },
      timeout === undefined ? undefined : { timeout },
    );
    lates.forEach((late, i) => {
      expect(deadlines).toHaveLength(0);
      nextTimer(late);
      expect(deadlines).toHaveLength(i + 1 === called.after ? 1 : 0);
    });
    expect(deadlines).toEqual([{ didTimeout: called.didTimeout, left: STEP_MS, later: STEP_MS - 5 }]);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a callback cancelled, even while it waits for the page, is never called", () => {
    const idle = page();
    const called = vi.fn();
    const handle = idle.requestIdleCallback(called);
    nextTimer(BUSY_MS + 20);
    idle.cancelIdleCallback(handle);
    expect(vi.getTimerCount()).toBe(0);
    expect(called).not.toHaveBeenCalled();
  });

  test("a page's own idle callback is kept", () => {
    const own = vi.fn();
    const withOwn = { requestIdleCallback: own, cancelIdleCallback: vi.fn() } as unknown as Page;
    standInForIdleCallback(withOwn);
    expect(withOwn.requestIdleCallback).toBe(own);
  });
});
