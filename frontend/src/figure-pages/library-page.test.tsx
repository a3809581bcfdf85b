// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { type AskModel, FigureLibrary, type FigureRecord, figureFence, readFigures, readWork, searchScenarios, writeFigures, writeWork } from "../figure-library";
import { MakerContext } from "./Describe";
import { changedOptions, scenarioFence, shownKept, shownScenarios, NO_FILTERS, topicChoices } from "./filter";
import { FigureLibraryPage } from "./LibraryPage";
import { CLIPBOARD_CLOSED } from "./parts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** An observer that never reports: cards stay placeholders unless a test lets them draw. */
class QuietObserver {
  observe(_element: Element) {}
  unobserve() {}
  disconnect() {}
  takeRecords() {
    return [];
  }
}

/** An observer that lets only the kept figures' cards draw, at once. */
class KeptObserver extends QuietObserver {
  constructor(private readonly report: (entries: { isIntersecting: boolean }[]) => void) {
    super();
  }
  override observe(element: Element) {
    if (element.closest(".figure-yours")) queueMicrotask(() => this.report([{ isIntersecting: true }]));
  }
}

const KEPT: FigureRecord[] = [
  { id: "1", dsl: "view x -1..1, y -1..1\npoint(0, 0)", title: "A falling apple", topic: "classical mechanics", level: "school", model: "you", created: "2026-12-01T00:00:00.000Z" },
  { id: "2", dsl: "view x -1..1, y -1..1", title: "Unfiled sketch", model: "you", created: "2026-12-02T00:00:00.000Z" },
  { id: "3", dsl: "view x -1..1, y -1..1", title: "A heap drawn by hand", topic: "data structures", level: "undergraduate", request: "a heap", model: "m1", base: "binary_heap" },
];

let root: Root | null = null;
let host: HTMLElement | null = null;

beforeEach(() => {
  localStorage.clear();
  writeFigures([]);
});

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = host = null;
  vi.unstubAllGlobals();
  localStorage.clear();
  writeFigures([]);
});

async function show(element: React.ReactElement): Promise<HTMLElement> {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => root!.render(element));
  return host;
}

const press = async (page: HTMLElement, group: string, label: RegExp) => {
  const button = [...page.querySelectorAll(`[aria-label="${group}"] button`)].find((b) => label.test(b.textContent ?? ""));
  expect(button, `${group} ${label}`).toBeDefined();
  await act(async () => (button as HTMLButtonElement).click());
};

/** Sets a form field the way typing does, so React hears it. */
async function type(field: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement : field instanceof HTMLSelectElement ? HTMLSelectElement : HTMLInputElement;
  Object.getOwnPropertyDescriptor(proto.prototype, "value")!.set!.call(field, value);
  await act(async () => field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true })));
}

const scenarioIds = (page: HTMLElement) => [...page.querySelectorAll("[data-scenario]")].map((e) => e.getAttribute("data-scenario"));
const keptIds = (page: HTMLElement) => [...page.querySelectorAll("[data-kept]")].map((e) => e.getAttribute("data-kept"));
const countLine = (page: HTMLElement) => page.querySelector("[data-count]")?.textContent;

describe("filtering", () => {
  test("topics count scenarios and kept figures that pass the field and level; an unknown topic is counted too", () => {
    const topics = topicChoices({ ...NO_FILTERS, field: "computer science" }, KEPT);
    const structures = topics.find((t) => t.value === "data structures")!;
    expect(structures.count).toBe(FigureLibrary.filter((s) => s.topic === "data structures").length + 1);
    expect(topics.map((t) => t.value).slice(1)).toEqual([...topics.map((t) => t.value).slice(1)].sort());
    expect(topics.some((t) => t.value === "classical mechanics")).toBe(false);
  });

  test("search words must all be found, across id, title, topic and description", () => {
    expect(shownScenarios({ ...NO_FILTERS, search: "HEAP" }).map((s) => s.id)).toContain("binary_heap");
    expect(shownScenarios({ ...NO_FILTERS, search: "heap zzzz" })).toEqual([]);
    expect(shownKept({ ...NO_FILTERS, search: "heap" }, KEPT).map((r) => r.id)).toEqual(["3"]);
  });

  test("the fence lists only changed options, numbers bare and texts as JSON strings", () => {
    const riemann = FigureLibrary.find((s) => s.id === "riemann_sum")!;
    const numeric = riemann.params.find((p) => p.type === "integer" || p.type === "number")!;
    const textual = riemann.params.find((p) => p.type !== "integer" && p.type !== "number")!;
    const defaults = Object.fromEntries(riemann.params.map((p) => [p.name, p.default]));
    expect(scenarioFence(riemann, defaults)).toBe('```figure {scenario="riemann_sum"}\n```');
    const values = { ...defaults, [numeric.name]: Number(numeric.default) + 1, [textual.name]: 'x "q"' };
    const fence = scenarioFence(riemann, values);
    expect(fence).toContain(` ${numeric.name}=${Number(numeric.default) + 1}`);
    expect(fence).toContain(` ${textual.name}="x \\"q\\""`);
    // A value set back by hand, written as text, is no change.
    expect(changedOptions(riemann, { ...defaults, [numeric.name]: String(numeric.default) })).toEqual([]);
  });
});

describe("the library page", () => {
  beforeEach(() => vi.stubGlobal("IntersectionObserver", QuietObserver));

  test("the whole library: its heading lines, 140 cards and the count line; nothing draws before it nears the view", async () => {
    const page = await show(<FigureLibraryPage focus={null} />);
    expect(page.querySelector("h1")?.textContent).toBe("Figure library");
    expect(page.textContent).toContain("140 figures, ready to use.");
    expect(scenarioIds(page)).toHaveLength(140);
    expect(countLine(page)).toBe("All 140 scenarios.");
    expect(page.querySelectorAll(".figure-waiting")).toHaveLength(140);
    expect(page.querySelector(".kvd-figure, svg")).toBeNull();
  });

  test("Physics lists its 30 scenarios and the kept figures of a physics topic or of none; a topic hides unfiled ones", async () => {
    writeFigures(KEPT);
    const page = await show(<FigureLibraryPage focus={null} />);
    await press(page, "Field", /^Physics/);
    expect(scenarioIds(page)).toHaveLength(30);
    expect(countLine(page)).toBe(`30 of 140 scenarios.`);
    expect(keptIds(page)).toEqual([]); // kept cards wait as placeholders
    expect(page.querySelectorAll(".figure-yours .figure-waiting")).toHaveLength(2);
    expect(page.querySelector(".figure-yours h2")?.textContent).toBe("Your figures (2 of 3)");
    await press(page, "Topic", /^classical mechanics/);
    expect(page.querySelectorAll(".figure-yours .figure-waiting")).toHaveLength(1);
    // Choosing a field again puts the topic back to every topic.
    await press(page, "Field", /^All fields/);
    expect(page.querySelector('[aria-label="Topic"] button[aria-pressed="true"]')?.textContent).toBe("Every topic");
    expect(scenarioIds(page)).toHaveLength(140);
  });

  test('searching "heap" gives the matching scenarios and the count line', async () => {
    const page = await show(<FigureLibraryPage focus={null} />);
    await type(page.querySelector<HTMLInputElement>(".figure-search")!, "heap");
    const expected = shownScenarios({ ...NO_FILTERS, search: "heap" }).map((s) => s.id);
    expect(scenarioIds(page)).toEqual(expected);
    expect(expected).toContain("binary_heap");
    expect(countLine(page)).toBe(`${expected.length} of 140 scenarios.`);
  });

  test("a kept figure's card: provenance, a fence that outlasts its backticks, and Delete after asking", async () => {
    vi.stubGlobal("IntersectionObserver", KeptObserver);
    const odd: FigureRecord = { id: "9", dsl: 'view x -1..1, y -1..1\ntext(0, 0, "````")', title: "<b>not markup</b>", model: "you", created: "2026-12-03T00:00:00.000Z" };
    writeFigures([odd]);
    const page = await show(<FigureLibraryPage focus={null} />);
    await act(async () => {});
    const card = page.querySelector('[data-kept="9"]')!;
    expect(card.querySelector("h3")?.textContent).toContain("<b>not markup</b>");
    expect(card.querySelector("b")).toBeNull();
    expect(card.textContent).toContain("Made by you, 2026-12-03.");
    expect(card.querySelector('a[href="#/figures/make/9"]')).not.toBeNull();
    const written: string[] = [];
    vi.stubGlobal("navigator", { clipboard: { writeText: async (t: string) => void written.push(t) } });
    await act(async () => card.querySelector<HTMLButtonElement>(".figure-copy")!.click());
    expect(written).toEqual([figureFence(odd.dsl, {})]);
    expect(written[0]!.startsWith("`````figure\n")).toBe(true);

    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    const del = [...card.querySelectorAll("button")].find((b) => b.textContent === "Delete")!;
    await act(async () => del.click());
    expect(confirm).toHaveBeenCalledWith("Delete this figure from Your figures?");
    expect(readFigures()).toHaveLength(1);
    confirm.mockReturnValue(true);
    await act(async () => del.click());
    expect(readFigures()).toEqual([]);
    expect(page.querySelector('[data-kept="9"]')).toBeNull();
  });

  test("a refused clipboard says how to copy by hand", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: () => Promise.reject(new Error("NotAllowedError")) } });
    writeFigures([KEPT[0]!]);
    vi.stubGlobal("IntersectionObserver", KeptObserver);
    const page = await show(<FigureLibraryPage focus={null} />);
    await act(async () => {});
    await act(async () => page.querySelector<HTMLButtonElement>("[data-kept] .figure-copy")!.click());
    expect(page.querySelector(".figure-clipboard-closed")?.textContent).toBe(CLIPBOARD_CLOSED);
  });
});

describe("one scenario", () => {
  test("#/figures/riemann_sum shows that card alone, options open, with a link back; #/figures/nothing the whole library", async () => {
    vi.stubGlobal("IntersectionObserver", QuietObserver);
    const whole = await show(<FigureLibraryPage focus="nothing" />);
    expect(scenarioIds(whole)).toHaveLength(140);
    act(() => root!.unmount());

    vi.stubGlobal("IntersectionObserver", undefined);
    const page = await show(<FigureLibraryPage focus="riemann_sum" />);
    expect(scenarioIds(page)).toEqual(["riemann_sum"]);
    expect(page.querySelector<HTMLDetailsElement>(".figure-options")!.open).toBe(true);
    expect(page.querySelector('a[href="#/figures"]')?.textContent).toBe("← The figure library");
    expect(page.querySelector(".figure-error")).toBeNull();
  });

  test('" · changed" stays while a value set back by hand leaves the fence; "Back to the defaults" clears it', async () => {
    vi.stubGlobal("IntersectionObserver", QuietObserver);
    const page = await show(<FigureLibraryPage focus="riemann_sum" />);
    const riemann = FigureLibrary.find((s) => s.id === "riemann_sum")!;
    const p = riemann.params.find((q) => q.type === "integer")!;
    const summary = () => page.querySelector(".figure-options summary")!.textContent;
    const fence = () => page.querySelector(".figure-fence")!.textContent;
    const field = () =>
      [...page.querySelectorAll<HTMLLabelElement>(".figure-option")].find((l) => l.querySelector(".figure-option-name")?.textContent === p.name)!.querySelector("input")!;
    await type(field(), String(Number(p.default) + 1));
    expect(summary()).toBe(`Options (${riemann.params.length}) · changed`);
    expect(fence()).toContain(`${p.name}=${Number(p.default) + 1}`);
    await type(field(), String(p.default));
    expect(summary()).toContain(" · changed");
    expect(fence()).toBe('```figure {scenario="riemann_sum"}\n```');
    await act(async () => [...page.querySelectorAll("button")].find((b) => b.textContent === "Back to the defaults")!.click());
    expect(summary()).toBe(`Options (${riemann.params.length})`);
  });

  test("Open in the figure editor stores the scenario with its changed options, asking before it replaces unkept work", async () => {
    vi.stubGlobal("IntersectionObserver", QuietObserver);
    writeWork({ title: "mine", code: "view x -1..1, y -1..1\npoint(0.5, 0.5)", attrs: {} });
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    const page = await show(<FigureLibraryPage focus="riemann_sum" />);
    const open = () => [...page.querySelectorAll("button")].find((b) => b.textContent === "Open in the figure editor")!.click();
    await act(async () => open());
    expect(confirm).toHaveBeenCalledWith("The figure editor holds a figure that is not kept in Your figures. Replace it?");
    expect(readWork()?.title).toBe("mine");
    confirm.mockReturnValue(true);
    await act(async () => open());
    expect(readWork()).toEqual({ title: FigureLibrary.find((s) => s.id === "riemann_sum")!.title, code: "", attrs: { scenario: "riemann_sum" } });
    expect(location.hash).toBe("#/figures/make");
  });
});

describe("describing a figure", () => {
  test("the closest scenario is the base; the result is checked again on every edit, kept and copied", async () => {
    vi.stubGlobal("IntersectionObserver", QuietObserver);
    const asked: string[] = [];
    const ask: AskModel = async (_system, messages) => {
      asked.push(messages[0]!.content);
      return asked.length === 1 ? "```figure\nview x -1..1, y -1..1\npoint(0, 0\n```" : "```figure\nview x -1..1, y -1..1\npoint(0, 0)\n```";
    };
    const page = await show(
      <MakerContext.Provider value={{ ask, model: "m-test" }}>
        <FigureLibraryPage focus={null} />
      </MakerContext.Provider>,
    );
    const form = page.querySelector(".figure-ask")!;
    const build = form.querySelector<HTMLButtonElement>(".figure-describe > button")!;
    expect(build.disabled).toBe(true);
    await type(form.querySelector("textarea")!, "a binary heap");
    await act(async () => build.click());
    for (const end = Date.now() + 10_000; !form.querySelector(".figure-result") && Date.now() < end; ) await act(async () => new Promise((r) => setTimeout(r, 5)));
    const closest = searchScenarios("a binary heap")[0]!.id;
    expect(form.querySelector(".figure-note")?.textContent).toBe(`Written by m-test, from ${closest}, after 1 repair.`);
    expect(form.querySelector(".figure-check")?.textContent).toBe("The check finds no problem.");
    const text = form.querySelector<HTMLTextAreaElement>(".figure-text")!;
    await type(text, "view x -1..1, y -1..1\nq = nothing + 1");
    expect(form.querySelector(".figure-check")?.textContent).toMatch(/^The check still finds 1 problem:$/);
    await type(text, "view x -1..1, y -1..1\npoint(0, 0)");
    const keep = [...form.querySelectorAll("button")].find((b) => b.textContent === "Keep in Your figures")!;
    await act(async () => keep.click());
    expect(keep.textContent).toBe("Kept in Your figures");
    expect(keep.disabled).toBe(true);
    const [record] = readFigures();
    expect(record).toMatchObject({ request: "a binary heap", dsl: "view x -1..1, y -1..1\npoint(0, 0)", model: "m-test" });
    expect(record!.base).toBe(closest);
  });
});
