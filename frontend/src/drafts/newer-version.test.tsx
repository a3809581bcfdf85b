// @vitest-environment jsdom
import { EditorView } from "@codemirror/view";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { runLessonTool } from "../assistant/lesson-tools";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { DraftEditor } from "./DraftEditor";

type Args = Record<string, unknown>;

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const OPENED = "# Curves\n\nA line.\n";

let core: FakeCore;
let root: Root | null = null;
let host: HTMLElement;
let stored: string;
let answers: boolean[];

beforeEach(() => {
  stored = OPENED;
  answers = [];
  core = installFakeCore();
  core.answer("draft_read", ({ id }: Args) => ({ id, source: stored, meta: {}, references: [] }));
  core.answer("draft_save", ({ id, source }: Args) => {
    if (id !== "curves") return "another";
    stored = String(source);
    return id;
  });
  core.answer("draft_versions", []);
  core.answer("ask", () => answers.shift() ?? false);
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.remove();
  core.uninstall();
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 30)));

async function openEditor(): Promise<EditorView> {
  root = createRoot(host);
  act(() => root!.render(<DraftEditor draft={{ id: "curves", source: OPENED, meta: {}, references: [] }} onClose={() => undefined} />));
  await settle();
  const view = EditorView.findFromDOM(host.querySelector<HTMLElement>(".cm-editor")!);
  if (!view) throw new Error("no source editor");
  return view;
}

function type(view: EditorView, text: string) {
  act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text } }));
}

async function pressSave() {
  const button = [...host.querySelectorAll("button")].find((b) => b.textContent === "Save")!;
  act(() => button.click());
  await settle();
}

const readerSaves = () => core.callsOf("draft_save").filter((a) => a.editedBy === "reader");
const status = () => host.querySelector(".draft-status")?.textContent ?? "";

describe("saving over a version written after the editor opened", () => {
  test("the reader is asked first; Cancel keeps the newer version and the reader's text", async () => {
    const view = await openEditor();
    type(view, "My note.\n");
    await runLessonTool("draft_write", { id: "curves", markdown: "## Assistant's part" }, { lesson: null, question: null });
    await settle();
    const newer = stored;
    expect(newer).toContain("## Assistant's part");

    await pressSave();
    expect(core.callsOf("ask")).toHaveLength(1);
    expect(String(core.callsOf("ask")[0]!.message)).toMatch(/^The assistant changed this draft after you opened it\./);
    expect(readerSaves()).toEqual([]);
    expect(stored).toBe(newer);
    expect(status()).toMatch(/^Not saved: the draft has a newer version/);
    expect(view.state.doc.toString()).toBe(`${OPENED}My note.\n`);

    answers.push(true);
    await pressSave();
    expect(core.callsOf("ask")).toHaveLength(2);
    expect(stored).toBe(`${OPENED}My note.\n`);
  });

  test("the editor's own saves, and writes to other drafts, ask nothing", async () => {
    const view = await openEditor();
    type(view, "One.\n");
    await pressSave();
    await runLessonTool("draft_write", { markdown: "# Another draft\n" }, { lesson: null, question: null });
    await settle();
    type(view, "Two.\n");
    await pressSave();
    expect(core.callsOf("ask")).toEqual([]);
    expect(readerSaves().map((a) => a.source)).toEqual([`${OPENED}One.\n`, `${OPENED}One.\nTwo.\n`]);
  });
});
