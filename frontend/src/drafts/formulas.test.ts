// Whether a draft's formulas typeset is worked out once per formula: a long
// draft has more formulas than the renderer keeps drawn, and each check of
// it typeset them all again; a long one is typeset where it is seen. A
// renderer that failed is asked again.
import { beforeEach, expect, test, vi } from "vitest";
import type { LessonReport } from "../lesson-check";
import { typeset } from "../lesson/view";
import { formulaFailures, formulasIn } from "./formulas";

vi.mock("../lesson/view", () => ({ typeset: vi.fn() }));

const asked = vi.mocked(typeset);
beforeEach(() => asked.mockReset());

const report = (inline: string[], display: string[] = []) => ({ math: { inline, display } }) as unknown as LessonReport;

test("a formula's verdict is kept, and a renderer's failure is not a verdict", async () => {
  let rendererDown = true;
  asked.mockImplementation(async (tex) => {
    if (tex === "y" && rendererDown) throw new Error("the renderer is not ready");
    return tex?.includes("\\bad") ? { ok: false, error: "Undefined control sequence \\bad" } : ({ ok: true } as Awaited<ReturnType<typeof typeset>>);
  });
  const marks = report(["x^2", "\\bad", "y"], ["x^2"]);
  expect(await formulaFailures(marks)).toEqual([
    { tex: "\\bad", error: "Undefined control sequence \\bad" },
    { tex: "y", error: "the renderer is not ready" },
  ]);
  expect(asked.mock.calls.map(([tex, display]) => `${display ? "D" : "I"}${tex}`)).toEqual(["Ix^2", "I\\bad", "Iy", "Dx^2"]);

  asked.mockClear();
  rendererDown = false;
  expect(await formulaFailures(marks)).toEqual([{ tex: "\\bad", error: "Undefined control sequence \\bad" }]);
  expect(asked.mock.calls.map(([tex]) => tex)).toEqual(["y"]);
});

test("a long draft's formulas are typeset where they are seen, and only those", async () => {
  asked.mockImplementation(async (tex) => ({ ok: !tex?.includes("\\bad"), error: "Undefined control sequence \\bad" }) as Awaited<ReturnType<typeof typeset>>);
  const shown = formulasIn("lies on screen: $a \\bad$ and\n\n$$\n  b^2\n$$\n\nand more.");
  const failures = await formulaFailures(report(["a \\bad", "z \\bad", "c"], ["b^2", "y \\bad"]), shown);
  expect(failures.map((failure) => failure.tex)).toEqual(["a \\bad"]);
  expect(asked.mock.calls.map(([tex]) => tex)).toEqual(["a \\bad", "b^2"]);
});

test("formulas are typeset one after another, and none once stopped: the failures found so far are answered", async () => {
  let stop = false;
  asked.mockImplementation(async (tex) => {
    // The page asking leaves while the second formula is typeset.
    if (tex === "b \\bad") stop = true;
    return { ok: !tex?.includes("\\bad"), error: "Undefined control sequence \\bad" } as Awaited<ReturnType<typeof typeset>>;
  });
  const failures = await formulaFailures(report(["a", "b \\bad", "c \\bad"], ["d"]), undefined, () => stop);
  expect(failures.map((failure) => failure.tex)).toEqual(["b \\bad"]);
  expect(asked.mock.calls.map(([tex]) => tex)).toEqual(["a", "b \\bad"]);
});
