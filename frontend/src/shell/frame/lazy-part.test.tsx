// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { lazyPart } from "./lazy-part";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

function Greeting({ name }: { name: string }) {
  return <p className="greeting">Hello, {name}</p>;
}

/** A load the test answers by hand, one pending promise at a time. */
function manualLoad() {
  const pending: { resolve: (part: typeof Greeting) => void; reject: (error: Error) => void }[] = [];
  const load = vi.fn(() => new Promise<typeof Greeting>((resolve, reject) => pending.push({ resolve, reject })));
  return { load, pending };
}

const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

test("a part shows a quiet box while its script comes, then the part itself with its props", async () => {
  const { load, pending } = manualLoad();
  const Part = lazyPart("The greeting", load);
  await act(async () => root.render(<Part name="Ada" />));
  expect(container.innerHTML).toBe('<div class="part-loading" aria-busy="true"></div>');
  await act(async () => pending[0]!.resolve(Greeting));
  expect(container.innerHTML).toBe('<p class="greeting">Hello, Ada</p>');
  expect(load).toHaveBeenCalledTimes(1);
});

test("a failed fetch says so with a retry, and the retry shows the part", async () => {
  const { load, pending } = manualLoad();
  const Part = lazyPart("The greeting", load);
  await act(async () => root.render(<Part name="Ada" />));
  await act(async () => pending[0]!.reject(new TypeError("Importing a module script failed.")));
  const alert = container.querySelector("[role=alert]");
  expect(alert?.textContent).toContain("The greeting could not be loaded: Importing a module script failed.");
  const retry = [...container.querySelectorAll("button")].find((b) => b.textContent === "Try again")!;
  await act(async () => retry.click());
  expect(load).toHaveBeenCalledTimes(2);
  expect(container.querySelector(".part-loading")).not.toBeNull();
  await act(async () => pending[1]!.resolve(Greeting));
  expect(container.textContent).toBe("Hello, Ada");
});

test("a failure is not kept: the part shown again fetches afresh", async () => {
  const { load, pending } = manualLoad();
  const Part = lazyPart("The greeting", load);
  await act(async () => root.render(<Part name="Ada" />));
  await act(async () => pending[0]!.reject(new Error("offline")));
  await act(async () => root.render(<p>elsewhere</p>));
  await act(async () => root.render(<Part name="Ada" />));
  expect(load).toHaveBeenCalledTimes(2);
  await act(async () => pending[1]!.resolve(Greeting));
  expect(container.textContent).toBe("Hello, Ada");
});

test("a part fetched ahead draws at once, fetched once, and keeps its state across the parent's renders", async () => {
  const { load, pending } = manualLoad();
  const Part = lazyPart("The greeting", load);
  const ahead = Part.preload();
  expect(Part.preload()).toBe(ahead);
  pending[0]!.resolve(Greeting);
  await ahead;
  await act(async () => root.render(<Part name="Ada" />));
  expect(container.innerHTML).toBe('<p class="greeting">Hello, Ada</p>');
  const shown = container.querySelector(".greeting");
  await act(async () => root.render(<Part name="Grace" />));
  await settle();
  expect(container.querySelector(".greeting")).toBe(shown);
  expect(shown?.textContent).toBe("Hello, Grace");
  expect(load).toHaveBeenCalledTimes(1);
});
