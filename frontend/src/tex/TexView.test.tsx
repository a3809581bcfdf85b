// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { renderTex } from "./render";
import { TexView } from "./TexView";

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
});

/** Renders and waits until no formula is pending, for as long as the first typesetting takes on a busy machine. */
async function show(view: React.ReactElement): Promise<void> {
  await act(async () => root.render(view));
  const deadline = Date.now() + 20_000;
  while (container.querySelector(".pending") && Date.now() < deadline) {
    await act(async () => void (await new Promise((r) => setTimeout(r, 5))));
  }
}

/** n terms name_1 + name_2 + …, 2n - 1 + n characters wide. */
const sum = (name: string, n: number) => Array.from({ length: n }, (_, i) => `${name}_${i + 1}`).join(" + ");

describe("TexView", () => {
  it("shows the source while the formula renders, then its SVG", async () => {
    act(() => root.render(<TexView source="q_{pending}" />));
    expect(container.innerHTML).toBe('<span class="tex pending">q_{pending}</span>');
    await show(<TexView source="q_{pending}" />);
    expect(container.querySelector("span.tex > svg")).not.toBeNull();
  });

  it("keeps the previous formula while a changed one renders", async () => {
    await show(<TexView source="a + b" />);
    act(() => root.render(<TexView source="a + b + c_{new}" />));
    expect(container.querySelector(".pending")).toBeNull();
    expect(container.querySelector("svg")).not.toBeNull();
  });

  it("shows a formula the cache has finished in its first drawing", async () => {
    await renderTex("q_{ready}");
    act(() => root.render(<TexView source="q_{ready}" />));
    expect(container.querySelector(".pending")).toBeNull();
    expect(container.querySelector("span.tex > svg")).not.toBeNull();
  });

  it("shows a TeX error with the source as its title", async () => {
    await show(<TexView source="\frac{a" display />);
    const span = container.querySelector("span.tex-error")!;
    expect(span.className).toBe("tex display tex-error");
    expect(span.getAttribute("title")).toBe("\\frac{a");
    expect(span.textContent).toBe("Missing close brace");
  });

  it("shows a long display formula in pieces beside its tag", async () => {
    await show(<TexView source={`${sum("a", 10)} = ${sum("b", 10)} \\tag{2}`} display />);
    const wrap = container.querySelector(".tex-wrap")!;
    expect(wrap.className).toBe("tex-wrap display tagged");
    expect(wrap.querySelectorAll("span.tex > svg")).toHaveLength(2);
    expect(wrap.querySelector(".tex-tag")!.textContent).toBe("(2)");
  });

  it("shows the same formula whole when asked", async () => {
    await show(<TexView source={`${sum("a", 10)} = ${sum("b", 10)}`} whole />);
    expect(container.querySelector(".tex-wrap")).toBeNull();
    expect(container.querySelectorAll("svg")).toHaveLength(1);
  });

  it("shows a formula whole when one of its pieces fails", async () => {
    // The second piece alone does not know \\q.
    await show(<TexView source={`\\def\\q{q} ${sum("a", 7)} = \\q + ${sum("b", 7)}`} />);
    expect(container.querySelector(".tex-wrap")).toBeNull();
    expect(container.querySelectorAll("svg")).toHaveLength(1);
  });

  // A screen reader meets each formula once, named by its TeX: the drawings
  // themselves are hidden, unless a link in one must stay reachable.
  it.each([
    { what: "a formula", source: "x^2 + 1", display: false, role: "img", hidden: [true] },
    { what: "a display formula in pieces", source: `${sum("a", 10)} = ${sum("b", 10)}`, display: true, role: "img", hidden: [true, true] },
    { what: "a formula with a link", source: "\\decl{Nat/succ}{n + 1} = m", display: false, role: "group", hidden: [false] },
  ])("names $what by its TeX", async ({ source, display, role, hidden }) => {
    await show(<TexView source={source} display={display} />);
    const named = container.firstElementChild!;
    expect([named.getAttribute("role"), named.getAttribute("aria-label")]).toEqual([role, source]);
    const svgs = [...named.querySelectorAll("svg")];
    expect(svgs.map((svg) => svg.getAttribute("aria-hidden") === "true")).toEqual(hidden);
    expect(svgs.filter((svg) => svg.hasAttribute("role"))).toEqual([]);
  });

  it("keeps a click on a declaration link inside the formula", async () => {
    let outside = 0;
    await show(
      <p onClick={() => outside++}>
        <TexView source="\decl{Nat/succ}{n + 1} = m" />
      </p>,
    );
    const link = container.querySelector('a[href="#/decl/Nat/succ"]')!;
    act(() => link.querySelector("g")!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(outside).toBe(0);
    act(() => container.querySelector("svg")!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(outside).toBe(1);
  });
});
