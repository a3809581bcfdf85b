// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { setLeaveGuard } from "../shell/frame";
import { OPEN_SETUP } from "../shell/page-events";
import { KEY_ACCOUNTS_KEY } from "../model-settings/keys";
import { LeanStatus } from "./LeanStatus";
import { FIRST_ANSWERS_MS, SetupSheet } from "./SetupSheet";
import { AHEAD_FRESH_MS, readSetupAhead } from "./ahead";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let core: FakeCore;
let root: Root | null = null;
let host: HTMLElement;
let asked: string[];
let told: string[];
let answers: boolean[];

const leanPart = (over: Record<string, unknown> = {}) => ({
  id: "toolchain",
  title: "Lean 4.19.0",
  why: "Checks every proof.",
  ready: false,
  update: null,
  downloadMb: 600,
  diskMb: 2910,
  ...over,
});
const LEAN_TO_SET_UP = { source: "release", downloadMb: 1060, diskMb: 10820, parts: [leanPart(), leanPart({ id: "mathlib", title: "Mathlib", downloadMb: 460, diskMb: 7690 })] };
const PYTHON_MISSING = [{ id: "python", ready: false, available: true, running: false, done: 0, download: 126_000_000, disk: 400_000_000, error: null }];
const PYTHON_READY = [{ ...PYTHON_MISSING[0], ready: true }];

beforeEach(() => {
  localStorage.clear();
  asked = [];
  told = [];
  answers = [];
  core = installFakeCore({
    answers: {
      lean_setup_status: LEAN_TO_SET_UP,
      lean_setup_watch: { running: false, last: null },
      lean_setup_start: null,
      lean_setup_cancel: true,
      downloads_status: PYTHON_READY,
      downloads_start: null,
      storage_status: { parts: [], elanLean: false },
      storage_quit: null,
    },
  });
  core.answer("ask", (args: Record<string, unknown>) => {
    asked.push(String(args.message));
    return answers.shift() ?? true;
  });
  core.answer("tell", (args: Record<string, unknown>) => void told.push(String(args.message)));
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.remove();
  core.uninstall();
  setLeaveGuard(null);
  vi.useRealTimers();
});

async function settle(rounds = 10) {
  for (let i = 0; i < rounds; i++) await act(() => new Promise<void>((done) => setImmediate(done)));
}

function mount(element: React.ReactElement) {
  root = createRoot(host);
  act(() => root!.render(element));
}

const text = () => host.textContent ?? "";
function click(name: string) {
  const found = [...host.querySelectorAll("button")].find((b) => b.textContent === name);
  if (!found) throw new Error(`no button ${name} in: ${text()}`);
  act(() => found.click());
}
const channel = (command: string, call = 0) => core.channelOf(core.callsOf(command)[call].onEvent);

describe("the Lean set-up", () => {
  test("asks, starts, follows its steps and says how long it took", async () => {
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    expect(text()).toContain("1.1 GB to download, 10.8 GB on disk.");
    click("Set up");
    await settle();
    expect(asked).toEqual([
      "Set up Lean on this computer? About 1.1 GB to download and 10.8 GB on disk. Lessons stay open while it runs. You can stop it, and it goes on from where it stopped.",
    ]);
    expect(core.callsOf("lean_setup_start")).toEqual([{ project: "packs/college-demos", onEvent: expect.any(String) }]);
    expect(text()).toContain("Starting…");

    const events = channel("lean_setup_start");
    const statusReads = () => core.callsOf("lean_setup_status").length;
    const before = statusReads();
    act(() => core.send(events, { kind: "progress", step: "download", done: 12_400_000, total: 612_000_000, unit: "bytes", left: ["unpack"] }));
    act(() => core.send(events, { kind: "progress", step: "download", done: 300_000_000, total: 612_000_000, unit: "bytes", left: ["unpack"] }));
    await settle();
    expect(text()).toContain("Downloading Lean");
    expect(text()).toContain("300 MB of 612 MB");
    expect(text()).toContain("Then: unpacking Lean.");
    expect(statusReads()).toBe(before + 1); // read again once per new step

    core.answer("lean_setup_status", { ...LEAN_TO_SET_UP, downloadMb: 0, diskMb: 0, parts: [leanPart({ ready: true })] });
    act(() => core.send(events, { kind: "done", done: { took: [["download", 30], ["unpack", 12.4]] } }));
    await settle();
    expect(text()).toContain("Set up in 42 s.");
    expect(text()).toContain("Everything is here.");
  });

  test("a status read at a step that answers after the end's read does not put the old plan back", async () => {
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    click("Set up");
    await settle();
    const events = channel("lean_setup_start");
    let answerStep: (value: unknown) => void = () => {};
    core.answer("lean_setup_status", () => new Promise((done) => (answerStep = done)));
    act(() => core.send(events, { kind: "progress", step: "download", done: 1, total: 10, unit: "bytes", left: [] }));
    await settle();
    core.answer("lean_setup_status", { ...LEAN_TO_SET_UP, downloadMb: 0, diskMb: 0, parts: [leanPart({ ready: true })] });
    act(() => core.send(events, { kind: "done", done: { took: [["download", 3]] } }));
    await settle();
    expect(text()).toContain("Everything is here.");
    answerStep(LEAN_TO_SET_UP);
    await settle();
    expect(text()).toContain("Everything is here.");
    expect(text()).not.toContain("to download");
  });

  test("a stopped set-up leaves its note and offers to go on", async () => {
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    click("Set up");
    await settle();
    click("Stop");
    await settle();
    expect(asked.at(-1)).toBe("Stop setting up Lean? What has been downloaded is kept, and Set up goes on from there.");
    expect(core.callsOf("lean_setup_cancel")).toHaveLength(1);
    act(() => core.send(channel("lean_setup_start"), { kind: "failed", step: "download", message: "Stopped while downloading.", cancelled: true }));
    await settle();
    expect(text()).toContain("Stopped while downloading.");
    click("Go on");
    expect(told).toEqual([]); // a cancelled run is not an error to tell
  });

  test("a sheet opened in the middle of a set-up shows its step at once", async () => {
    core.answer("lean_setup_watch", {
      running: true,
      last: { kind: "progress", step: "mathlib", done: 1200, total: 5400, unit: "files", left: ["reader"] },
    });
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    expect(text()).toContain("Fetching Mathlib, prebuilt");
    expect(text()).toContain("1,200 of 5,400 files");
    expect(text()).toContain("Then: building the reader.");
    // New events come on the watch's channel.
    act(() => core.send(channel("lean_setup_watch"), { kind: "failed", step: "mathlib", message: "Disk full.", cancelled: false }));
    await settle();
    expect(text()).toContain("Setting up Lean stopped while fetching Mathlib. Disk full.");
    expect(told).toHaveLength(1);
    click("Try again");
  });

  test("a failure is told in a box once even after the sheet was closed, and so is a start that fails at once", async () => {
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    click("Set up");
    await settle();
    act(() => root!.unmount());
    root = null;
    act(() => core.send(channel("lean_setup_start"), { kind: "failed", step: "mathlib", message: "Disk full.", cancelled: false }));
    await settle();
    expect(told).toEqual(["Setting up Lean stopped while fetching Mathlib. Disk full."]);

    core.fail("lean_setup_start", "Lean is already being set up.");
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    click("Set up");
    await settle();
    expect(told.at(-1)).toBe("Setting up Lean stopped. Lean is already being set up.");
    expect(text()).toContain("Setting up Lean stopped. Lean is already being set up.");
  });

  test("reads asked for as the sheet was asked for are the sheet's own, with the watch's messages that came first", async () => {
    core.answer("lean_setup_watch", { running: true, last: { kind: "progress", step: "download", done: 1, total: 10, unit: "bytes", left: [] } });
    readSetupAhead();
    await settle();
    act(() => core.send(channel("lean_setup_watch"), { kind: "failed", step: "download", message: "Disk full.", cancelled: false }));
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    for (const read of ["downloads_status", "lean_setup_watch", "storage_status"]) expect(core.callsOf(read)).toHaveLength(1);
    // The failure ends the run, which reads the status once more.
    expect(core.callsOf("lean_setup_status")).toHaveLength(2);
    expect(text()).toContain("Disk full.");
    expect(told).toHaveLength(1);
  });

  test("reads asked for too long before the sheet is mounted are asked again", async () => {
    vi.useFakeTimers({ toFake: ["performance"] });
    readSetupAhead();
    vi.advanceTimersByTime(AHEAD_FRESH_MS + 1);
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    for (const read of ["lean_setup_status", "downloads_status", "lean_setup_watch", "storage_status"]) expect(core.callsOf(read)).toHaveLength(2);
    expect(text()).toContain("1.1 GB to download");
  });

  test("a read that has not answered by the deadline leaves the rest drawn, and its answer follows", async () => {
    let answerParts: (parts: unknown) => void = () => {};
    core.answer("downloads_status", () => new Promise((done) => (answerParts = done)));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    expect(host.querySelector("[data-dialog=setup]")).toBeNull();
    act(() => vi.advanceTimersByTime(FIRST_ANSWERS_MS));
    const sheet = () => host.querySelector<HTMLElement>("[data-dialog=setup]");
    expect(text()).toContain("1.1 GB to download");
    expect(text()).not.toContain("Python");
    expect(sheet()?.dataset.settled).toBe("false");
    answerParts(PYTHON_MISSING);
    await settle();
    expect(text()).toContain("126 MB to download");
    expect(sheet()?.dataset.settled).toBe("true");
  });

  test("an update-only plan asks the update question", async () => {
    core.answer("lean_setup_status", {
      source: "release",
      downloadMb: 0,
      diskMb: 0,
      parts: [leanPart({ ready: true }), leanPart({ id: "reader", title: "The app's Lean reader", update: "Its tables changed.", downloadMb: 0, diskMb: 0 })],
    });
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    expect(text()).toContain("This version of the app changed some of Lean's files.");
    answers = [false];
    click("Update");
    await settle();
    expect(asked).toEqual(["Update Lean's files for this version of the app? Nothing to download. Lessons stay open while it runs."]);
    expect(core.callsOf("lean_setup_start")).toHaveLength(0);
  });

  test("a start the core refuses is shown as a failure", async () => {
    core.fail("lean_setup_start", "Lean is already being set up.");
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    click("Set up");
    await settle();
    expect(text()).toContain("Setting up Lean stopped. Lean is already being set up.");
    expect(text()).not.toContain("Starting…");
  });

  test("setting up everything names Python and Lean and Mathlib, then starts both without asking again", async () => {
    core.answer("downloads_status", PYTHON_MISSING);
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    click("Set up everything");
    await settle();
    expect(asked).toEqual([
      "Set up Python and Lean and Mathlib? About 1.2 GB to download and 11.2 GB on disk. Lessons stay open while it runs.",
    ]);
    expect(core.callsOf("downloads_start")).toEqual([{ part: "python" }]);
    expect(core.callsOf("lean_setup_start")).toHaveLength(1);
  });
});

describe("the first start", () => {
  const opened = () => {
    const seen = vi.fn();
    window.addEventListener(OPEN_SETUP, seen);
    return seen;
  };

  test.each([
    ["Lean ready and Python downloaded", { lake: "/data/lean/bin/lake", installed: ["v4.19.0"] }, PYTHON_READY, false],
    ["no Lake found", { lake: null, installed: [] }, PYTHON_READY, true],
    ["Python missing", { lake: "/data/lean/bin/lake", installed: ["v4.19.0"] }, PYTHON_MISSING, true],
  ])("%s: the sheet opens %s, and the offer is made once", async (_, toolchain, parts, opens) => {
    core.answer("lean_toolchain", toolchain);
    core.answer("downloads_status", parts);
    const seen = opened();
    mount(<LeanStatus onToggleSetup={() => {}} />);
    await settle();
    expect(seen).toHaveBeenCalledTimes(opens ? 1 : 0);
    expect(localStorage.getItem("kvd.setup.offered")).toBe("1");
    act(() => root!.unmount());
    root = null;
    mount(<LeanStatus onToggleSetup={() => {}} />);
    await settle();
    expect(seen).toHaveBeenCalledTimes(opens ? 1 : 0);
    window.removeEventListener(OPEN_SETUP, seen);
  });

  test("the status line follows a set-up of this session: it says one runs, and asks again when it ends", async () => {
    core.answer("lean_toolchain", { lake: null, installed: [] });
    core.answer("downloads_status", PYTHON_READY);
    mount(<LeanStatus onToggleSetup={() => {}} />);
    await settle();
    expect(text()).toBe("Lean is not set up: see what it needs");
    const { setupChannel } = await import("./feed");
    const heard = setupChannel();
    await act(async () => heard.receive(0, { kind: "progress", step: "download", done: 0, total: null, unit: "bytes", left: [] }));
    await settle();
    expect(text()).toBe("Setting up Lean…");
    core.answer("lean_toolchain", { lake: "/data/lean/bin/lake", installed: ["v4.19.0"] });
    await act(async () => heard.receive(1, { kind: "done", done: { took: [] } }));
    await settle();
    expect(text()).toBe("Lean: v4.19.0");
    expect(core.callsOf("lean_toolchain")).toHaveLength(2);
  });

  test("the status line names the toolchains", async () => {
    core.answer("lean_toolchain", { lake: "/data/lean/bin/lake", installed: ["v4.19.0", "v4.18.0"] });
    mount(<LeanStatus onToggleSetup={() => {}} />);
    await settle();
    expect(text()).toBe("Lean: v4.19.0, v4.18.0");
  });
});

describe("storage and uninstalling", () => {
  const STORED = {
    parts: [
      { id: "lean", bytes: 11_234_000_000, removable: true },
      { id: "python", bytes: 400_000, removable: true },
      { id: "work", bytes: 52_000, removable: false },
    ],
    elanLean: false,
  };

  test("the sheet is drawn with its rows already in it", async () => {
    core.answer("storage_status", STORED);
    let firstDrawn: string | null = null;
    const watcher = new MutationObserver(() => {
      if (firstDrawn === null && host.querySelector("[data-dialog=setup]")) firstDrawn = text();
    });
    watcher.observe(host, { childList: true, subtree: true });
    readSetupAhead();
    mount(<SetupSheet focus={null} onClose={() => {}} />);
    await settle();
    watcher.disconnect();
    expect(firstDrawn).toContain("Lean and Mathlib — 11.2 GB");
    expect(core.callsOf("storage_status")).toHaveLength(1);
  });

  test("rows, and removing a part reads the sizes and Lean's status again", async () => {
    core.answer("storage_status", STORED);
    core.fail("storage_remove", "The folder is in use.");
    mount(<SetupSheet focus="storage" onClose={() => {}} />);
    await settle();
    expect(text()).toContain("Lean and Mathlib — 11.2 GB");
    expect(text()).toContain("Python, downloaded — 1 MB");
    expect(text()).toContain("Your drafts and figures — 1 MB · Kept until you uninstall.");
    const storageReads = core.callsOf("storage_status").length;
    const statusReads = core.callsOf("lean_setup_status").length;
    const remove = host.querySelector<HTMLButtonElement>("[data-part=lean] button")!;
    act(() => remove.click());
    await settle();
    expect(asked).toEqual(["Remove Lean and Mathlib? This frees 11.2 GB. Proofs are not checked until you set them up again."]);
    expect(told).toEqual(["The folder is in use."]);
    expect(core.callsOf("storage_status").length).toBe(storageReads + 1);
    expect(core.callsOf("lean_setup_status").length).toBe(statusReads + 1);
  });

  test.each([
    ["nothing in the drafts: one question, drafts kept", { ...STORED, parts: STORED.parts.filter((p) => p.id !== "work") }, [true], true, 1],
    ["Keep them", STORED, [true, true], true, 2],
    ["Delete them", STORED, [true, false], false, 2],
  ])("%s", async (_, status, replies, keepWork, questions) => {
    core.answer("storage_status", status);
    core.answer("storage_uninstall", { kept: keepWork ? "/home/ada/Documents/Quorvane drafts" : null, trashed: false, keysLeft: [] });
    localStorage.setItem(KEY_ACCOUNTS_KEY, JSON.stringify(["host:old.example.org", "openai", "host:old.example.org"]));
    answers = [...replies];
    mount(<SetupSheet focus="storage" onClose={() => {}} />);
    await settle();
    click("Uninstall Quorvane…");
    await settle();
    expect(asked).toHaveLength(questions);
    const [call] = core.callsOf("storage_uninstall");
    expect(call.keepWork).toBe(keepWork);
    const accounts = call.accounts as string[];
    expect(accounts).toContain("host:old.example.org");
    expect(new Set(accounts).size).toBe(accounts.length);
    expect(told[0]).toMatch(/^Quorvane is uninstalled\. .*Remove the app's folder, or its package, to finish\.$/);
    expect(core.callsOf("storage_quit")).toHaveLength(1);
  });

  test("drafts saved since the section was drawn are asked about, and can be deleted", async () => {
    core.answer("storage_status", { ...STORED, parts: STORED.parts.filter((p) => p.id !== "work") });
    core.answer("storage_uninstall", { kept: null, trashed: false, keysLeft: [] });
    mount(<SetupSheet focus="storage" onClose={() => {}} />);
    await settle();
    core.answer("storage_status", STORED);
    answers = [true, false];
    click("Uninstall Quorvane…");
    await settle();
    expect(asked[1]).toBe("Keep your drafts and figures? They are moved to a new folder in Documents.");
    expect(core.callsOf("storage_uninstall")[0]!.keepWork).toBe(false);
  });

  test("the leave guard is asked first, and a refused uninstall is told and the sizes read again", async () => {
    core.answer("storage_status", STORED);
    const guard = vi.fn(async () => false);
    setLeaveGuard(guard);
    mount(<SetupSheet focus="storage" onClose={() => {}} />);
    await settle();
    click("Uninstall Quorvane…");
    await settle();
    expect(guard).toHaveBeenCalledTimes(1);
    expect(asked).toEqual([]);

    setLeaveGuard(null);
    core.fail("storage_uninstall", "The trash could not be reached.");
    const reads = core.callsOf("storage_status").length;
    click("Uninstall Quorvane…");
    await settle();
    expect(told).toEqual(["Uninstall stopped: The trash could not be reached."]);
    // Read once to ask, and once more after the failure to show the sizes.
    expect(core.callsOf("storage_status").length).toBe(reads + 2);
    expect(core.callsOf("storage_quit")).toHaveLength(0);
  });
});
