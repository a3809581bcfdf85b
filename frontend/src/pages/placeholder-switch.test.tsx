// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, test } from "vitest";
import { switchable } from "./placeholder-switch";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const Part = ({ text }: { text: string }) => <p>part {text}</p>;
const Placeholder = ({ text }: { text: string }) => <p>placeholder {text}</p>;

afterEach(() => {
  delete (window as { __QUORVANE_SHELL__?: unknown }).__QUORVANE_SHELL__;
  delete window.__QUORVANE_PLACEHOLDERS__;
});

test.each([
  ["a plain page", undefined],
  ["the program's page", { mark: "m", ipc: "ipc://localhost/" }],
])("outside a test build (%s) the part is itself and no switch exists", (_, mark) => {
  if (mark) window.__QUORVANE_SHELL__ = mark;
  expect(switchable("tex", Part, Placeholder)).toBe(Part);
  expect(window.__QUORVANE_PLACEHOLDERS__).toBeUndefined();
});

test("in a test build the part shows its placeholder while its name is in the switch, with the same props", async () => {
  window.__QUORVANE_SHELL__ = { mark: "m", ipc: "ipc://localhost/", test: true };
  const Switched = switchable("tex", Part, Placeholder);
  const container = document.createElement("div");
  const root = createRoot(container);
  const shown = async () => {
    await act(async () => root.render(<Switched key={Math.random()} text="x" />));
    return container.textContent;
  };
  expect(await shown()).toBe("part x");
  window.__QUORVANE_PLACEHOLDERS__!.add("tex");
  expect(await shown()).toBe("placeholder x");
  window.__QUORVANE_PLACEHOLDERS__!.add("search");
  window.__QUORVANE_PLACEHOLDERS__!.delete("tex");
  expect(await shown()).toBe("part x");
  act(() => root.unmount());
});
