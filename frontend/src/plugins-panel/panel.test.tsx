// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { type PythonRunner, setPythonRunner } from "../python/runner";
import { forgetPluginList } from "./list-store";
import { PluginsPanel } from "./PluginsPanel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LIST = {
  installed: [
    {
      id: "binomials",
      manifest: { name: "Binomials", version: "1.2", licence: "MIT", description: "Counts subsets.", tools: [{ name: "choose" }] },
      class: "permissive",
      enabled: true,
      catalogued: true,
      libraries: [],
    },
    { id: "broken", manifest: null, class: "unknown", enabled: false, error: "no licence given", catalogued: false, libraries: [] },
    {
      id: "graphs-lean",
      manifest: { name: "Graph lemmas", version: "0.3", licence: "Apache-2.0", description: "Graphs in Lean.", lean: [{ package: "GraphLemmas" }] },
      class: "permissive",
      enabled: true,
      catalogued: true,
      libraries: [
        { package: "GraphLemmas", built: true, seconds: 41, modules: ["GraphLemmas", "GraphLemmas.Paths"], source: "git https://example.org/g @ v0.3" },
        { package: "Extra", built: false, seconds: 0, modules: [], source: "folder", error: "lake build failed", log: "error: unknown identifier" },
      ],
    },
    {
      id: "plotting",
      manifest: { name: "Plotting", version: "2", licence: "BSD-3-Clause", description: "Plots.", python: { packages: ["plotly"] } },
      class: "permissive",
      enabled: true,
      catalogued: true,
      libraries: [],
    },
  ],
  catalogue: [
    { id: "sat", name: "SAT solver", licence: "MIT", class: "permissive", kinds: ["tools", "lean"], description: "Decides formulas.", brings: [{ name: "kissat", licence: "MIT" }], installed: false, installable: true },
  ],
};

let core: FakeCore;
let root: Root | null = null;
let host: HTMLElement;
let asked: string[];
let told: string[];
let restarts: number;

beforeEach(() => {
  asked = [];
  told = [];
  restarts = 0;
  setPythonRunner({ restart: () => void restarts++ } as unknown as PythonRunner);
  core = installFakeCore({
    answers: {
      plugins_list: LIST,
      plugin_python: { needed: true, requires: ["sympy"], made: false, missing: [], base: "3.11.2" },
      plugin_set_enabled: null,
      plugin_uninstall: null,
    },
  });
  core.answer("ask", (args: Record<string, unknown>) => (asked.push(String(args.message)), true));
  core.answer("tell", (args: Record<string, unknown>) => void told.push(String(args.message)));
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.remove();
  core.uninstall();
  setPythonRunner(null);
  forgetPluginList();
});

async function settle(rounds = 8) {
  for (let i = 0; i < rounds; i++) await act(() => new Promise<void>((done) => setImmediate(done)));
}

async function mount() {
  root = createRoot(host);
  act(() => root!.render(<PluginsPanel />));
  await settle();
}

const card = (id: string) => host.querySelector<HTMLElement>(`[data-plugin="${id}"]`)!;
const buttonIn = (scope: HTMLElement, name: RegExp) => {
  const found = [...scope.querySelectorAll("button")].find((b) => name.test(b.textContent ?? "") || name.test(b.getAttribute("aria-label") ?? ""));
  if (!found) throw new Error(`no button ${name} in ${scope.textContent}`);
  return found;
};

describe("the list", () => {
  test("cards say what each plug-in is, brings and lacks", async () => {
    await mount();
    expect(card("broken").textContent).toContain("Its manifest was refused: no licence given");
    expect(card("broken").querySelector(".badge")?.getAttribute("data-tip")).toBe("no manifest");
    expect(card("broken").textContent).toContain("your own");
    expect(card("broken").querySelector("input[type=checkbox]")).toBeNull();
    const lean = card("graphs-lean").textContent!;
    expect(lean).toContain("GraphLemmas, in the sandbox in 41 s. A draft’s Lean may import it: import GraphLemmas, import GraphLemmas.Paths.");
    expect(lean).toContain("From https://example.org/g @ v0.3.");
    expect(lean).toContain("Extra did not build: lake build failed");
    expect(lean).toContain("From your folder (kept only on this computer).");
    expect(lean).toContain("Lake’s output");
    expect(card("plotting").textContent).toContain("For your scripts: plotly.");
    expect(card("binomials").textContent).toContain("Its Python is not set up: it needs sympy, installed from PyPI with Python 3.11.2.");
    // An entry of two kinds shows in both sections.
    expect(host.querySelectorAll('[data-entry="sat"]')).toHaveLength(2);
    expect(host.querySelector('[data-entry="sat"]')?.textContent).toContain("Brings kissat (MIT).");
  });

  test("searching narrows both lists and says when the catalogue has nothing", async () => {
    await mount();
    const input = host.querySelector<HTMLInputElement>("input[type=search]")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(input, "graphs");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect([...host.querySelectorAll(".plugin-card")].map((c) => c.getAttribute("data-plugin"))).toEqual(["graphs-lean"]);
    expect(host.textContent).toContain("Nothing in the catalogue matches “graphs”.");
  });

  test("opened again, it draws the list last read at once, asks again behind, and draws a changed one", async () => {
    const panel = () => host.querySelector<HTMLElement>(".plugins-page")!;
    root = createRoot(host);
    act(() => root!.render(<PluginsPanel />));
    expect(panel().dataset.settled).toBe("false");
    await settle();
    act(() => root!.unmount());

    const shownBefore: string[] = [];
    let answer: (value: unknown) => void = () => {};
    core.answer("plugins_list", () => new Promise((resolve) => (answer = resolve)));
    root = createRoot(host);
    act(() => root!.render(<PluginsPanel />));
    shownBefore.push(...[...host.querySelectorAll(".plugin-card")].map((c) => c.getAttribute("data-plugin")!));
    expect(panel().dataset.settled).toBe("true");
    expect(shownBefore).toEqual(["binomials", "broken", "graphs-lean", "plotting"]);
    await act(async () => answer({ ...LIST, installed: LIST.installed.slice(0, 1) }));
    await settle();
    expect([...host.querySelectorAll(".plugin-card")].map((c) => c.getAttribute("data-plugin"))).toEqual(["binomials"]);
    expect(core.callsOf("plugins_list")).toHaveLength(2);
  });

  test("a failing list is shown in the panel", async () => {
    core.fail("plugins_list", "The plug-ins folder cannot be read.");
    await mount();
    expect(host.querySelector(".plugin-bad")?.textContent).toBe("The plug-ins folder cannot be read.");
  });
});

describe("actions", () => {
  test("switching off a Python plug-in restarts the page's Python and lists again; the card is busy meanwhile", async () => {
    let finish: (value: unknown) => void = () => {};
    core.answer("plugin_set_enabled", () => new Promise((resolve) => (finish = resolve)));
    await mount();
    const box = card("plotting").querySelector<HTMLInputElement>("input[type=checkbox]")!;
    act(() => box.click());
    await settle(2);
    expect(card("plotting").textContent).toContain("…");
    expect(buttonIn(card("plotting"), /Uninstall Plotting/).disabled).toBe(true);
    const lists = core.callsOf("plugins_list").length;
    finish(null);
    await settle();
    expect(core.callsOf("plugin_set_enabled")).toEqual([{ id: "plotting", enabled: false }]);
    expect(restarts).toBe(1);
    expect(core.callsOf("plugins_list").length).toBe(lists + 1);
  });

  test("uninstalling a Lean library names its build, and an error is told", async () => {
    core.fail("plugin_uninstall", "The folder is in use.");
    await mount();
    act(() => buttonIn(card("graphs-lean"), /Uninstall Graph lemmas/).click());
    await settle();
    expect(asked).toEqual(["Uninstall Graph lemmas? Its folder is deleted, with its Python environment and its Lean library’s build."]);
    expect(told).toEqual(["The folder is in use."]);
    expect(card("graphs-lean").querySelector(".plugin-busy")).toBeNull();
  });

  test("a failed install of a Lean library is told and the list read again", async () => {
    core.fail("plugin_install", "lake build failed");
    await mount();
    const lists = core.callsOf("plugins_list").length;
    act(() => buttonIn(host.querySelector<HTMLElement>('[data-entry="sat"]')!, /Install SAT solver: fetch it and build it in the sandbox/).click());
    await settle();
    expect(told).toEqual(["lake build failed"]);
    expect(core.callsOf("plugins_list").length).toBe(lists + 1);
  });

  test("a tool is listed and called with its first arguments; a failure is shown in the form", async () => {
    core.answer("plugin_tools", [{ name: "choose", description: "n choose k", inputSchema: { properties: { n: {}, k: {} } } }]);
    core.answer("plugin_call", { isError: true, content: [{ text: "n must be a whole number" }] });
    await mount();
    act(() => buttonIn(card("binomials"), /Start it and list its tools/).click());
    await settle();
    expect(card("binomials").querySelector("textarea")?.value).toBe('{\n "n": "",\n "k": ""\n}');
    act(() => buttonIn(card("binomials"), /Call choose with these arguments/).click());
    await settle();
    expect(core.callsOf("plugin_call")).toEqual([{ id: "binomials", tool: "choose", arguments: { n: "", k: "" } }]);
    expect(card("binomials").textContent).toContain("n must be a whole number");
  });

  test("adding from a folder lists again unless the reader cancelled", async () => {
    core.answer("plugin_add_folder", null);
    await mount();
    const lists = core.callsOf("plugins_list").length;
    act(() => buttonIn(host, /Add a plugin of your own/).click());
    await settle();
    expect(core.callsOf("plugins_list").length).toBe(lists);
    core.answer("plugin_add_folder", { class: "permissive", id: "mine", name: "Mine" });
    act(() => buttonIn(host, /Add a plugin of your own/).click());
    await settle();
    expect(core.callsOf("plugins_list").length).toBe(lists + 1);
  });
});
