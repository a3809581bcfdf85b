// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { setLeaveGuard } from "../shell/frame/navigation";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { CHECK_DUE_MS, checkForUpdate, checkIsDue, UpdateChecks } from "./checks";
import { nextProgress, percentage } from "./progress";
import { updatesConfigured } from "./settings";
import { UpdateNotice } from "./UpdateNotice";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const HOUR = 3_600_000;
const LAST_CHECK = "kvd.update.lastCheck";
const UPDATE = { rid: 7, currentVersion: "0.1.0", version: "0.2.0", date: "2026-12-01", body: "Faster <b>figures</b>.", rawJson: {} };

let core: FakeCore;
let root: Root | null = null;
let host: HTMLElement | null = null;

beforeEach(() => {
  localStorage.clear();
  core = installFakeCore({
    answers: {
      updates_enabled: true,
      say: null,
      tell: null,
      "plugin:app|version": "0.1.0",
      "plugin:resources|close": null,
      "plugin:process|restart": null,
    },
  });
});

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = host = null;
  core.uninstall();
  setLeaveGuard(null);
  vi.useRealTimers();
});

describe("progress", () => {
  test.each([
    [{ downloaded: 0, total: null }, null],
    [{ downloaded: 5, total: 0 }, null],
    [{ downloaded: 50, total: 200 }, 25],
    [{ downloaded: 1, total: 3 }, 33],
    [{ downloaded: 199, total: 200 }, 100],
    [{ downloaded: 300, total: 200 }, 100],
    [{ downloaded: -5, total: 100 }, 0],
  ])("%o is %s per cent", (progress, shown) => {
    expect(percentage(progress)).toBe(shown);
  });

  test("Started sets the total, Progress adds chunks, Finished completes a known total only", () => {
    let known = { downloaded: 9, total: 9 as number | null };
    for (const event of [
      { event: "Started", data: { contentLength: 1000 } },
      { event: "Progress", data: { chunkLength: 300 } },
      { event: "Progress", data: { chunkLength: 200 } },
    ] as const) known = nextProgress(known, event);
    expect(known).toEqual({ downloaded: 500, total: 1000 });
    expect(nextProgress(known, { event: "Finished" })).toEqual({ downloaded: 1000, total: 1000 });
    const unknown = nextProgress(nextProgress(known, { event: "Started", data: {} }), { event: "Progress", data: { chunkLength: 4 } });
    expect(nextProgress(unknown, { event: "Finished" })).toEqual({ downloaded: 4, total: null });
  });
});

describe("when a check is due", () => {
  const now = 10 * CHECK_DUE_MS;
  test.each([
    ["never checked", null, true],
    ["unreadable", Number.NaN, true],
    ["in the future", now + HOUR, true],
    ["23 hours ago", now - 23 * HOUR, false],
    ["24 hours ago", now - 24 * HOUR, true],
  ])("%s: %s", (_, last, due) => {
    expect(checkIsDue(last, now)).toBe(due);
  });

  test.each([
    ["key and endpoint", { pubkey: "RWQ", endpoints: ["https://x/latest.json"] }, true],
    ["a blank key", { pubkey: "  \t", endpoints: ["https://x/latest.json"] }, false],
    ["no endpoint", { pubkey: "RWQ", endpoints: [] }, false],
    ["only empty or other endpoints", { pubkey: "RWQ", endpoints: ["", 7, null] }, false],
    ["an endpoint among others", { pubkey: "RWQ", endpoints: [7, " "] }, true],
    ["a key that is no text", { pubkey: 1, endpoints: ["https://x"] }, false],
  ])("the build settings' updater rule: %s", (_, updater, on) => {
    expect(updatesConfigured({ plugins: { updater } })).toBe(on);
  });

  test("no updater section is off", () => {
    expect(updatesConfigured({ plugins: {} })).toBe(false);
    expect(updatesConfigured(null)).toBe(false);
  });
});

describe("checking", () => {
  test("outcomes of the updater's check", async () => {
    core.answer("plugin:updater|check", null);
    expect(await checkForUpdate()).toEqual({ kind: "none" });
    expect(core.callsOf("plugin:updater|check")).toEqual([{ timeout: 20_000 }]);

    core.answer("plugin:updater|check", UPDATE);
    const outcome = await checkForUpdate();
    expect(outcome.kind === "offered" && [outcome.update.version, outcome.update.notes]).toEqual(["0.2.0", "Faster <b>figures</b>."]);

    core.fail("plugin:updater|check", "Could not fetch a valid release JSON from the remote");
    expect(await checkForUpdate()).toEqual({ kind: "failed", why: "Could not fetch a valid release JSON from the remote" });

    core.answer("updates_enabled", false);
    core.clearCalls();
    expect(await checkForUpdate()).toEqual({ kind: "no-updater" });
    core.fail("updates_enabled", "no such command");
    expect(await checkForUpdate()).toEqual({ kind: "no-updater" });
    expect(core.callsOf("plugin:updater|check")).toEqual([]);
  });

  test("a check with no answer fails after 20 seconds", async () => {
    vi.useFakeTimers();
    core.answer("plugin:updater|check", () => new Promise(() => {}));
    const outcome = checkForUpdate();
    await vi.advanceTimersByTimeAsync(19_999);
    let settled = false;
    void outcome.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toEqual({ kind: "failed", why: "no answer within 20 seconds" });
  });

  test.each([
    ["none", null, "say", "Quorvane 0.1.0 is up to date.", true],
    ["failed", "offline", "tell", "Could not check for updates. Try again when you are online.", false],
  ])("from the menu, %s says so", async (_, answer, box, text, recorded) => {
    if (answer === null) core.answer("plugin:updater|check", null);
    else core.fail("plugin:updater|check", answer);
    await new UpdateChecks().run(true);
    expect(core.callsOf(box)).toEqual([{ message: text }]);
    expect(localStorage.getItem(LAST_CHECK) !== null).toBe(recorded);
  });

  test("from the menu with no updater: where new versions are, and no check time recorded", async () => {
    core.answer("updates_enabled", false);
    await new UpdateChecks().run(true);
    expect(core.callsOf("say")).toEqual([
      { message: "This copy of Quorvane does not update itself. New versions are published at https://quorvane.org/download." },
    ]);
    expect(localStorage.getItem(LAST_CHECK)).toBeNull();
  });

  test("a menu check asked during an automatic one joins it and says its outcome", async () => {
    let answer!: (value: unknown) => void;
    core.answer("plugin:updater|check", () => new Promise((resolve) => (answer = resolve)));
    const checks = new UpdateChecks();
    const automatic = checks.run(false);
    await vi.waitFor(() => expect(core.callsOf("plugin:updater|check")).toHaveLength(1));
    const menu = checks.run(true);
    answer(null);
    await Promise.all([automatic, menu]);
    expect(core.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(core.callsOf("say")).toEqual([{ message: "Quorvane 0.1.0 is up to date." }]);
  });
});

describe("the automatic timer", () => {
  async function startAt(last: number | null): Promise<() => void> {
    vi.useFakeTimers({ now: 1000 * CHECK_DUE_MS });
    if (last !== null) localStorage.setItem(LAST_CHECK, String(Date.now() + last));
    core.answer("plugin:updater|check", null);
    const stop = new UpdateChecks().startAutomatic();
    await vi.advanceTimersByTimeAsync(0);
    return stop;
  }

  test("a check 23 hours old is not repeated at 15 s; an hour later, at 24 hours, it is", async () => {
    const stop = await startAt(-23 * HOUR + 1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(core.callsOf("plugin:updater|check")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(HOUR);
    expect(core.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(Number(localStorage.getItem(LAST_CHECK))).toBe(Date.now());
    await vi.advanceTimersByTimeAsync(HOUR);
    expect(core.callsOf("plugin:updater|check")).toHaveLength(1);
    stop();
  });

  test("a last check in the future (the clock moved back) checks at the first run", async () => {
    const stop = await startAt(5 * HOUR);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(core.callsOf("plugin:updater|check")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.callsOf("plugin:updater|check")).toHaveLength(1);
    stop();
  });

  test("without an updater nothing is checked and nothing recorded", async () => {
    core.answer("updates_enabled", false);
    const stop = await startAt(null);
    await vi.advanceTimersByTimeAsync(3 * HOUR);
    expect(core.callsOf("plugin:updater|check")).toHaveLength(0);
    expect(localStorage.getItem(LAST_CHECK)).toBeNull();
    stop();
  });
});

describe("the card", () => {
  async function offer(): Promise<UpdateChecks> {
    core.answer("plugin:updater|check", UPDATE);
    const checks = new UpdateChecks();
    await checks.run(false);
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    await act(async () => root!.render(<UpdateNotice checks={checks} />));
    return checks;
  }
  const card = () => host!.querySelector(".update-notice")!;
  const buttons = () => [...card().querySelectorAll("button")].map((b) => b.textContent);
  const press = (name: string) =>
    act(async () => [...card().querySelectorAll("button")].find((b) => b.textContent === name)!.click());

  test("offers the version with its notes as text, and Later hides it and lets go of the update", async () => {
    await offer();
    expect(card().getAttribute("role")).toBe("status");
    expect(card().querySelector("strong")!.textContent).toBe("Quorvane 0.2.0 is available");
    expect(card().querySelector(".update-notes")!.textContent).toBe("Faster <b>figures</b>.");
    expect(card().querySelector("b")).toBeNull();
    expect(buttons()).toEqual(["Later", "Update and relaunch"]);
    await press("Later");
    expect(host!.querySelector(".update-notice")).toBeNull();
    expect(core.callsOf("plugin:resources|close")).toEqual([{ rid: 7 }]);
  });

  test("installs with progress, then relaunches", async () => {
    let finish!: () => void;
    let channel = 0;
    core.answer("plugin:updater|download_and_install", (args: Record<string, unknown>) => {
      channel = core.channelOf(args.onEvent);
      return new Promise<null>((resolve) => (finish = () => resolve(null)));
    });
    await offer();
    await press("Update and relaunch");
    expect(card().textContent).toContain("Downloading…");
    expect(buttons()).toEqual([]);
    const shown: string[] = [];
    for (const event of [
      { event: "Started", data: { contentLength: 1000 } },
      { event: "Progress", data: { chunkLength: 504 } },
      { event: "Progress", data: { chunkLength: 496 } },
    ]) {
      await act(async () => core.send(channel, event));
      shown.push(card().querySelector("p")!.textContent!);
    }
    expect(shown).toEqual(["Downloading: 0%", "Downloading: 50%", "Checking and installing…"]);
    expect(card().querySelector("progress")!.getAttribute("value")).toBe("100");
    await act(async () => finish());
    await vi.waitFor(() => expect(core.callsOf("plugin:process|restart")).toHaveLength(1));
  });

  test("a failed install says why and that nothing was changed, and offers Try again", async () => {
    core.fail("plugin:updater|download_and_install", "the signature does not match the update.");
    await offer();
    await press("Update and relaunch");
    expect(card().textContent).toContain("The update did not install: the signature does not match the update. Nothing was changed.");
    expect(buttons()).toEqual(["Later", "Try again"]);
    expect(core.callsOf("plugin:process|restart")).toEqual([]);
  });

  test("a declined leave guard before installing installs nothing", async () => {
    setLeaveGuard(async () => false);
    await offer();
    await press("Update and relaunch");
    expect(core.callsOf("plugin:updater|download_and_install")).toEqual([]);
    expect(buttons()).toEqual(["Later", "Update and relaunch"]);
  });

  test("declining the leave guard after installing keeps the card in place with Relaunch now", async () => {
    let leave = false;
    core.answer("plugin:updater|download_and_install", () => {
      setLeaveGuard(async () => leave);
      return null;
    });
    await offer();
    await press("Update and relaunch");
    await vi.waitFor(() => expect(card().textContent).toContain("It is in place, and starts the next time you open the app."));
    expect(buttons()).toEqual(["Later", "Relaunch now"]);
    expect(core.callsOf("plugin:process|restart")).toEqual([]);
    await press("Relaunch now");
    expect(core.callsOf("plugin:process|restart")).toEqual([]);
    leave = true;
    await press("Relaunch now");
    expect(core.callsOf("plugin:process|restart")).toHaveLength(1);
  });
});
