// @vitest-environment jsdom
// What a long lesson's view draws again, and what it draws at all: after an
// edit only the blocks the edit changed are drawn again, yet every block's
// numbers and source ranges are those of the new text; with `onScreen` only
// the blocks that came near the visible part are drawn, the rest are boxes.

import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test, vi } from "vitest";
import { type LabelRecord, parseLesson } from "..";
import { LessonView } from ".";
import { RUN_OF } from "./on-screen";
import { compareLabelsInSteps } from "./reuse";
import * as render from "./render";
import { testRoot } from "../../test-support/react-root";

const view = testRoot();

vi.mock("./render", async (original) => {
  const real = await original<typeof import("./render")>();
  return { ...real, renderNode: vi.fn(real.renderNode) };
});

/** Sections, each a claim, a formula and a paragraph citing them: four blocks apiece. */
function lesson(parts: number, claimAt = -1): string {
  const out = ["# A lesson {#sec:top}"];
  for (let i = 0; i < parts; i++) {
    out.push(`## Section ${i}`);
    if (i === claimAt) out.push(":::theorem[New]\nAn added claim.\n:::");
    out.push(`:::theorem[Claim ${i}]{#thm:c${i}}\nFor every $x_{${i}}$ it holds.\n:::`);
    out.push(`$$\nx^{${i}} \\ge 0\n\\label{eq:e${i}}\n$$`);
    out.push(`As @thm:c${i} and \\eqref{eq:e${i}} say, word${i}.`);
  }
  return out.join("\n\n");
}

afterEach(async () => {
  vi.unstubAllGlobals();
});

/** Top-level blocks drawn by the view while `act` runs. */
async function blocksDrawn(act_: () => Promise<void>): Promise<number> {
  const drawn = vi.mocked(render.renderNode);
  drawn.mockClear();
  await act_();
  return drawn.mock.calls.length;
}

const show = (source: string, extra: { onScreen?: boolean } = {}, doc = parseLesson(source)) =>
  act(async () => view.root.render(<LessonView source={source} doc={doc} editable {...extra} />));

/** The source each element with a range points at, counted from its block's holder. */
function rangesOf(source: string, selector: string): string[] {
  return [...view.container.querySelectorAll(selector)].map((element) => {
    const origin = Number(element.closest("[data-at]")?.getAttribute("data-at") ?? 0);
    const [from, to] = element.getAttribute("data-src")!.split("-").map(Number);
    return source.slice(origin + from!, origin + to!);
  });
}

describe.each([
  { when: "labels compared while drawing", ahead: false },
  { when: "labels compared in steps before", ahead: true },
])("after an edit, $when", ({ ahead }) => {
  test.each([
    { edit: "a word of a paragraph", change: (s: string) => s.replace("word3.", "a longer word3."), again: 1 },
    { edit: "a word of a section head", change: (s: string) => s.replace("## Section 5", "## Section five"), again: 1 },
    { edit: "nothing", change: (s: string) => s, again: 0 },
    // The claims after it are numbered anew, and so are the labels naming them: every block is drawn again.
    { edit: "a claim added", change: () => lesson(12, 6), again: 1 + 4 * 12 + 1 },
  ])("$edit: $again blocks are drawn again", async ({ change, again }) => {
    const before = lesson(12);
    const first = parseLesson(before);
    await show(before, {}, first);
    const after = change(before);
    const next = parseLesson(after);
    if (ahead) expect(await compareLabelsInSteps(first.labels, next.labels, () => false)).toBe(again <= 1);
    expect(await blocksDrawn(() => show(after, {}, next))).toBe(again);
    // The blocks kept point at the new text and carry the new reading's numbers.
    expect(rangesOf(after, "article > .kvd-block > p").every((text) => /^As @thm:c\d+ and \\eqref\{eq:e\d+\} say, /.test(text))).toBe(true);
    expect(rangesOf(after, "article h2")).toEqual([...after.matchAll(/^## .*$/gm)].map((m) => m[0]));
    const fresh = document.createElement("div");
    const other = createRoot(fresh);
    await act(async () => other.render(<LessonView source={after} editable />));
    const texts = (page: Element) => [...page.querySelectorAll(".env-label, .secnum, .equation, p")].map((e) => e.textContent);
    expect(texts(view.container)).toEqual(texts(fresh));
    await act(async () => other.unmount());
  });

  test("a line added above moves the blocks below, whose anchors name their lines: they are drawn again", async () => {
    const before = lesson(4);
    await show(before);
    const moved = before.replace("word0.", "word0.\n\nA new paragraph.");
    expect(await blocksDrawn(() => show(moved))).toBeGreaterThan(1);
    expect(rangesOf(moved, "article > .kvd-block > p").at(-1)).toBe("As @thm:c3 and \\eqref{eq:e3} say, word3.");
  });

  test("labels compared in steps tell a difference past the first step, and answer nothing when stopped", async () => {
    const labels = (last: string) =>
      new Map(Array.from({ length: 1500 }, (_, i) => [`eq:${i}`, { id: `eq:${i}`, kind: "equation", text: i === 1499 ? last : `(${i})`, node: {} } as LabelRecord]));
    const one = labels("(1499)");
    expect(await compareLabelsInSteps(one, labels("(1499)"), () => false)).toBe(true);
    expect(await compareLabelsInSteps(one, labels("(1500)"), () => false)).toBe(false);
    expect(await compareLabelsInSteps(one, labels("(1499)"), () => true)).toBeUndefined();
  });
});

describe("blocks that read elsewhere", () => {
  /** A claim linked to Lean, its proof, a paragraph, and the Lean fence holding the claim's module. */
  const linked = [
    "# Linked",
    ':::proposition[P]{#prop:p lean="Demo.A.p" module="Demo.A"}\nA claim.\n:::',
    ":::proof\nBecause.\n:::",
    "Some words.",
    '```lean {#lean:a file="Demo/A.lean"}\ntheorem p : True := trivial\n```',
  ].join("\n\n");
  test.each([
    { edit: "a paragraph", change: (s: string) => s.replace("Some words.", "Some other words."), again: ["paragraph"] },
    // The proof folds under the Lean proof of the claim before it.
    { edit: "the claim's link", change: (s: string) => s.replace('lean="Demo.A.p"', 'lean="Demo.A.q"'), again: ["proposition", "proof"] },
    // The claim points at the fence that holds its module.
    { edit: "the fence's file", change: (s: string) => s.replace('file="Demo/A.lean"', 'file="Demo/B.lean"'), again: ["proposition", "code"] },
  ])("$edit: $again drawn again", async ({ change, again }) => {
    await show(linked);
    const drawn = vi.mocked(render.renderNode);
    drawn.mockClear();
    await show(change(linked));
    const kinds = drawn.mock.calls.map(([, node]) => (node.data as { kvd?: { kind?: string } } | undefined)?.kvd?.kind ?? node.type);
    expect(kinds.sort()).toEqual([...again].sort());
  });
});

/** An IntersectionObserver the test moves: `near("block", i…)` brings blocks i… near the visible part, `near("run", i…)` runs of blocks. */
function fakeObserver() {
  const watched = new Set<Element>();
  let report: IntersectionObserverCallback = () => undefined;
  let self: IntersectionObserver;
  class Observer {
    constructor(callback: IntersectionObserverCallback) {
      report = callback;
      self = this as unknown as IntersectionObserver;
    }
    observe(element: Element) {
      watched.add(element);
    }
    unobserve(element: Element) {
      watched.delete(element);
    }
    disconnect() {
      watched.clear();
    }
  }
  vi.stubGlobal("IntersectionObserver", Observer);
  return {
    watched,
    near: (kind: "block" | "run", ...indexes: number[]) =>
      act(async () => {
        const entries = [...watched]
          .filter((element) => indexes.includes(Number((element as HTMLElement).dataset[kind])))
          .map((target) => ({ target, isIntersecting: true }) as unknown as IntersectionObserverEntry);
        report(entries, self);
      }),
  };
}

describe("only what is on screen", () => {
  test("blocks are boxes of about their height until they come near, then drawn, and stay drawn through edits", async () => {
    const screen = fakeObserver();
    const source = lesson(20);
    await show(source, { onScreen: true });
    const blocks = parseLesson(source).root.children.length;
    expect(blocks).toBeGreaterThan(RUN_OF);
    // A run of blocks is one box until it comes near.
    const runs = [...view.container.querySelectorAll<HTMLElement>(".kvd-pending")];
    expect(runs.map((box) => box.dataset.run)).toEqual(["0", "1"]);
    expect(screen.watched.size).toBe(2);
    expect(runs.every((box) => parseFloat(box.style.height) > 0)).toBe(true);

    await screen.near("run", 0);
    expect(view.container.querySelectorAll("[data-block].kvd-pending")).toHaveLength(RUN_OF);
    await screen.near("block", 0, 1, 2);
    expect(view.container.querySelector("h1")?.textContent).toBe("A lesson");
    expect(view.container.querySelectorAll("section.theorem")).toHaveLength(1);
    expect(view.container.querySelectorAll("[data-block].kvd-pending")).toHaveLength(RUN_OF - 3);
    expect(screen.watched.size).toBe(RUN_OF - 3 + 1);

    // Scrolled far down: the blocks there are drawn, those between stay boxes.
    await screen.near("run", 1);
    await screen.near("block", blocks - 1);
    expect(view.container.querySelector(`[data-block="${blocks - 1}"] p`)?.textContent).toContain("word19.");
    expect(view.container.querySelectorAll(".kvd-pending")).toHaveLength(blocks - 4);

    // An edit draws the one block it changed; the others drawn stay, the boxes stay boxes.
    const edited = source.replace("word19.", "the word19.");
    expect(await blocksDrawn(() => show(edited, { onScreen: true }))).toBe(1);
    expect(view.container.querySelectorAll(".kvd-pending")).toHaveLength(blocks - 4);
    expect(rangesOf(edited, `[data-block="${blocks - 1}"] p`)).toEqual(["As @thm:c19 and \\eqref{eq:e19} say, the word19."]);
  });

  test("where the page cannot tell what is on screen, every block is drawn", async () => {
    vi.stubGlobal("IntersectionObserver", undefined);
    const source = lesson(3);
    await show(source, { onScreen: true });
    expect(view.container.querySelector(".kvd-pending")).toBeNull();
    expect(view.container.querySelectorAll("section.theorem")).toHaveLength(3);
  });
});
