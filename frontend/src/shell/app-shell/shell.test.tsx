// @vitest-environment jsdom
import { act, type ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { placementStore } from "../../panels";
import { programParts } from "../../pages";
import type { Pack } from "../../lesson/packs";
import { type FakeCore, installFakeCore } from "../fake-core";
import { getNavigation, navigate, setLeaveGuard } from "../frame/navigation";
import type { PanelProps, ShellParts } from "../frame/parts";
import { Shell } from "./Shell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const packs: Pack[] = [
  {
    id: "demo",
    title: "Demos",
    project: "packs/demo",
    lessons: [{ id: "demo/one.md", title: "One", source: "# One\n" }],
    bibliography: {},
    files: {},
  },
];

const DRAFTS = [
  { id: "d-1", title: "My own lesson", modified: 2, author: "reader" },
  { id: "d-2", title: "Written for me", modified: 1, author: "assistant" },
];

let core: FakeCore | null = null;
let root: Root;
let container: HTMLElement;

/** Lets the page's promises and effects run. */
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

async function mount(parts: ShellParts = programParts, hash = "#/search") {
  history.replaceState(null, "", hash);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root.render(<Shell packs={packs} parts={parts} />));
  await settle();
}

const $ = (selector: string) => container.querySelector(selector);
const button = (name: string) =>
  [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name)!;

// The pages and panels fetched on first use are fetched ahead here, so that
// each test sees them drawn as soon as the shell shows them.
beforeAll(async () => {
  const parts: unknown[] = [...Object.values(programParts), ...Object.values(programParts.panels)];
  await Promise.all(parts.map((part) => (part as { preload?: () => Promise<void> }).preload?.()));
}, 120_000);

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
  localStorage.removeItem("kvd.panels");
  placementStore.forget();
  core?.uninstall();
  core = null;
  setLeaveGuard(null);
  vi.restoreAllMocks();
});

describe("inside the desktop program", () => {
  beforeEach(async () => {
    core = installFakeCore({ answers: { drafts_list: DRAFTS, dev_python: null, dev_auto_ask: null } });
    await mount();
  });

  test("the four menu events act", async () => {
    expect(["kvd-help", "kvd-feedback", "kvd-storage", "kvd-updates"].map((e) => core!.listening(e))).toEqual([
      true,
      true,
      true,
      true,
    ]);

    await act(async () => void core!.emit("kvd-help", "figures"));
    await settle();
    expect(location.hash).toBe("#/help/figures");
    expect($("[data-page=help]")?.textContent).toContain("figures");

    await act(async () => void core!.emit("kvd-feedback"));
    await settle();
    expect($("[data-dialog=feedback]")?.textContent).toContain("Page: Help: figures");

    await act(async () => void core!.emit("kvd-storage"));
    expect($("[data-dialog=setup]")?.getAttribute("data-focus")).toBe("storage");

    core!.answer("say", null);
    await act(async () => void core!.emit("kvd-updates"));
    await settle();
    expect(core!.callsOf("say")).toEqual([{ message: "This copy of Quorvane does not update itself. New versions are published at https://quorvane.org/download." }]);
  });

  test("the drafts group lists the drafts, marks the assistant's, and reads the list again when drafts change", async () => {
    const titles = [...container.querySelectorAll(".draft-link")].map((b) => b.textContent);
    expect(titles).toEqual(["My own lesson", "Written for meassistant"]);
    expect(container.querySelectorAll(".draft-link")[1].getAttribute("data-tip")).toBe("Written by the assistant; not checked");
    expect(core!.callsOf("drafts_list")).toHaveLength(1);
    // An imported copy beside its original: the two titles are told apart by their ids.
    core!.answer("drafts_list", [...DRAFTS, { id: "my-own-lesson-2", title: "My own lesson", modified: 3, author: "reader" }]);
    await act(async () => void window.dispatchEvent(new CustomEvent("kvd-drafts-changed")));
    await settle();
    expect(core!.callsOf("drafts_list")).toHaveLength(2);
    expect([...container.querySelectorAll(".draft-link")].map((b) => b.textContent)).toEqual([
      "My own lesson · d-1",
      "Written for meassistant",
      "My own lesson · my-own-lesson-2",
    ]);
  });

  test("New saves a new draft and opens it in the editor", async () => {
    core!.answer("draft_save", "d-9");
    core!.answer("draft_read", { id: "d-9", source: "# A new lesson\n\nWrite here.\n", meta: {}, references: null });
    core!.answer("draft_versions", []);
    await act(async () => button("New").click());
    await settle();
    await settle();
    expect(core!.callsOf("draft_save")).toEqual([
      { id: null, source: "# A new lesson\n\nWrite here.\n", author: { kind: "reader" }, transcript: null, editedBy: null },
    ]);
    expect(getNavigation().route).toBe("draft/d-9/edit");
    expect($("[data-page=draft-editor]")?.textContent).toContain("Write here.");
    expect(core!.callsOf("drafts_list")).toHaveLength(2);
  });

  test.each([
    { what: "an imported draft is opened", answer: "d-5", fails: false, route: "draft/d-5", told: [] },
    { what: "a cancelled import changes nothing", answer: null, fails: false, route: "search", told: [] },
    {
      what: "a failed import is told and the route stays",
      answer: "The file is not a lesson.",
      fails: true,
      route: "search",
      told: [{ message: "The file is not a lesson." }],
    },
  ])("$what", async ({ answer, fails, route, told }) => {
    if (fails) core!.fail("draft_import", answer as string);
    else core!.answer("draft_import", answer);
    core!.answer("tell", null);
    await act(async () => button("Import…").click());
    await settle();
    expect(getNavigation().route).toBe(route);
    expect(core!.callsOf("tell")).toEqual(told);
  });

  test("the leave guard is asked before leaving, not when staying", async () => {
    const guard = vi.fn<() => Promise<boolean>>().mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    setLeaveGuard(guard);
    await act(() => navigate("search"));
    expect(guard).not.toHaveBeenCalled();
    await act(() => navigate("help"));
    expect(getNavigation().route).toBe("search");
    expect(location.hash).toBe("#/search");
    await act(() => navigate("help"));
    expect(getNavigation().route).toBe("help");
    expect(location.hash).toBe("#/help");
    // A yes clears the guard: the next move does not ask.
    await act(() => navigate("search"));
    expect(guard).toHaveBeenCalledTimes(2);
  });

  test("unmounting stops listening to the menu", async () => {
    await act(async () => root.unmount());
    await settle();
    expect(core!.listening("kvd-help")).toBe(false);
    root = createRoot(container);
  });
});

describe("the core's development requests at start", () => {
  test.each([
    { answers: { dev_python: true, dev_auto_ask: null }, route: "help", docks: ["dock-python"] },
    { answers: { dev_python: null, dev_auto_ask: { lesson: "none" } }, route: "search", docks: ["dock-assistant"] },
    { answers: { dev_python: null, dev_auto_ask: { lesson: "demo/one.md" } }, route: "demo/one.md", docks: ["dock-assistant"] },
    { answers: { dev_python: null, dev_auto_ask: null }, route: "help", docks: [] },
  ])("$answers", async ({ answers, route, docks }) => {
    core = installFakeCore({ answers: { drafts_list: [], ...answers } });
    await mount(programParts, "#/help");
    expect(getNavigation().route).toBe(route);
    expect([...container.querySelectorAll(".dock")].map((d) => d.classList[2])).toEqual(docks);
  });
});

describe("bringing an anchor into view", () => {
  afterEach(() => void vi.useRealTimers());

  test("an element that appears is outlined for a while; one that never does is given up after 40 looks", async () => {
    await mount(programParts, "#/search");
    vi.useFakeTimers();
    Element.prototype.scrollIntoView = vi.fn();
    await act(() => navigate("help", "late"));
    const late = document.createElement("p");
    late.id = "late";
    await act(async () => void vi.advanceTimersByTime(120));
    container.querySelector("main")!.append(late);
    await act(async () => void vi.advanceTimersByTime(50));
    expect(late.className).toBe("found");
    expect(getNavigation().anchor).toBeNull();
    await act(async () => void vi.advanceTimersByTime(2400));
    expect(late.className).toBe("");

    await act(() => navigate("search", "never"));
    await act(async () => void vi.advanceTimersByTime(39 * 50));
    expect(getNavigation().anchor).toBe("never");
    await act(async () => void vi.advanceTimersByTime(50));
    expect(getNavigation().anchor).toBeNull();
  });
});

describe("outside the desktop program", () => {
  test("the drafts group is absent and nothing calls the core", async () => {
    const fetches = vi.spyOn(globalThis, "fetch");
    await mount();
    expect($(".drafts")).toBeNull();
    expect($(".lean-status")?.textContent).toBe("Lean runs inside the app.");
    expect(fetches).not.toHaveBeenCalled();
  });
});

describe("a part that throws while drawing", () => {
  const broken: ComponentType<PanelProps> = () => {
    throw new Error("no such cell");
  };

  test("a panel shows its guard's text and the rest of the page stays", async () => {
    await mount({ ...programParts, panels: { ...programParts.panels, data: broken } }, "#/search");
    await act(async () => button("Show data: values computed exactly, or by Lean").click());
    await act(async () => button("Show the TeX scratchpad: type maths, see it typeset").click());
    const alert = $(".dock-data [role=alert]");
    expect(alert?.textContent).toBe("The Data panel could not be shown: no such cell");
    expect(alert?.className).toBe("tex-error");
    expect($(".dock-tex .scratch")).not.toBeNull();
    expect($("[data-page=search]")).not.toBeNull();
  });

  test("a main page that throws keeps the sidebar, and the next route draws again", async () => {
    const Search = () => {
      throw new Error("the index is damaged");
    };
    await mount({ ...programParts, Search }, "#/search");
    expect($("main [role=alert]")?.textContent).toBe("This page could not be shown: the index is damaged");
    expect($(".sidebar")).not.toBeNull();
    await act(() => navigate("help"));
    expect($("main [role=alert]")).toBeNull();
    expect($("[data-page=help]")).not.toBeNull();
  });
});
