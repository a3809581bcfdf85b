// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { lazyPart } from "./lazy-part";
import { testRoot } from "../../test-support/react-root";

const view = testRoot();

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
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
  await act(async () => view.root.render(<Part name="Ada" />));
  expect(view.container.innerHTML).toBe('<div class="part-loading" aria-busy="true"></div>');
  await act(async () => pending[0]!.resolve(Greeting));
  expect(view.container.innerHTML).toBe('<p class="greeting">Hello, Ada</p>');
  expect(load).toHaveBeenCalledTimes(1);
});

test("a failed fetch says so with a retry, and the retry shows the part", async () => {
  const { load, pending } = manualLoad();
  const Part = lazyPart("The greeting", load);
  await act(async () => view.root.render(<Part name="Ada" />));
  await act(async () => pending[0]!.reject(new TypeError("Importing a module script failed.")));
  const alert = view.container.querySelector("[role=alert]");
  expect(alert?.textContent).toContain("The greeting could not be loaded: Importing a module script failed.");
  const retry = [...view.container.querySelectorAll("button")].find((b) => b.textContent === "Try again")!;
  await act(async () => retry.click());
  expect(load).toHaveBeenCalledTimes(2);
  expect(view.container.querySelector(".part-loading")).not.toBeNull();
  await act(async () => pending[1]!.resolve(Greeting));
  expect(view.container.textContent).toBe("Hello, Ada");
});

test("a failure is not kept: the part shown again fetches afresh", async () => {
  const { load, pending } = manualLoad();
  const Part = lazyPart("The greeting", load);
  await act(async () => view.root.render(<Part name="Ada" />));
  await act(async () => pending[0]!.reject(new Error("offline")));
  await act(async () => view.root.render(<p>elsewhere</p>));
  await act(async () => view.root.render(<Part name="Ada" />));
  expect(load).toHaveBeenCalledTimes(2);
  await act(async () => pending[1]!.resolve(Greeting));
  expect(view.container.textContent).toBe("Hello, Ada");
});

test("a part fetched ahead draws at once, fetched once, and keeps its state across the parent's renders", async () => {
  const { load, pending } = manualLoad();
  const Part = lazyPart("The greeting", load);
  const ahead = Part.preload();
  expect(Part.preload()).toBe(ahead);
  pending[0]!.resolve(Greeting);
  await ahead;
  await act(async () => view.root.render(<Part name="Ada" />));
  expect(view.container.innerHTML).toBe('<p class="greeting">Hello, Ada</p>');
  const shown = view.container.querySelector(".greeting");
  await act(async () => view.root.render(<Part name="Grace" />));
  await settle();
  expect(view.container.querySelector(".greeting")).toBe(shown);
  expect(shown?.textContent).toBe("Hello, Grace");
  expect(load).toHaveBeenCalledTimes(1);
});
