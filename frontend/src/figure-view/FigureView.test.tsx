// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTestProducers } from "../figure-language/dataset-test-producers";
import { FigureView, type FigureViewProps } from "./FigureView";
import { sliderGroup, sliderGroupNames } from "./slider-group";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.unstubAllGlobals();
});

const settle = async () => {
  for (let i = 0; i < 20; i++) await act(async () => void (await new Promise((r) => setTimeout(r, 5))));
};

async function show(element: React.ReactElement): Promise<void> {
  await act(async () => root.render(element));
  await settle();
}

/** Waits until the page shows what the test needs (the first formula loads the renderer). */
async function until(ready: () => boolean): Promise<void> {
  for (let i = 0; i < 400 && !ready(); i++) await act(async () => void (await new Promise((r) => setTimeout(r, 10))));
}

useTestProducers();

const $ = <E extends Element = HTMLElement>(selector: string, within: ParentNode = container) => within.querySelector<E>(selector);
const $$ = <E extends Element = HTMLElement>(selector: string, within: ParentNode = container) => [
  ...within.querySelectorAll<E>(selector),
];
const texts = (selector: string, within: ParentNode = container) => $$(selector, within).map((e) => e.textContent);

/** Moves a range input the way a person does, through React's change event. */
function slide(input: HTMLInputElement, value: number) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, String(value));
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("controls", () => {
  it("shows a row for every slider that is not hidden, with Greek letters, values and step buttons", async () => {
    const source = [
      "theta = slider(0.5, 0, 3)",
      "hid = slider(1, 0, 2) hidden",
      "n = param(0, 10, 1) animate 2s once",
      "T = walk(5, 2, 4, 7)",
      "s = step(T)",
      "circle(point(0, 0), theta)",
    ].join("\n");
    await show(<FigureView source={source} />);
    const rows = $$("label", $(".fig-controls")!);
    expect(rows.map((r) => r.className)).toEqual(["", "", "steps"]);
    expect(texts(".name")).toEqual(["θ", "n"]);
    expect(texts(".value")).toEqual(["0.50", "0.00", "1 / 4"]);
    const ranges = $$<HTMLInputElement>("input[type=range]");
    expect(ranges.map((r) => [r.min, r.max, r.step])).toEqual([["0", "3", "0.006"], ["0", "10", "1"], ["0", "3", "1"]]);
    // Only a once animation: the figure waits for Play.
    expect($("button[aria-label=Play]")).not.toBeNull();

    const next = $<HTMLButtonElement>("button[aria-label='Next step']")!;
    const previous = $<HTMLButtonElement>("button[aria-label='Previous step']")!;
    for (let i = 0; i < 5; i++) act(() => next.click());
    expect(texts(".value")[2]).toBe("4 / 4");
    act(() => previous.click());
    expect(texts(".value")[2]).toBe("3 / 4");
    for (let i = 0; i < 5; i++) act(() => previous.click());
    expect(texts(".value")[2]).toBe("1 / 4");

    slide(ranges[0]!, 2.25);
    expect(texts(".value")[0]).toBe("2.25");
    expect($("ellipse")!.getAttribute("rx")).not.toBe("0.00");
  });

  it("leaves the controls alone when the text changes elsewhere, and follows a slider that changed", async () => {
    const source = "a = slider(1, 0, 2)\ncircle(point(0, 0), a)";
    await show(<FigureView source={source} />);
    const written: string[] = [];
    const watch = new MutationObserver((changes) => {
      for (const c of changes) written.push(c.type === "attributes" ? `${(c.target as Element).tagName} ${c.attributeName}` : c.type);
    });
    watch.observe($(".fig-controls")!, { subtree: true, attributes: true, characterData: true, childList: true });
    await show(<FigureView source={`${source}\npoint(1, 1)`} />);
    await show(<FigureView source={`a = slider(1, 0, 2)\npoint(1, 1)\ncircle(point(0, 0), a)`} />);
    watch.takeRecords();
    expect(written).toEqual([]);
    await show(<FigureView source={"a = slider(1, 0, 4)\ncircle(point(0, 0), a)"} />);
    watch.disconnect();
    expect(written).toContain("INPUT max");
    expect($<HTMLInputElement>("input[type=range]")!.max).toBe("4");
  });

  it("shows no controls when every slider is hidden, and no Play without an animation", async () => {
    await show(<FigureView source={"a = slider(1, 0, 2) hidden\nt = param(0, 1) hidden animate 2s once"} />);
    expect($(".fig-controls")).toBeNull();
    await show(<FigureView source="a = slider(1, 0, 2)" />);
    expect($(".fig-controls")).not.toBeNull();
    expect($("button")).toBeNull();
  });

  it("starts a finished figure's once animations at their end", async () => {
    const source = "t = param(0, 4) animate 2s once\nu = param(1, 4) animate 2s loop";
    vi.stubGlobal("matchMedia", (q: string) => ({ matches: q.includes("reduce"), media: q }));
    await show(<FigureView source={source} finished />);
    expect(texts(".value")).toEqual(["4.00", "1.00"]);
    await show(<FigureView source={source} />);
    expect(texts(".value")).toEqual(["0.00", "1.00"]);
  });

  it("waits for Play when the reader asked for less motion, and a slider move stops playing", async () => {
    const source = "t = param(0, 1) animate 2s loop";
    vi.stubGlobal("matchMedia", (q: string) => ({ matches: q.includes("reduce"), media: q }));
    vi.stubGlobal("requestAnimationFrame", () => 1);
    vi.stubGlobal("cancelAnimationFrame", () => {});
    await show(<FigureView source={source} />);
    expect($("button")!.getAttribute("aria-label")).toBe("Play");
    act(() => $<HTMLButtonElement>("button")!.click());
    expect($("button")!.getAttribute("aria-label")).toBe("Pause");
    slide($<HTMLInputElement>("input")!, 0.5);
    expect($("button")!.getAttribute("aria-label")).toBe("Play");
    vi.stubGlobal("matchMedia", (q: string) => ({ matches: false, media: q }));
    await show(<FigureView source={`${source}\n`} />);
    expect($("button")!.getAttribute("aria-label")).toBe("Pause");
  });
});

describe("edits while the figure plays", () => {
  /** Animation frames run by hand: each call runs the steps asked for since the last, at time `ms`. */
  function handFrames(): (ms: number) => void {
    let asked = new Map<number, FrameRequestCallback>();
    let next = 0;
    vi.stubGlobal("requestAnimationFrame", (step: FrameRequestCallback) => {
      asked.set(++next, step);
      return next;
    });
    vi.stubGlobal("cancelAnimationFrame", (handle: number) => void asked.delete(handle));
    return (ms) => {
      const due = asked;
      asked = new Map();
      act(() => {
        for (const step of due.values()) step(ms);
      });
    };
  }

  const playing = "t = slider(0.5, 0, 1) animate 2s loop\npoint(t, 0)";
  const edited = `${playing}\ncircle(point(0, 0), 1)`;

  // An edit starts the animation again: the loop from its start, not from the slider's start value.
  it.each([["alone", undefined], ["in a group", "playing"]])(
    "a figure edited %s while it plays is drawn at once at its animation's first step, which the next frame leaves as it is",
    async (_, group) => {
      const frame = handFrames();
      await show(<FigureView source={playing} group={group} />);
      frame(1000);
      frame(1500);
      expect(texts(".value")).not.toEqual(["0.00"]);

      await show(<FigureView source={edited} group={group} />);
      expect($("ellipse")).not.toBeNull();
      expect(texts(".value")).toEqual(["0.00"]);
      const drawing = new MutationObserver(() => {});
      drawing.observe($("figure")!, { subtree: true, childList: true, attributes: true, characterData: true });
      frame(2000);
      expect(drawing.takeRecords()).toEqual([]);
      frame(2500);
      expect(texts(".value")).not.toEqual(["0.00"]);
      drawing.disconnect();
    },
  );
});

describe("errors and captions", () => {
  it("lists the parse errors, then the frame's, as line and message", async () => {
    await show(<FigureView source={"a = slider(2, 5, 5)\ncircle(point(0, 0), nothing)\nsegment(point(0, 0), point(1, 1))"} />);
    expect(texts(".fig-errors li")).toEqual([
      "line 1: slider needs min < max",
      "line 2: nothing is used before it is defined",
      "line 2: Unknown name nothing",
    ]);
    expect($$("path").filter((p) => !p.closest("marker"))).toHaveLength(1);
  });

  it("draws a label TeX refuses as its text, and lists why", async () => {
    await show(<FigureView source={'point(1, 1) label="$\\nosuchmacro$"'} />);
    await until(() => $("text.fig-label") !== null);
    expect($("text.fig-label")!.textContent).toBe("$\\nosuchmacro$");
    expect(texts(".fig-errors li")).toEqual(['label "$\\nosuchmacro$": Undefined control sequence \\nosuchmacro']);
  });

  it("typesets labels with their computed numbers", async () => {
    await show(<FigureView source={'a = slider(1.25, 0, 2)\npoint(a, 1) label="$x = #{a:1}$"'} />);
    await until(() => $("g.fig-label") !== null);
    const label = $("g.fig-label > g > svg")!;
    expect(label.getAttribute("width")).toMatch(/^\d+\.\d\d$/);
    expect(label.innerHTML).toContain("1.3");
    expect($(".fig-errors")).toBeNull();
  });

  it("numbers the caption and typesets its formulas", async () => {
    await show(<FigureView source="" number={3} caption="The area under $f$." id="fig-3" />);
    const figure = $("figure.kvd-figure")!;
    expect(figure.id).toBe("fig-3");
    expect($("svg", figure)!.getAttribute("aria-label")).toBe("The area under $f$.");
    expect($("figcaption strong")!.textContent).toBe("Figure 3.");
    expect($("figcaption")!.textContent!.startsWith("Figure 3. The area under ")).toBe(true);
    await until(() => $("figcaption .tex > svg") !== null);
    expect($("figcaption .tex > svg")).not.toBeNull();
    await show(<FigureView source="" />);
    expect($("figcaption")).toBeNull();
    expect($("figure > svg")!.getAttribute("aria-label")).toBe("Figure");
  });
});

describe("slider groups", () => {
  const Three = ({ third = true }: { third?: boolean }) => (
    <>
      <FigureView group="g" source={"a = slider(1, 0, 4)\nb = slider(0, 0, 1)"} />
      <FigureView group="g" source={"a = slider(3, 0, 4)"} />
      {third && <FigureView group="g" source={"c = slider(2, 0, 4)"} />}
    </>
  );

  it("moves the same slider of every figure in the group, and no other", async () => {
    await show(<Three />);
    const figures = $$("figure");
    // The first figure's start value came first.
    expect(figures.map((f) => texts(".value", f))).toEqual([["1.00", "0.00"], ["1.00"], ["2.00"]]);
    slide($<HTMLInputElement>("input", figures[1])!, 2.5);
    expect(figures.map((f) => texts(".value", f))).toEqual([["2.50", "0.00"], ["2.50"], ["2.00"]]);
    expect(sliderGroup("g").values).toEqual({ a: 2.5, b: 0, c: 2 });
  });

  it("drops the group's store when its last figure leaves", async () => {
    await show(<Three />);
    slide($<HTMLInputElement>("input", $$("figure")[1])!, 4);
    await show(<Three third={false} />);
    expect(sliderGroupNames()).toContain("g");
    await show(<></>);
    expect(sliderGroupNames()).not.toContain("g");
    await show(<Three />);
    expect(texts(".value", $$("figure")[1])).toEqual(["1.00"]);
  });

  it("an edit that keeps a lone figure's sliders keeps its group and values; a changed slider starts again", async () => {
    const cases: [edit: string, store: "kept" | "new", value: string][] = [
      ["a = slider(1, 0, 4)\ncircle(point(0, 0), a)", "kept", "3.00"],
      ["circle(point(0, 0), 1)\na = slider(1, 0, 4)", "kept", "3.00"],
      ["a = slider(2, 0, 4)", "new", "2.00"],
      ["a = slider(1, 0, 2)", "new", "1.00"],
    ];
    for (const [edit, store, value] of cases) {
      await show(<FigureView group="lone" source={"a = slider(1, 0, 4)"} />);
      slide($<HTMLInputElement>("input")!, 3);
      const before = sliderGroup("lone");
      await show(<FigureView group="lone" source={edit} />);
      expect(sliderGroup("lone") === before ? "kept" : "new", edit).toBe(store);
      expect(texts(".value"), edit).toEqual([value]);
      await show(<></>);
    }
  });

  it("tells listeners only when a value changes", () => {
    const group = sliderGroup("quiet");
    const leave = group.join({ a: 1 });
    const heard = vi.fn();
    group.subscribe(heard);
    group.set({ a: 1 });
    expect(heard).not.toHaveBeenCalled();
    group.set({ a: 2, b: 1 });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(group.values).toEqual({ a: 2, b: 1 });
    leave();
    leave();
    expect(sliderGroupNames()).not.toContain("quiet");
  });
});

describe("props", () => {
  it("draws a given IR without parsing, and starts again when it changes", async () => {
    const ir = (value: number): NonNullable<FigureViewProps["ir"]> => ({
      version: 1,
      view: { x: [-5, 5], y: [-5, 5], width: 400, height: 300, grid: false, axes: true, perspective: false, box: false },
      items: [{ type: "slider", line: 1, name: "a", value, min: 0, max: 5 }],
    });
    await show(<FigureView ir={ir(1)} source="this is not a figure" />);
    expect(texts(".value")).toEqual(["1.00"]);
    expect($(".fig-errors")).toBeNull();
    slide($<HTMLInputElement>("input")!, 2);
    await show(<FigureView ir={ir(4)} />);
    expect(texts(".value")).toEqual(["4.00"]);
  });
});
