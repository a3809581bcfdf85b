// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { setLeanProject } from "../lean";
import type { Pack } from "../lesson/packs";
import { forgetSearch, LIBRARY_DELAY_MS, SearchPage } from "./SearchPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LESSON = [
  "# Calculus {#sec:calc}",
  "",
  ":::theorem[Mean value]{#thm:mv}",
  "A differentiable $f$ has a point where $f'(c)$ is the slope.",
  ":::",
  "",
  '```figure {#fig:a caption="The slope."}',
  "view x -1..1, y -1..1",
  "point(0, 0)",
  "```",
  "",
  '```figure {#fig:b caption="The secant."}',
  "view x -1..1, y -1..1",
  "point(0, 0)",
  "```",
].join("\n");

const pack = (id: string): Pack => ({
  id,
  title: id,
  project: `packs/${id}`,
  lessons: [{ id: `${id}/calculus.md`, title: "Calculus", source: LESSON }],
  bibliography: {},
  files: { "Demo/Mean.lean": "namespace Demo\n\ntheorem mean_slope : True := trivial\n\nend Demo\n" },
});

let core: FakeCore;
let root: Root | null = null;
let host: HTMLElement;

const READY = { ready: true, stale: false, total: 251234, entries: [{ n: "exists_deriv_eq_slope", k: "theorem", m: "Mathlib.Analysis.Calculus.MeanValue", d: "The **mean value** theorem." }] };

beforeEach(() => {
  forgetSearch();
  setLeanProject("packs/college-demos");
  core = installFakeCore({ answers: { lean_search: READY, lean_steps: { declarations: [], steps: [], lemmas: [] } } });
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.remove();
  core.uninstall();
  vi.useRealTimers();
});

async function settle(rounds = 6) {
  for (let i = 0; i < rounds; i++) await act(() => Promise.resolve());
}

function mount(packs: Pack[] = [pack("a")]) {
  root = createRoot(host);
  act(() => root!.render(<SearchPage packs={packs} />));
}

function type(value: string) {
  const input = host.querySelector<HTMLInputElement>(".search-input")!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const press = (name: RegExp) => {
  const found = [...host.querySelectorAll("button")].find((b) => name.test(b.textContent ?? "") || name.test(b.getAttribute("aria-label") ?? ""));
  if (!found) throw new Error(`no button ${name}`);
  act(() => found.click());
};
const text = () => host.textContent ?? "";
const groups = () => [...host.querySelectorAll(".search-group h2")].map((h) => h.textContent);

describe("the page", () => {
  test("with nothing asked it explains itself; choosing Figures lists every figure", async () => {
    vi.useFakeTimers();
    mount();
    expect(document.activeElement).toBe(host.querySelector(".search-input"));
    expect(text()).toContain("No AI here: results come from the text itself.");
    expect([...host.querySelectorAll(".search-facet-row button")].map((b) => b.textContent)).not.toContain("Mathlib");
    press(/^Figures/);
    expect(groups()).toEqual(["In the lessons 2"]);
    expect(core.callsOf("lean_search")).toHaveLength(0);
  });

  test("a lesson hit shows its number as the pill and its name as the title", async () => {
    vi.useFakeTimers();
    mount();
    type("mean value");
    const hit = host.querySelector(".search-hit")!;
    expect(hit.querySelector(".search-pill")?.textContent).toBe("Theorem 1");
    expect(hit.querySelector(".search-title")?.textContent).toBe("Mean value");
  });

  test("the library is asked once typing pauses, and an answer to an older query is dropped", async () => {
    vi.useFakeTimers();
    const answers: Array<(value: unknown) => void> = [];
    core.answer("lean_search", () => new Promise((resolve) => answers.push(resolve)));
    mount();
    type("mea");
    act(() => void vi.advanceTimersByTime(LIBRARY_DELAY_MS - 1));
    type("mean");
    act(() => void vi.advanceTimersByTime(LIBRARY_DELAY_MS));
    await settle();
    expect(core.callsOf("lean_search")).toEqual([{ project: "packs/college-demos", query: "mean", limit: 40 }]);
    type("mean slope");
    act(() => void vi.advanceTimersByTime(LIBRARY_DELAY_MS));
    await settle();
    answers[0]!(READY); // the answer for "mean" comes last
    await settle();
    expect(text()).not.toContain("exists_deriv_eq_slope");
    answers[1]!({ ...READY, entries: [] });
    await settle();
    expect(text()).not.toContain("exists_deriv_eq_slope");
  });

  test("an index that is not ready offers a build, without saying nothing matches, and searches again after it", async () => {
    vi.useFakeTimers();
    core.answer("lean_search", { ready: false, stale: false, total: 0, entries: [] });
    let finish: (value: unknown) => void = () => {};
    core.answer("lean_index_build", () => new Promise((resolve) => (finish = resolve)));
    mount();
    type("zzz");
    act(() => void vi.advanceTimersByTime(LIBRARY_DELAY_MS));
    await settle();
    expect(text()).toContain("Mathlib's names are searched from an index built once for this pack");
    expect(text()).not.toContain("Nothing matches");
    press(/Build the index of Mathlib's names/);
    expect(text()).toContain("Building the index…");
    core.answer("lean_search", READY);
    finish(251234);
    await settle();
    act(() => void vi.advanceTimersByTime(LIBRARY_DELAY_MS));
    await settle();
    expect(core.callsOf("lean_search")).toHaveLength(2);
    expect(text()).toContain("In Mathlib (251,234 declarations)");
  });

  test("a failed build says so and can be tried again; a failed search is told in the Mathlib group", async () => {
    vi.useFakeTimers();
    core.answer("lean_search", { ready: false, stale: false, total: 0, entries: [] });
    core.fail("lean_index_build", "Lean ran out of memory.");
    mount();
    type("zzz");
    act(() => void vi.advanceTimersByTime(LIBRARY_DELAY_MS));
    await settle();
    press(/Build the index of Mathlib's names/);
    await settle();
    expect(text()).toContain("failed: Lean ran out of memory.");
    core.fail("lean_search", "The index is damaged.");
    act(() => void vi.advanceTimersByTime(LIBRARY_DELAY_MS));
    await settle();
    expect(text()).toContain("Mathlib could not be searched: The index is damaged.");
  });

  test("the query and the filters are kept when the page is left and opened again", async () => {
    vi.useFakeTimers();
    mount();
    type("slope");
    press(/^Lessons/);
    act(() => root!.unmount());
    mount();
    expect(host.querySelector<HTMLInputElement>(".search-input")!.value).toBe("slope");
    expect(host.querySelector("button[aria-pressed=true]")?.textContent).toMatch(/^Lessons/);
    press(/Clear the filters/);
    expect(host.querySelector("button[aria-pressed=true]")).toBeNull();
  });

  test("with two packs the library of the current project is searched", async () => {
    vi.useFakeTimers();
    setLeanProject("packs/b");
    mount([pack("a"), pack("b")]);
    type("mean");
    act(() => void vi.advanceTimersByTime(LIBRARY_DELAY_MS));
    await settle();
    expect(core.callsOf("lean_search").map((call) => call.project)).toEqual(["packs/b"]);
  });

  test("with filters that leave nothing it says so", async () => {
    vi.useFakeTimers();
    core.answer("lean_search", { ...READY, entries: [] });
    mount();
    type("secant");
    press(/^Lean in the packs/);
    expect(text()).toContain("Nothing matches with these filters.");
  });
});
