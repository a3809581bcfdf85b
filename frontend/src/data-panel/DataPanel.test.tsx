// @vitest-environment jsdom
// The data panel in a DOM with the fake core: worked examples that ask
// before replacing the reader's values, the page's own computing, the add
// form computing an expression, Lean's proof through lean_check, and the
// values handed to the Python panel.

import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { forgetLeanAnswers } from "../lean";
import { takePending } from "../python/queue";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { DataPanel } from "./DataPanel";
import { clearLesson } from "./store";

vi.mock("../tex", () => ({ TexView: ({ source }: { source: string }) => <span className="tex">{source}</span> }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LESSON = "demo/lesson";
let core: FakeCore;
let root: Root;
let host: HTMLElement;

beforeEach(async () => {
  clearLesson(LESSON);
  forgetLeanAnswers();
  core = installFakeCore({ answers: { ask: true } });
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<DataPanel lessonId={LESSON} />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  core.uninstall();
  takePending();
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 10)));

function buttonNamed(text: string): HTMLButtonElement {
  const found = [...host.querySelectorAll("button")].find(
    (b) => b.textContent === text || b.getAttribute("aria-label") === text || b.querySelector("strong")?.textContent === text,
  );
  if (!found) throw new Error(`no button ${text}`);
  return found as HTMLButtonElement;
}

async function press(text: string) {
  await act(async () => buttonNamed(text).click());
  await settle();
}

/** Waits for the progress note, which comes after half a second: later on a busy machine. */
async function progressShown(selector: string) {
  for (let i = 0; i < 100 && !host.querySelector(selector); i++) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
  }
}

async function type(label: string, text: string) {
  const field = host.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[aria-label="${label}"]`)!;
  await act(async () => {
    const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function choose(label: string, value: string) {
  const select = host.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)!;
  await act(async () => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle();
}

const rows = () => [...host.querySelectorAll(".data-row")].map((r) => `${r.getAttribute("data-value")}: ${r.querySelector(".tex")?.textContent} (${r.querySelector(".data-origin")?.textContent})`);
const outcome = () => host.querySelector(".data-outcome p")?.textContent;

describe("worked examples", () => {
  test("the matrices example computes A⁻¹ in the page as r1, step by step", async () => {
    expect(host.textContent).toContain("Compute with exact values.");
    await press("Matrices: undo one, and order matters");
    expect(rows().map((r) => r.split(":")[0])).toEqual(["A", "B"]);
    await press("A⁻¹");
    expect(outcome()).toBe("r1 = A⁻¹");
    expect(rows().at(-1)).toBe("r1: \\begin{pmatrix} 1 & -1 \\\\ -1 & 2 \\end{pmatrix} (A⁻¹ Check in Lean)");
    expect(host.querySelector(".data-tour li.done .data-remark")?.textContent).toBe("Exact fractions, not decimals: the inverse undoes A.");
  });

  test("asks before replacing the reader's own values of the example's names, and keeps them on Cancel", async () => {
    await type("Name", "A");
    await type("Value", "5");
    await press("Add");
    core.answer("ask", false);
    await choose("Load a worked example", "matrices");
    expect(core.callsOf("ask")).toHaveLength(1);
    expect(core.callsOf("ask")[0]).toMatchObject({ message: "The example sets A, which already has a value here. Replace it with the example's?", ok: "Replace" });
    expect(rows()).toEqual(["A: 5 (typed in)"]);
    core.answer("ask", true);
    await choose("Load a worked example", "matrices");
    expect(rows().map((r) => r.split(":")[0])).toEqual(["A", "B"]);
  });
});

describe("adding and computing", () => {
  test("A * B typed into the add form with kind auto stores the product as a computed value", async () => {
    for (const [name, text] of [["A", "1 2; 3 4"], ["B", "0 1; 1 0"]]) {
      await type("Name", name);
      await type("Value", text);
      await press("Add");
    }
    await type("Value", "A * B");
    await press("Add");
    expect(rows().at(-1)).toMatch(/^v1: .* \(A \* B Check in Lean\)$/);
  });

  test("x ^ 6 = 1 is True. in the page, then proved by Lean through lean_check", async () => {
    core.answer("lean_check", (args: Record<string, unknown>) => {
      const lines = String(args.code).split("\n");
      const at = (start: string) => lines.findIndex((l) => l.startsWith(start));
      return {
        verdict: "checked",
        diagnostics: [
          { line: at("#check kvdResult"), endLine: 0, severity: "information", message: "KvdData.kvdResult : Prop" },
          { line: at("#eval out (decide"), endLine: 0, severity: "information", message: "bool|true" },
        ],
        steps: [],
        toolchain: "leanprover/lean4:v4.35.0",
        millis: 900,
      };
    });
    await type("Name", "x");
    await choose("Kind", "zmod");
    await type("Value", "3");
    await press("Add");
    await type("Compute line", "x ^ 6 = 1");
    await press("Check");
    expect(outcome()).toBe("True.");
    await press("Prove in Lean");
    expect(host.querySelector(".data-verified")?.textContent?.trim()).toBe("✓ Lean proved it");
    expect(outcome()).toBe("True. Lean proved it by decide: the kernel checked the proof.");
    expect(String(core.callsOf("lean_check")[0].code)).toContain("instance : Fact (Nat.Prime 7) := ⟨by norm_num⟩");
  });

  test("Try in Lean sends nothing that is not the panel's own expression", async () => {
    await type("Compute line", "1 + by decide");
    await press("Compute");
    expect(outcome()).toBe(
      "The app does not compute this, and Lean did not: Only the panel's own expressions go to Lean: \"by\" is not a value or a function the panel knows",
    );
    expect(core.callsOf("lean_check")).toHaveLength(0);
  });

  test("the Python button hands the values to the Python panel as SymPy", async () => {
    await type("Name", "k");
    await type("Value", "360");
    await press("Add");
    await press("Open these values in the Python panel, as SymPy objects: eigenvalues, factoring and more");
    const handed = takePending();
    expect(handed?.from).toBe("the data panel");
    expect(handed?.script).toContain("k = Integer(360)");
  });
});

describe("long work and long answers", () => {
  test("a long answer is not typeset: it shows wrapped and shortened, and Copy takes it whole", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    try {
      await type("Compute line", "r := 2 ^ 20000");
      await press("Compute");
      const row = host.querySelector('.data-row[data-value="r"]')!;
      expect(row.querySelector(".tex")).toBeNull();
      const shown = row.querySelector(".data-long-text")!.textContent!;
      expect(shown).toMatch(/^39802768\d{592} … 5,221 more characters … \d{195}09376$/);
      await act(async () => buttonNamed("Copy it whole").click());
      await settle();
      expect(writeText).toHaveBeenCalledWith((2n ** 20000n).toString());
      expect(row.textContent).toContain("Copied 6,021 characters.");
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test("a computation that goes on says so after half a second, and Stop ends it", async () => {
    // A worker that never answers: the computation goes on until stopped.
    const terminated = vi.fn();
    class SilentWorker {
      onmessage = null;
      onerror = null;
      postMessage(): void {}
      terminate = terminated;
    }
    vi.stubGlobal("Worker", SilentWorker);
    try {
      await type("Compute line", "5 ^ 100000");
      await act(async () => buttonNamed("Compute").click());
      expect(host.querySelector(".data-progress")).toBeNull();
      await progressShown(".data-progress");
      expect(host.querySelector(".data-progress")?.textContent).toMatch(/^Computing… \d\.\d s$/);
      await press("Stop");
      expect(terminated).toHaveBeenCalledTimes(1);
      expect(outcome()).toBe("Stopped.");
      expect(host.querySelector(".data-progress")).toBeNull();
      expect(buttonNamed("Compute").disabled).toBe(false);
      expect(rows()).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test("a typed value that takes long to read says so too, and Stop ends it with the form kept", async () => {
    const terminated = vi.fn();
    class SilentWorker {
      onmessage = null;
      onerror = null;
      postMessage(): void {}
      terminate = terminated;
    }
    vi.stubGlobal("Worker", SilentWorker);
    try {
      await type("Value", "3 ^ 100000");
      await act(async () => buttonNamed("Add").click());
      expect(buttonNamed("…").disabled).toBe(true);
      expect(host.querySelector(".data-progress")).toBeNull();
      await progressShown(".data-add .data-progress");
      expect(host.querySelector(".data-add .data-progress")?.textContent).toMatch(/^Computing… \d\.\d s$/);
      await press("Stop");
      expect(terminated).toHaveBeenCalledTimes(1);
      expect(host.querySelector(".data-add .data-error")?.textContent).toBe("Stopped.");
      expect(host.querySelector(".data-progress")).toBeNull();
      expect(buttonNamed("Add").disabled).toBe(false);
      expect(host.querySelector<HTMLTextAreaElement>('[aria-label="Value"]')!.value).toBe("3 ^ 100000");
      expect(rows()).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
