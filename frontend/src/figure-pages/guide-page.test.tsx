// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, test } from "vitest";
import { FigureGuidePage } from "./GuidePage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

test("the guide page: its two links, one first-level heading, and its figures drawn as figures", async () => {
  const host = document.body.appendChild(document.createElement("div"));
  const root = createRoot(host);
  await act(async () => root.render(<FigureGuidePage />));
  await act(async () => {});
  expect([...host.querySelectorAll(".figure-nav a")].map((a) => [a.textContent, a.getAttribute("href")])).toEqual([
    ["← The figure library", "#/figures"],
    ["Make a figure", "#/figures/make"],
  ]);
  expect(host.querySelectorAll("h1")).toHaveLength(1);
  expect(host.querySelector("h1")?.textContent).toContain("Making figures");
  expect(host.textContent).toContain("Appendix: the whole language");
  expect(host.querySelectorAll("figure.kvd-figure")).toHaveLength(16);
  expect(host.querySelector(".fig-errors")).toBeNull();
  act(() => root.unmount());
  host.remove();
});
