// @vitest-environment jsdom
// A long lesson read and drawn a step at a time: the reading is the one made
// at once, and it stops when asked; the view draws a few blocks first and
// the rest in steps, the notes and problems last; a step grows while drawing
// is cheap and shrinks when it is dear.

import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { parseLesson, parseLessonInSteps } from "..";
import { checkLesson, checkLessonInSteps } from "../../lesson-check";
import { STEP_MS } from "../steps";
import { FIRST_STEP, LessonView, nextStepSize } from ".";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** About `size` characters of sections, claims, formulas, figures and references, ending in a dangling one. */
function longLesson(size: number): string {
  const parts = ["# Long {#sec:top}\n"];
  for (let i = 0; parts.join("\n\n").length < size; i++) {
    parts.push(`## Part ${i} {#sec:p${i}}`);
    parts.push(`:::theorem[Claim ${i}]{#thm:c${i}}\nFor every $x_{${i}}$ we have\n\n$$\nx^{${i}} \\ge 0\n\\label{eq:e${i}}\n$$\n:::`);
    parts.push(`As @thm:c${i} and \\eqref{eq:e${i}} say, and [@key${i % 7}] too.`);
    if (i % 25 === 0) parts.push("```figure {#fig:f" + i + "}\nview x -1..1, y -1..1\ngraph x^2\n```");
  }
  parts.push("See @thm:none.");
  return parts.join("\n\n");
}

describe("reading and checking in steps", () => {
  const text = longLesson(60_000);

  test("the reading and the check are those made at once, and the page runs between their steps", async () => {
    let tasks = 0;
    let counting = true;
    const count = () => {
      tasks++;
      if (counting) setTimeout(count, 0);
    };
    setTimeout(count, 0);
    // Made afresh: a reading kept from another test would come back at once.
    const fresh = `${text}\n\nFresh ${Math.random()}.\n`;
    const inSteps = await parseLessonInSteps(fresh, () => false);
    const report = await checkLessonInSteps(fresh);
    counting = false;
    expect(tasks).toBeGreaterThan(1);
    const atOnce = parseLesson(`${fresh} `);
    expect(inSteps!.root.children.length).toBe(atOnce.root.children.length);
    expect([...inSteps!.labels.values()].map((l) => l.text)).toEqual([...atOnce.labels.values()].map((l) => l.text));
    expect(inSteps!.problems).toEqual(atOnce.problems);
    expect(report).toEqual(checkLesson(`${fresh} `));
  });

  test("a reading asked to stop answers nothing", async () => {
    let asked = 0;
    expect(await parseLessonInSteps(`${text}\n\nStopped ${Math.random()}.\n`, () => ++asked > 2)).toBeUndefined();
    expect(await checkLessonInSteps(`${text}\n\nStopped too ${Math.random()}.\n`, undefined, () => true)).toBeUndefined();
  });

  test("readers of the same text share one reading, which goes on while one of them still wants it", async () => {
    const fresh = `${text}\n\nShared ${Math.random()}.\n`;
    let asked = 0;
    const [given, kept, alsoKept, checked] = await Promise.all([
      // This reader gives up while the reading is under way.
      parseLessonInSteps(fresh, () => ++asked > 1),
      parseLessonInSteps(fresh, () => false),
      parseLessonInSteps(fresh),
      checkLessonInSteps(fresh),
    ]);
    expect(asked).toBeGreaterThan(1);
    expect(given).toBeUndefined();
    // One reading, the same for each reader that kept it.
    expect(alsoKept).toBe(kept);
    expect(kept!.root.children.length).toBe(parseLesson(`${fresh} `).root.children.length);
    expect(checked).toEqual(checkLesson(`${fresh} `));

    // Every reader giving up stops it; one that joins as it stops reads alone.
    const other = `${text}\n\nGiven up ${Math.random()}.\n`;
    let stop = false;
    const stopped = parseLessonInSteps(other, () => stop);
    await new Promise((resolve) => setTimeout(resolve, 0));
    stop = true;
    const late = parseLessonInSteps(other, () => false);
    expect(await stopped).toBeUndefined();
    expect((await late)!.root.children.length).toBe(parseLesson(`${other} `).root.children.length);
  });
});

test.each([
  ["cheap", FIRST_STEP, STEP_MS / 4, FIRST_STEP * 2],
  ["about right", 32, STEP_MS, 32],
  ["dear", 32, STEP_MS * 3, 16],
  ["dear, at one block", 1, STEP_MS * 10, 1],
])("a step that was %s: %i blocks in %f ms make %i next", (_how, size, cost, next) => {
  expect(nextStepSize(size, cost)).toBe(next);
});

describe("drawing in steps", () => {
  let root: Root;
  let container: HTMLElement;
  beforeEach(() => {
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    container.remove();
  });

  test("a long lesson draws a few blocks first, then the rest, and its problems once whole", async () => {
    const text = longLesson(12_000);
    const doc = parseLesson(text);
    // Drawn without waiting: an awaited act goes on while the page's steps
    // have work queued, and would see every step through.
    act(() => root.render(<LessonView source={text} doc={doc} inSteps />));
    const article = container.querySelector("article")!;
    expect(article.children.length).toBeGreaterThanOrEqual(FIRST_STEP);
    expect(article.children.length).toBeLessThan(doc.root.children.length);
    expect(article.getAttribute("aria-busy")).toBe("true");
    expect(article.querySelector(".doc-problems")).toBeNull();
    for (let i = 0; i < 2000 && article.getAttribute("aria-busy") === "true"; i++) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 5)));
    }
    expect(article.getAttribute("aria-busy")).toBeNull();
    expect(article.querySelectorAll(":scope > :not(.doc-problems):not(.references)").length).toBe(doc.root.children.length);
    expect(article.querySelector(".doc-problems")?.textContent).toContain("Nothing is labelled thm:none");
    // Drawn at once it is the same page.
    const whole = document.createElement("div");
    const other = createRoot(whole);
    await act(async () => other.render(<LessonView source={text} />));
    const outline = (page: Element) => [...page.children].map((c) => `${c.tagName} ${c.id} ${c.className}`);
    expect(outline(article)).toEqual(outline(whole.querySelector("article")!));
    await act(async () => other.unmount());
  }, 120_000);

  test("a short lesson is drawn whole at once", async () => {
    await act(async () => root.render(<LessonView source={"# A\n\nOne.\n\nTwo @thm:x.\n"} inSteps />));
    const article = container.querySelector("article")!;
    expect(article.getAttribute("aria-busy")).toBeNull();
    expect(article.querySelector(".doc-problems")?.textContent).toContain("thm:x");
  });
});
