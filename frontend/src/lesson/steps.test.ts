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

/** A page that draws frames only when the test says so, and its key listener. */
function framedPage() {
  const frames: (() => void)[] = [];
  const keys: (() => void)[] = [];
  return {
    key: () => keys.forEach((listener) => listener()),
    page: {
      addEventListener: (_type: string, listener: () => void) => keys.push(listener),
      requestAnimationFrame: (callback: () => void) => frames.push(callback),
    } as unknown as Pick<Window, "addEventListener" | "requestAnimationFrame">,
    drawFrame: () => frames.splice(0).forEach((callback) => callback()),
  };
}

/** The steps module afresh (the page's keys are watched once per page), with the fake timers on. */
async function freshSteps() {
  vi.resetModules();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  return import("./steps");
}

describe("the page's long work in steps", () => {
  test("loops waiting at once take a task each, in turn, and a key holds every step until its frame is drawn", async () => {
    const steps = await freshSteps();
    const { page, key, drawFrame } = framedPage();
    steps.watchKeys(page);
    const ran: string[] = [];
    const loop = async (name: string) => {
      for (let i = 0; i < 3; i++) {
        await steps.nextTask();
        ran.push(`${name}${i}`);
      }
    };
    void loop("a");
    void loop("b");
    const turn = async () => {
      await vi.advanceTimersToNextTimerAsync();
      return ran.join(" ");
    };
    expect(await turn()).toBe("a0");
    expect(await turn()).toBe("a0 b0");
    key();
    // Keys before the frame ask for no other frame.
    key();
    expect(await turn()).toBe("a0 b0");
    expect(vi.getTimerCount()).toBe(1);
    drawFrame();
    expect(await turn()).toBe("a0 b0 a1");
    expect(await turn()).toBe("a0 b0 a1 b1");
    // A window that draws no frame holds the steps no longer than its wait.
    key();
    await vi.advanceTimersByTimeAsync(steps.KEY_FRAME_MS - 1);
    expect(ran).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(1);
    await vi.runAllTimersAsync();
    expect(ran.join(" ")).toBe("a0 b0 a1 b1 a2 b2");
    expect(vi.getTimerCount()).toBe(0);
  });

  test("the stand-in for an idle callback waits for a key's frame too, and one cancelled meanwhile is never called", async () => {
    const steps = await freshSteps();
    const { page, key, drawFrame } = framedPage();
    steps.watchKeys(page);
    const idle = {} as Page;
    steps.standInForIdleCallback(idle);
    const first = vi.fn();
    const second = vi.fn();
    idle.requestIdleCallback(first);
    const cancelled = idle.requestIdleCallback(second);
    key();
    await vi.advanceTimersToNextTimerAsync();
    idle.cancelIdleCallback(cancelled);
    expect(first).not.toHaveBeenCalled();
    drawFrame();
    await vi.runAllTimersAsync();
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).not.toHaveBeenCalled();
  });
});
