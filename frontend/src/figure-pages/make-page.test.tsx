// @vitest-environment jsdom
import { EditorView } from "@codemirror/view";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { type AskModel, figureFromFence, figureTemplates, readFigures, readWork, scenarioById, writeFigures, writeWork } from "../figure-library";
import { MakerContext } from "./Describe";
import { addToDraft, type DraftCalls } from "./drafting";
import { FigureView } from "../figure-view";
import { FigureMakePage } from "./MakePage";
import { fenceFigure } from "./parts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;

beforeEach(() => {
  localStorage.clear();
  writeFigures([]);
  history.replaceState(null, "", "#/figures/make");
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
  await act(async () => {});
  return host;
}

const button = (page: HTMLElement, text: string | RegExp) =>
  [...page.querySelectorAll("button")].find((b) => (typeof text === "string" ? b.textContent === text : text.test(b.textContent ?? "")));

async function choose(select: HTMLSelectElement, value: string) {
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(select, value);
  await act(async () => select.dispatchEvent(new Event("change", { bubbles: true })));
  await act(async () => {});
}

const FUNCTION = figureTemplates.find((t) => t.id === "function")!;

describe("opening the make page", () => {
  test("a deleted figure's id opens the stored work figure, and the route follows it", async () => {
    writeWork({ title: "mine", code: "view x -1..1, y -1..1\npoint(0, 0)", attrs: {} });
    const page = await show(<FigureMakePage id="12345" />);
    expect(page.querySelector<HTMLInputElement>(".figure-bar input")!.value).toBe("mine");
    expect(location.hash).toBe("#/figures/make");
  });

  test("with nothing stored, the function template; choosing another template over it asks nothing", async () => {
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    const page = await show(<FigureMakePage id={null} />);
    expect(readWork()).toEqual({ title: FUNCTION.title, code: FUNCTION.code, attrs: {} });
    expect(page.textContent).toContain("No problems: checked at the start, and with every slider at both ends.");
    expect(page.querySelector(".figure-editor h3")?.textContent).toBe("Its code");
    expect(page.querySelector(".cm-gutter-lint")).not.toBeNull();
    await choose(page.querySelector<HTMLSelectElement>('select[aria-label="Start from…"]')!, "template:chart");
    expect(confirm).not.toHaveBeenCalled();
    expect(readWork()?.code).toBe(figureTemplates.find((t) => t.id === "chart")!.code);
    // Edited, the work is no template any more: starting again asks, and a no keeps it.
    writeWork({ ...readWork()!, code: "view x -1..1, y -1..1" });
    act(() => root!.unmount());
    const again = await show(<FigureMakePage id={null} />);
    await choose(again.querySelector<HTMLSelectElement>('select[aria-label="Start from…"]')!, "scenario:riemann_sum");
    expect(confirm).toHaveBeenCalledWith("Start again from another figure? This one is not kept in Your figures.");
    expect(readWork()?.code).toBe("view x -1..1, y -1..1");
  });

  test("a kept figure opens by its id; Keep, Save and Saved; the route carries the id", async () => {
    const page = await show(<FigureMakePage id={null} />);
    const keep = () => page.querySelector<HTMLButtonElement>(".figure-keep")!;
    expect(keep().textContent).toBe("Keep in Your figures");
    await act(async () => keep().click());
    const [record] = readFigures();
    expect(record).toMatchObject({ title: FUNCTION.title, dsl: FUNCTION.code, model: "you" });
    expect(page.querySelector(".figure-message")?.textContent).toBe("Kept in Your figures.");
    expect(location.hash).toBe(`#/figures/make/${record!.id}`);
    expect(keep().textContent).toBe("Saved in Your figures");
    expect(keep().disabled).toBe(true);
    const name = page.querySelector<HTMLInputElement>(".figure-bar input")!;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(name, "renamed");
    await act(async () => name.dispatchEvent(new Event("input", { bubbles: true })));
    expect(keep().textContent).toBe("Save in Your figures");
    await act(async () => keep().click());
    expect(page.querySelector(".figure-message")?.textContent).toBe("Saved in Your figures.");
    expect(readFigures().map((r) => r.title)).toEqual(["renamed"]);
    writeWork({ title: "other", code: "", attrs: {} });
    act(() => root!.unmount());
    const reopened = await show(<FigureMakePage id={record!.id} />);
    expect(reopened.querySelector<HTMLInputElement>(".figure-bar input")!.value).toBe("renamed");
  });

  test("a scenario figure shows its option form and notice; its code area has no marks; make it its own code keeps caption only", async () => {
    writeWork({ title: "Riemann sum", code: "", attrs: { scenario: "riemann_sum", n: "12", caption: "sums" } });
    const page = await show(<FigureMakePage id={null} />);
    expect(page.querySelector(".figure-scenario-form legend")?.textContent).toBe("Riemann sum: its parameters (scenario=riemann_sum)");
    expect(page.querySelector(".figure-editor h3")?.textContent).toBe("Lines added after the scenario");
    expect(page.querySelector(".cm-gutter-lint")).toBeNull();
    expect(page.querySelector(".figure-fence")?.textContent).toBe('```figure {scenario=riemann_sum n=12 caption=sums}\n```');
    await act(async () => button(page, "make it its own code")!.click());
    const work = readWork()!;
    expect(work.attrs).toEqual({ caption: "sums" });
    expect(work.code).toMatch(/^view x /);
    expect(work.code).toContain("n = slider(12, 1, 64, 1)");
  });

  test("a scenario's own group option is no slider group and goes with the scenario", async () => {
    writeWork({ title: "Cayley", code: "", attrs: { scenario: "cayley_graph", group: String(scenarioById("cayley_graph")!.params.find((p) => p.name === "group")!.default) } });
    const page = await show(<FigureMakePage id={null} />);
    await act(async () => button(page, "make it its own code")!.click());
    expect(readWork()!.attrs).toEqual({});
  });
});

describe("typing into the code", () => {
  const typeAtEnd = async (page: HTMLElement, text: string) => {
    const view = EditorView.findFromDOM(page.querySelector<HTMLElement>(".cm-editor")!)!;
    await act(async () => view.dispatch({ changes: { from: view.state.doc.length, insert: text } }));
  };
  const pause = () => act(async () => new Promise((r) => setTimeout(r, 400)));

  test("lines typed after a scenario: its text is built once for its options, and again when an option changes", async () => {
    const build = vi.spyOn(scenarioById("riemann_sum")!, "build");
    try {
      writeWork({ title: "Riemann sum", code: "", attrs: { scenario: "riemann_sum", n: "12" } });
      const page = await show(<FigureMakePage id={null} />);
      for (const key of ["\n", "point(0, 0", ")"]) await typeAtEnd(page, key);
      expect(build).toHaveBeenCalledTimes(1);
      const n = [...page.querySelectorAll<HTMLLabelElement>(".figure-option")].find((l) => l.textContent?.startsWith("n"))!.querySelector("input")!;
      n.value = "13";
      await act(async () => n.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
      expect(build).toHaveBeenCalledTimes(2);
      const made = figureFromFence("\npoint(0, 0)", { scenario: "riemann_sum", n: "13" });
      await act(async () => button(page, "make it its own code")!.click());
      expect("source" in made && readWork()!.code).toBe("source" in made && made.source);
    } finally {
      build.mockRestore();
    }
  });

  test("the keep button follows a key typed into the code at once", async () => {
    const page = await show(<FigureMakePage id={null} />);
    const keep = () => page.querySelector<HTMLButtonElement>(".figure-keep")!;
    await act(async () => keep().click());
    expect(keep().textContent).toBe("Saved in Your figures");
    await typeAtEnd(page, "\npoint(0, 0");
    expect(keep().textContent).toBe("Save in Your figures");
  });

  test.each([
    ["no scenario", {}],
    ["a scenario", { scenario: "riemann_sum", n: "7" }],
    ["an unknown scenario", { scenario: "nothing" }],
    ["a scenario refusing its options", { scenario: "riemann_sum", n: "many" }],
  ])("the figure of a fence with %s is what the library makes of it", (_, attrs: Record<string, string>) => {
    for (const body of ["", "  \n", "point(0, 0)", "\npoint(1, 1)\n"]) expect(fenceFigure(body, attrs)).toEqual(figureFromFence(body, attrs));
  });

  test.each([
    ["typing pauses", pause],
    ["the page is left", async () => act(() => root!.unmount())],
    ["the window is closed", async () => act(() => void dispatchEvent(new Event("pagehide")))],
  ])("every key is stored once %s", async (_, then) => {
    writeWork({ title: "mine", code: "view x -1..1, y -1..1", attrs: {} });
    const page = await show(<FigureMakePage id={null} />);
    await typeAtEnd(page, "\npoint(0, 0");
    await typeAtEnd(page, ")");
    await then();
    expect(readWork()).toEqual({ title: "mine", code: "view x -1..1, y -1..1\npoint(0, 0)", attrs: {} });
  });

  test.each([
    ["keys that break a line and mend it", ["\npoint(0.5, 0", ".5", ") red", "\nk = slider(1, 0, 2)", "\ncircle(point(0, 0), k"]],
    ["keys typed together", ["\npoint(0.5, 0.5) red\ncircle(point(0, 0), 0.3"]],
  ])("once %s stop, the figure is what its text draws on its own", async (_, keys) => {
    writeWork({ title: "mine", code: "view x -1..1, y -1..1", attrs: { caption: "A $x$" } });
    const page = await show(<FigureMakePage id={null} />);
    for (const k of keys) await typeAtEnd(page, k);
    await pause();
    const code = EditorView.findFromDOM(page.querySelector<HTMLElement>(".cm-editor")!)!.state.doc.toString();
    const alone = document.body.appendChild(document.createElement("div"));
    const other = createRoot(alone);
    await act(async () => other.render(<FigureView source={code} caption="A $x$" />));
    const drawn = (at: Element) => at.querySelector("figure.kvd-figure")!.outerHTML.replace(/kvd-arrow-[\w-]+/g, "kvd-arrow");
    expect(drawn(page.querySelector(".figure-editor")!)).toBe(drawn(alone));
    expect(drawn(alone)).toContain("fig-errors");
    act(() => other.unmount());
    alone.remove();
  });

  test("the objects table shows its own rewrite at once, follows typing once it pauses, and rewrites the code as it is then", async () => {
    writeWork({ title: "mine", code: "view x -1..1, y -1..1\ncircle(point(0, 0), 0.5)", attrs: {} });
    const page = await show(<FigureMakePage id={null} />);
    const code = () => EditorView.findFromDOM(page.querySelector<HTMLElement>(".cm-editor")!)!.state.doc.toString();
    const dashed = () => [...page.querySelectorAll<HTMLInputElement>(".figure-objects input[type=checkbox]")].find((c) => c.parentElement!.textContent!.includes("dashed"))!;
    await act(async () => dashed().click());
    expect(code()).toBe("view x -1..1, y -1..1\ncircle(point(0, 0), 0.5) dashed");
    expect(dashed().checked).toBe(true);
    await pause();
    await typeAtEnd(page, " red");
    await typeAtEnd(page, "\nsegment(point(0, 0), point(1, 1))");
    expect(page.querySelectorAll(".figure-objects tbody tr")).toHaveLength(1);
    await pause();
    expect(page.querySelectorAll(".figure-objects tbody tr")).toHaveLength(2);
    expect(page.querySelector<HTMLSelectElement>(".figure-objects select")!.value).toBe("red");
    await act(async () => dashed().click());
    expect(code()).toBe("view x -1..1, y -1..1\ncircle(point(0, 0), 0.5) red\nsegment(point(0, 0), point(1, 1))");
    expect(dashed().checked).toBe(false);
  });

  test("the fence shown follows the code once typing pauses; a copy takes the code as typed", async () => {
    const copied: string[] = [];
    vi.stubGlobal("navigator", { clipboard: { writeText: async (text: string) => void copied.push(text) } });
    writeWork({ title: "mine", code: "view x -1..1, y -1..1", attrs: {} });
    const page = await show(<FigureMakePage id={null} />);
    await typeAtEnd(page, "\npoint(0, 0)");
    await act(async () => button(page, "Copy the fence")!.click());
    expect(copied).toEqual(["```figure\nview x -1..1, y -1..1\npoint(0, 0)\n```"]);
    await pause();
    expect(page.querySelector(".figure-fence")?.textContent).toBe(copied[0]);
  });
});

describe("changing it with the model", () => {
  test("the request goes with the assembled figure as base; Use it takes the result", async () => {
    const asked: string[] = [];
    const ask: AskModel = async (_system, messages) => {
      asked.push(messages.at(-1)!.content);
      return "```figure\nview x -1..1, y -1..1\npoint(0.5, 0.5) red\n```";
    };
    const page = await show(
      <MakerContext.Provider value={{ ask, model: "m-test" }}>
        <FigureMakePage id={null} />
      </MakerContext.Provider>,
    );
    await act(async () => {
      const view = EditorView.findFromDOM(page.querySelector<HTMLElement>(".cm-editor")!)!;
      view.dispatch({ changes: { from: view.state.doc.length, insert: "\ntext(0, 0, \"typed\")" } });
    });
    const box = page.querySelector<HTMLTextAreaElement>(".figure-change textarea")!;
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(box, "make the point red");
    await act(async () => box.dispatchEvent(new Event("input", { bubbles: true })));
    await act(async () => button(page, "Change it")!.click());
    for (const end = Date.now() + 10_000; !page.querySelector(".figure-change .figure-result") && Date.now() < end; ) await act(async () => new Promise((r) => setTimeout(r, 5)));
    expect(asked[0]).toContain("make the point red");
    expect(asked[0]).toContain("f(x) = x^2 / 2");
    expect(asked[0]).toContain('text(0, 0, "typed")');
    expect(page.querySelector(".figure-change .figure-note")?.textContent).toBe("Written by m-test. The check finds no problem.");
    await act(async () => button(page, "Use it")!.click());
    expect(readWork()?.code).toBe("view x -1..1, y -1..1\npoint(0.5, 0.5) red");
  });
});

describe("adding to a draft", () => {
  const fence = "```figure\npoint(0, 0)\n```";
  function calls(fail?: string) {
    const saved: unknown[][] = [];
    const told: string[] = [];
    const opened: string[] = [];
    const made: DraftCalls = {
      save: async (...args) => {
        if (fail) throw new Error(fail);
        saved.push(args);
        return (args[3] as string | null) ?? "d-new";
      },
      read: async () => "# Old\n\ntext  \n\n",
      open: async (route) => void opened.push(route),
      tell: async (m) => void told.push(m),
    };
    return { made, saved, told, opened };
  }

  test.each([
    ["a new draft", null, "  ", ["# A figure\n\n```figure\npoint(0, 0)\n```\n", { kind: "reader" }, null, null, null], "draft/d-new"],
    ["an existing draft", "d1", "Sums", ["# Old\n\ntext\n\n```figure\npoint(0, 0)\n```\n", null, null, "d1", "reader"], "draft/d1"],
  ] as const)("%s", async (_, target, title, args, route) => {
    const c = calls();
    await addToDraft(title, fence, target, c.made);
    expect(c.saved).toEqual([args]);
    expect(c.opened).toEqual([route]);
    expect(c.told).toEqual([]);
  });

  test("a failure is told and opens nothing", async () => {
    const c = calls("the disk is full");
    expect(await addToDraft("x", fence, null, c.made)).toBeNull();
    expect(c.told).toEqual(["The figure could not be added to the draft: the disk is full"]);
    expect(c.opened).toEqual([]);
  });
});
