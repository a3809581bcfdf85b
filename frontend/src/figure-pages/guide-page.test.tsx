// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, test } from "vitest";
import { FigureGuidePage } from "./GuidePage";
import { parseLesson } from "../lesson";
import { figureGuideText } from "./guide-text";

/** How many figure fences the guide holds (one inside a Markdown example is only text). */
function figureFences(): number {
  let count = 0;
  const walk = (node: { type: string; lang?: string | null; children?: unknown[] }) => {
    if (node.type === "code" && node.lang === "figure") count++;
    for (const child of node.children ?? []) walk(child as typeof node);
  };
  walk(parseLesson(figureGuideText()).root);
  return count;
}

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

test("the guide page: its two links, one first-level heading, and its figures drawn as figures", async () => {
  const host = document.body.appendChild(document.createElement("div"));
  const root = createRoot(host);
  await act(async () => root.render(<FigureGuidePage />));
  // A figure that names a library scenario draws once the library's script
  // has come in.
  const fences = figureFences();
  for (let wait = 0; wait < 200 && host.querySelectorAll("figure.kvd-figure").length < fences; wait++) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 25)));
  }
  expect([...host.querySelectorAll(".figure-nav a")].map((a) => [a.textContent, a.getAttribute("href")])).toEqual([
    ["← The figure library", "#/figures"],
    ["Make a figure", "#/figures/make"],
  ]);
  expect(host.querySelectorAll("h1")).toHaveLength(1);
  expect(host.querySelector("h1")?.textContent).toContain("Making figures");
  expect(host.textContent).toContain("Appendix: the whole language");
  expect(host.querySelectorAll("figure.kvd-figure")).toHaveLength(fences);
  expect(host.querySelector(".fig-errors")).toBeNull();
  act(() => root.unmount());
  host.remove();
});
