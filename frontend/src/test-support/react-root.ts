// A React root in the simulated document for the tests of one file: a fresh
// container and root before each test, unmounted and removed after it.
// Call it once at the top of a test file and read `root` and `container`
// inside the tests.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface TestRoot {
  readonly root: Root;
  readonly container: HTMLDivElement;
}

export function testRoot(): TestRoot {
  const current = {} as { root: Root; container: HTMLDivElement };
  beforeEach(() => {
    current.container = document.body.appendChild(document.createElement("div"));
    current.root = createRoot(current.container);
  });
  afterEach(async () => {
    await act(async () => current.root.unmount());
    current.container.remove();
  });
  return current;
}
