// @vitest-environment jsdom
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { installFakeCore, type FakeCore } from "../shell/fake-core";
import { askModel, extractFigure, figureMakerPrompt, makeFigure, NO_MODEL, OUTSIDE_APP, type MakerMessage } from "./maker";
import { figureReference } from "./reference";

const GOOD = "view x -2..2, y -2..2\na = slider(1, 0, 2)\nP = point(a, 0)";
const BAD = "view x -2..2, y -2..2\nb = 1";
const fence = (body: string, info = "figure") => `Here it is.\n\`\`\`${info}\n${body}\n\`\`\`\n`;

/** An `ask` that answers from a script and keeps every conversation it was sent. */
function scripted(...answers: string[]) {
  const asked: { system: string; messages: readonly MakerMessage[] }[] = [];
  const ask = async (system: string, messages: readonly MakerMessage[]) => {
    asked.push({ system, messages });
    const next = answers.shift();
    if (next === undefined) throw new Error("asked once too often");
    return next;
  };
  return { ask, asked };
}

describe("makeFigure", () => {
  test("fixed in the second round: two repairs, no problems, the findings sent back", async () => {
    const { ask, asked } = scripted(fence(BAD), fence("view x -2..2, y -2..2\npoint(0, 0"), fence(GOOD));
    const progress: string[] = [];
    const result = await makeFigure("a point on a line", undefined, (s) => progress.push(s), ask);
    expect(result).toEqual({ dsl: GOOD, repairs: 2, problems: [] });
    expect(progress).toEqual([
      "Writing the figure…",
      "Fixing what the check found (round 1 of 3)…",
      "Fixing what the check found (round 2 of 3)…",
    ]);
    expect(asked[0]!.messages).toEqual([{ role: "user", content: "Make a figure: a point on a line" }]);
    expect(asked[1]!.messages.slice(1)).toEqual([
      { role: "assistant", content: fence(BAD) },
      {
        role: "user",
        content: "The figure language's check found:\nthe figure draws nothing at the start\nFix them. Reply with the whole fixed figure.",
      },
    ]);
    expect(asked[2]!.messages).toHaveLength(5);
    expect(asked.every((a) => a.system === figureMakerPrompt())).toBe(true);
  });

  test("never fixed: three repairs and the last answer's findings, returned rather than raised", async () => {
    const { ask, asked } = scripted(fence(BAD), fence(BAD), fence(BAD), fence("view x -2..2, y -2..2\npoint(0, 0"));
    const result = await makeFigure("x", "   ", undefined, ask);
    expect(result.repairs).toBe(3);
    expect(result.problems).toEqual(['line 2: Missing ")" in point(0, 0']);
    expect(asked).toHaveLength(4);
  });

  test("a base figure is sent in a fence that its own backticks cannot close", async () => {
    const { ask, asked } = scripted(fence(GOOD));
    await makeFigure("in red", '\ntext(0, 0, "```")\n', undefined, ask);
    expect(asked[0]!.messages[0]!.content).toBe(
      'Here is a figure:\n````figure\ntext(0, 0, "```")\n````\nMake a variety of it: in red\nReply with the whole new figure.',
    );
  });

  test("a model that cannot be asked stops the maker with its message", async () => {
    await expect(makeFigure("x", undefined, undefined, () => Promise.reject(new Error(NO_MODEL)))).rejects.toThrow(NO_MODEL);
  });
});

describe("extractFigure", () => {
  test.each([
    ["a python block before the figure block", "```python\nprint(1)\n```\nThen:\n```figure\nP = point(1, 2)\n```", "P = point(1, 2)"],
    ["the word figure in any case, words after it", "```Figure scenario=x\nP = point(1, 2)\n```", "P = point(1, 2)"],
    ["no figure block: the first block", "```\nA\n```\n```js\nB\n```", "A"],
    ["no fence: the whole answer", "P = point(1, 2)\n\n", "P = point(1, 2)"],
    ["an unterminated fence runs to the end", "Here:\n```figure\nP = point(1, 2)\nsegment(P, P)\n", "P = point(1, 2)\nsegment(P, P)"],
    ["a longer fence holds ``` lines", '````figure\ntext(0, 0, "a")\n```\nQ = point(0, 0)\n````', 'text(0, 0, "a")\n```\nQ = point(0, 0)'],
    ["a figure fence inside a python block is python's", "```python\n```figure\n```\n```figure\nR = point(0, 0)\n```", "R = point(0, 0)"],
    ["CRLF line ends", "Sure.\r\n```figure\r\nP = point(1, 2)\r\nsegment(P, P)  \r\n```\r\n", "P = point(1, 2)\nsegment(P, P)"],
    ["escaped quotes pass through", '```figure\ntext(0, 0, "say \\"hi\\"")\n```', 'text(0, 0, "say \\"hi\\"")'],
  ])("%s", (_, answer, figure) => {
    expect(extractFigure(answer)).toBe(figure);
  });

  test("a figure wrapped in any prose and any fence comes back whole, with CRLF or LF", () => {
    const line = fc.stringMatching(/^[^`\r\n]{0,30}$/);
    fc.assert(
      fc.property(fc.array(line, { minLength: 1, maxLength: 8 }), line, fc.integer({ min: 3, max: 6 }), fc.boolean(), (lines, prose, marks, crlf) => {
        const body = lines.join("\n");
        const ticks = "`".repeat(marks);
        let answer = `${prose}\n${ticks}figure\n${body}\n${ticks}\nMore words.`;
        if (crlf) answer = answer.replace(/\n/g, "\r\n");
        expect(extractFigure(answer)).toBe(body.replace(/\s+$/, ""));
      }),
    );
  });

  test("never raises and never ends in white space", () => {
    fc.assert(
      fc.property(fc.string({ unit: fc.constantFrom("`", "\n", "\r", " ", "f", "i", "g", "u", "r", "e", "x") }), (answer) => {
        expect(extractFigure(answer)).toMatch(/(^$|\S$)/);
      }),
    );
  });
});

describe("figureMakerPrompt", () => {
  test("seven rules, an empty line, then the reference page", () => {
    const lines = figureMakerPrompt().split("\n");
    expect(lines[0]).toBe(
      "You write figures for Quorvane, an app for teaching mathematics, computer science and physics, in its figure language, described below.",
    );
    expect(lines[6]).toBe("- Reply with the whole figure in one ```figure block, and at most two sentences before it.");
    expect(lines[7]).toBe("");
    expect(lines.slice(8).join("\n")).toBe(figureReference());
  });
});

describe("askModel", () => {
  let core: FakeCore;
  beforeEach(() => {
    localStorage.clear();
    core = installFakeCore();
  });
  afterEach(() => core.uninstall());

  const settings = { provider: "openai", endpoint: "http://127.0.0.1:9/v1", model: "m" };

  test("outside the program it asks nothing", async () => {
    core.uninstall();
    localStorage.setItem("quorvane.llm", JSON.stringify(settings));
    await expect(askModel("s", [])).rejects.toThrow(OUTSIDE_APP);
  });

  test("settings without a model: no model is chosen, and nothing is sent", async () => {
    localStorage.setItem("quorvane.llm", JSON.stringify({ ...settings, model: "" }));
    await expect(askModel("s", [])).rejects.toThrow("No model is chosen: choose one in the assistant panel’s model settings.");
    expect(core.callsOf("ai_complete")).toEqual([]);
  });

  test.each([
    ["no settings", null],
    ["settings that are not JSON", "{"],
    ["settings without an address", JSON.stringify({ ...settings, endpoint: "" })],
  ])("%s: the default model is asked", async (_, stored) => {
    if (stored !== null) localStorage.setItem("quorvane.llm", stored);
    core.answer("ai_complete", () => fence(GOOD));
    await askModel("s", []);
    expect(core.callsOf("ai_complete")[0].upstream).toMatchObject({ provider: "openai", model: "deepseek-flash" });
  });

  test("a chosen model is asked through ai_complete with the upstream, the system text and the messages", async () => {
    localStorage.setItem("quorvane.llm", JSON.stringify(settings));
    core.answer("ai_complete", () => fence(GOOD));
    const messages: MakerMessage[] = [{ role: "user", content: "Make a figure: a dot" }];
    expect(await askModel("the rules", messages)).toBe(fence(GOOD));
    const [call] = core.callsOf("ai_complete");
    expect(call).toMatchObject({ upstream: settings, system: "the rules", messages });
  });

  test("a failed call raises the core's text; the maker does not retry", async () => {
    localStorage.setItem("quorvane.llm", JSON.stringify(settings));
    core.fail("ai_complete", "the provider refused the key");
    await expect(makeFigure("a dot", undefined)).rejects.toThrow("the provider refused the key");
    expect(core.callsOf("ai_complete")).toHaveLength(1);
  });
});
