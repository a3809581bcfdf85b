// @vitest-environment jsdom
import { EditorView } from "@codemirror/view";
import { act } from "react";
import { afterEach, beforeEach, expect, test } from "vitest";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { testRoot } from "../test-support/react-root";
import { DraftEditor, PREVIEW_DELAY_MS } from "./DraftEditor";

const OPENED = "# Curves\n\nA line.\n";
const mounted = testRoot();
let core: FakeCore;

beforeEach(() => {
  core = installFakeCore();
  core.answer("draft_save", ({ id }: Record<string, unknown>) => id);
  core.answer("draft_versions", []);
});
afterEach(() => core.uninstall());

const wait = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));
const status = () => mounted.container.querySelector(".draft-status")?.textContent ?? "";
const saveButton = () => [...mounted.container.querySelectorAll("button")].find((b) => b.textContent === "Save")!;
const preview = () => mounted.container.querySelector(".draft-preview-pane article")?.textContent ?? "";

// The page is drawn again at a key only when what it shows of the text
// changes: each step below is one where it does, or one where it must not
// lose what it showed.
test("the status and Save follow the text through typing, saving and taking the typing back to the saved text", async () => {
  act(() => mounted.root.render(<DraftEditor draft={{ id: "curves", source: OPENED, meta: {}, references: [] }} onClose={() => undefined} />));
  await wait(30);
  const view = EditorView.findFromDOM(mounted.container.querySelector<HTMLElement>(".cm-editor")!)!;
  const type = (text: string) => act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text } }));
  const seen = () => ({ status: status(), save: !saveButton().disabled });

  expect(seen()).toEqual({ status: "No changes", save: false });
  type("One");
  type(" two");
  expect(seen()).toEqual({ status: "Unsaved changes", save: true });

  act(() => saveButton().click());
  await wait(30);
  expect(seen()).toMatchObject({ status: expect.stringMatching(/^Saved at /), save: false });

  type(" three");
  type(" four");
  expect(seen()).toEqual({ status: "Unsaved changes", save: true });
  act(() => view.dispatch({ changes: { from: view.state.doc.length - " three four".length, to: view.state.doc.length } }));
  expect(seen()).toMatchObject({ status: expect.stringMatching(/^Saved at /), save: false });

  // The preview follows the last text once typing pauses.
  type(" Five.");
  await wait(PREVIEW_DELAY_MS + 100);
  expect(preview()).toContain("One two Five.");
});
