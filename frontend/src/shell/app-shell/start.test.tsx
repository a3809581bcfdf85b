// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

// What the start does, in the order it does it: the theme, the core's figure
// list asked for, the merge answered, the page mounted.
const steps: string[] = [];
let answerFigures: () => void = () => {};

vi.mock("react-dom/client", () => ({ createRoot: () => ({ render: () => void steps.push("drawn") }) }));
vi.mock("../theme", () => ({ startTheming: () => void steps.push("theme") }));
vi.mock("../../figure-library/store", () => ({
  syncFigures: () => {
    steps.push("figures asked");
    return new Promise<void>((done) => {
      answerFigures = () => {
        steps.push("figures merged");
        done();
      };
    });
  },
}));

const { beginPageStart, resetPageStart, startPage } = await import("./start");

const Page = () => <p>page</p>;

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  steps.length = 0;
  resetPageStart();
  document.body.innerHTML = '<div id="root"></div>';
});

afterEach(() => vi.useRealTimers());

describe("the page's start", () => {
  test("begun early, the theme and the figure list's question come once, and the page is drawn only after the merge", async () => {
    void beginPageStart();
    expect(steps).toEqual(["theme", "figures asked"]);
    startPage(<Page />);
    await settle();
    expect(steps).toEqual(["theme", "figures asked"]);
    answerFigures();
    await settle();
    expect(steps).toEqual(["theme", "figures asked", "figures merged", "drawn"]);
  });

  test("started without the early step, it keeps the same order", async () => {
    startPage(<Page />);
    answerFigures();
    await settle();
    expect(steps).toEqual(["theme", "figures asked", "figures merged", "drawn"]);
  });

  test("a core that does not answer holds the page back for 2 s from the start's beginning", async () => {
    void beginPageStart();
    await vi.advanceTimersByTimeAsync(1500);
    startPage(<Page />);
    await vi.advanceTimersByTimeAsync(400);
    expect(steps).not.toContain("drawn");
    await vi.advanceTimersByTimeAsync(100);
    expect(steps).toEqual(["theme", "figures asked", "drawn"]);
  });
});
