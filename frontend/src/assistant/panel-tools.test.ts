import { beforeEach, describe, expect, test } from "vitest";
import { makeDataValue } from "../data";
import { clearLesson, putValue, shownLesson } from "../data-panel";
import { onPending, takePending, updateSnapshot, type RunAnswer } from "../python";
import { runTool } from "./tools";

const none = { lesson: null, question: null };
const call = (name: string, args: Record<string, unknown> = {}) => runTool(name, args, none);

describe("the data tools", () => {
  beforeEach(() => clearLesson(shownLesson()));

  test.each([
    ["a matrix with no over, over the rationals", { name: "A", value: "1/2 2; 3 4", kind: "matrix" }, "A : Mat₂ₓ₂(ℚ) = 1/2 2; 3 4   (exact; typed in)"],
    ["a residue, its kind guessed", { name: "r", value: "3 mod 7" }, "r : ℤ/7ℤ = 3 mod 7   (exact; typed in)"],
    ["a Gaussian integer, its kind guessed", { name: "z", value: "2 + i" }, "z : ℤ[i] = 2 + i   (exact; typed in)"],
    ["a residue mod n", { name: "x", value: "12", kind: "zmod", n: 5 }, "x : ℤ/5ℤ = 2 mod 5   (exact; typed in)"],
    ["a vector over ℤ/7ℤ when no n is given", { name: "v", value: "(8, 9)", kind: "vector", over: "zmod" }, "v : ℤ/7ℤ² = (1, 2)   (exact; typed in)"],
    ["a list of floats, approximate", { name: "l", value: "[0.5, 2]", kind: "list", over: "float" }, "l : List Float = [0.5, 2.0]   (approximate; typed in)"],
    ["an unknown over, as rationals", { name: "w", value: "(1, 2)", kind: "vector", over: "real" }, "w : ℚ² = (1, 2)   (exact; typed in)"],
    ["a permutation of n", { name: "p", value: "(0 1)", kind: "permutation", n: 4 }, "p : S₄ = (0 1)   (exact; typed in)"],
    ["a trimmed name", { name: "  B ", value: "5" }, "B : ℕ = 5   (exact; typed in)"],
  ])("data_add reads %s", async (_what, args, line) => {
    expect(await call("data_add", args)).toEqual({ text: `Added: ${line}`, isError: false });
    expect((await call("data_read")).text).toBe(line);
  });

  test.each([
    ["a name the rule refuses", { name: "2x", value: "1" }, /^"2x" is not a name/],
    ["a reserved name", { name: "theorem", value: "1" }, /^"theorem" is reserved/],
    ["no name", { value: "1" }, /is not a name/],
    ["text of no kind", { name: "a", value: "1 +", kind: "natural" }, /^Not a value: .+\. See data_reference\.$/],
    ["a kind the panel does not have", { name: "a", value: "1", kind: "banana" }, /^Not a value: "banana" is not a kind of value\. See data_reference\.$/],
    ["a value that is no string", { name: "a", value: 5 }, /^Not a value: /],
    ["a permutation of 2.5", { name: "p", value: "(0 1)", kind: "permutation", n: 2.5 }, "Not a value: n must be a whole number, not 2.5. See data_reference."],
    ["a modulus too large to be whole", { name: "m", value: "3", kind: "zmod", n: 1e300 }, "Not a value: n must be a whole number, not 1e+300. See data_reference."],
  ])("data_add refuses %s and stores nothing", async (_what, args, message) => {
    const answer = await call("data_add", args);
    expect(answer.isError).toBe(true);
    expect(answer.text).toMatch(message);
    expect((await call("data_read")).text).toBe("The data panel has no values here yet: add them with data_add.");
  });

  test("a value of the same name is replaced", async () => {
    await call("data_add", { name: "A", value: "1" });
    await call("data_add", { name: "A", value: "-2" });
    expect((await call("data_read")).text).toBe("A : ℤ = -2   (exact; typed in)");
  });

  test("data_compute stores results as r1, r2… or by name, with their expression and Lean's notes", async () => {
    await call("data_add", { name: "A", value: "1 2; 3 4", kind: "matrix" });
    expect(await call("data_compute", { expr: " A.det " })).toEqual({ text: "r1 : ℚ = -2   (exact; computed: A.det)", isError: false });
    expect((await call("data_compute", { expr: "7 / 2" })).text).toBe(
      "r2 : ℕ = 3   (exact; computed: 7 / 2)\nNote: Numbers with no type are natural numbers here, as in Lean, so / rounds down. For a fraction, give one number a type: (7 : ℚ) / 2.",
    );
    expect((await call("data_compute", { expr: "A * A", name: " S " })).text).toBe("S : Mat₂ₓ₂(ℚ) = 7 10; 15 22   (exact; computed: A * A)");
    expect((await call("data_read")).text.split("\n").map((line) => line.split(" : ")[0])).toEqual(["A", "r1", "r2", "S"]);
  });

  test("data_read says which values Lean computed", async () => {
    putValue(shownLesson(), makeDataValue("t", { kind: "natural", value: "6" }, { by: "lean", expr: "Nat.totient 7", toolchain: "v4", millis: 9 }));
    expect((await call("data_read")).text).toBe("t : ℕ = 6   (exact; computed by Lean: Nat.totient 7)");
  });

  test.each([
    ["no expression", { expr: "  " }, 'Give an expression, e.g. "A * B".'],
    ["a name the rule refuses", { expr: "1 + 1", name: "1st" }, /^"1st" is not a name/],
    ["a name that is no text", { expr: "1 + 1", name: 3 }, 'The name must be text, like "C".'],
    ["what does not parse", { expr: "1 + * 2" }, /^Cannot read this: /],
    ["a computation the app does not know", { expr: "Nat.unknownThing 5" }, /^Not computed: Nat.unknownThing is not a value here \(the app does not compute this; lean_check runs Lean, and in the panel the reader can ask Lean\)$/],
    ["a failure of mathematics, with no hint of Lean", { expr: "(1 : ℚ) / 0" }, "Not computed: division by zero"],
  ])("data_compute refuses %s and stores nothing", async (_what, args, message) => {
    const answer = await call("data_compute", args);
    expect(answer.isError).toBe(true);
    expect(answer.text).toMatch(message);
    expect((await call("data_read")).text).toBe("The data panel has no values here yet: add them with data_add.");
  });

  test("data_reference is the data language's reference", async () => {
    const answer = await call("data_reference");
    expect(answer.isError).toBe(false);
    expect(answer.text).toContain("7 / 2 is 3");
  });
});

describe("the Python tools", () => {
  test("python_read numbers the script's lines and gives the last run", async () => {
    updateSnapshot({ script: "", output: "" });
    expect((await call("python_read")).text).toBe("Script:\n(empty)\n\nLast run:\n(not run yet)");
    updateSnapshot({ script: "x = 2\nprint(x)", output: "2" });
    expect((await call("python_read")).text).toBe("Script:\n   1  x = 2\n   2  print(x)\n\nLast run:\n2");
  });

  test.each([
    ["a run that ended well", { ok: true, output: "4" }, { text: "Ran:\n4", isError: false }],
    ["a run that did not", { ok: false, output: "ZeroDivisionError" }, { text: "Did not finish:\nZeroDivisionError", isError: true }],
  ])("python_write hands the script to the panel and answers %s", async (_what, run: RunAnswer, expected) => {
    const seen: { script: string; from: string }[] = [];
    const stop = onPending(() => {
      const request = takePending();
      if (!request) return;
      seen.push({ script: request.script, from: request.from });
      request.resolve?.(run);
    });
    try {
      expect(await call("python_write", { script: "print(2 + 2)" })).toEqual(expected);
      expect(seen).toEqual([{ script: "print(2 + 2)", from: "the assistant" }]);
    } finally {
      stop();
    }
  });

  test.each([{}, { script: "  \n" }, { script: 12 }])("python_write with no script (%j) runs nothing", async (args) => {
    let handed = false;
    const stop = onPending(() => (handed = true));
    expect(await call("python_write", args)).toEqual({ text: "Give the whole script.", isError: true });
    stop();
    expect(handed).toBe(false);
  });
});
