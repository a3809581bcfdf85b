// @vitest-environment jsdom
// Inside the program, a keep that the core fails to write into "figures.json"
// is said on the page, and the saying goes once a write succeeds; the menu
// that adds the figure to a draft lists the drafts as they are.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, test, vi } from "vitest";

const core = vi.hoisted(() => ({ refuse: true, written: [] as unknown[], drafts: [] as { id: string; title: string }[] }));

vi.mock("../shell/bridge", async (original) => ({ ...(await original<object>()), inDesktopShell: () => true }));
vi.mock("../shell/commands", () => ({
  command: async (name: string, args?: { figures: unknown }) => {
    if (name === "figures_write") {
      if (core.refuse) throw "No space left on device";
      core.written.push(args!.figures);
      return null;
    }
    if (name === "drafts_list") return core.drafts;
    throw new Error(`unexpected ${name}`);
  },
}));

import { readFigures } from "../figure-library";
import { resetFigureStore } from "../figure-library/store";
import { draftsChanged } from "../shell/page-events";
import { FigureMakePage } from "./MakePage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;

beforeEach(() => {
  core.drafts = [];
  localStorage.clear();
  resetFigureStore();
  history.replaceState(null, "", "#/figures/make");
});

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = host = null;
  localStorage.clear();
});

async function show(element: React.ReactElement): Promise<HTMLElement> {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => root!.render(element));
  await act(async () => {});
  return host;
}

test("a keep the core cannot write is said on the page until a write succeeds", async () => {
  const page = await show(<FigureMakePage id={null} />);
  const alert = () => page.querySelector(".figure-file-problem[role=alert]")?.textContent ?? null;
  expect(alert()).toBeNull();

  await act(async () => page.querySelector<HTMLButtonElement>(".figure-keep")!.click());
  await act(async () => {});
  expect(readFigures()).toHaveLength(1);
  expect(alert()).toBe('Your figures are kept in this window, but writing them to "figures.json" failed: No space left on device');

  // A later write that succeeds writes the whole list and settles it.
  core.refuse = false;
  act(() => root!.unmount());
  host!.remove();
  const again = await show(<FigureMakePage id={null} />);
  const copy = [...again.querySelectorAll("button")].find((b) => b.textContent === "Keep a copy")!;
  await act(async () => copy.click());
  await act(async () => {});
  expect(again.querySelector(".figure-file-problem")).toBeNull();
  expect(core.written.at(-1)).toHaveLength(2);
});

test("the draft menu lists the drafts, and follows a draft made while the page is open", async () => {
  core.drafts = [{ id: "d1", title: "Limits" }];
  const page = await show(<FigureMakePage id={null} />);
  const choices = () => [...page.querySelectorAll('select[aria-label="Add to a draft…"] option')].map((o) => o.textContent);
  expect(choices()).toEqual(["Add to a draft…", "A new draft", "Limits"]);
  core.drafts = [...core.drafts, { id: "d2", title: "Series" }];
  await act(async () => draftsChanged("d2"));
  await act(async () => {});
  expect(choices()).toEqual(["Add to a draft…", "A new draft", "Limits", "Series"]);
});
