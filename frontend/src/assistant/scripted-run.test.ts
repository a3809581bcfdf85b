// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { defaultModelSettings, saveModelSettings } from "../model-settings";
import { runScripted } from "./scripted-run";
import { CONTINUE_TEXT, resetAssistant } from "./store";

vi.mock("./tools", () => ({ toolsForEngine: () => [], runTool: async () => ({ text: "ok", isError: false }) }));

let core: FakeCore;
beforeEach(() => {
  resetAssistant();
  localStorage.clear();
  location.hash = "";
  saveModelSettings(defaultModelSettings());
  core = installFakeCore();
  core.answer("agent_new_session", null);
  core.answer("agent_tool_result", null);
  core.answer("dev_save_transcript", null);
  core.answer("agent_start", { contextLimit: 64000, fresh: false, model: "m", sessionId: "s" });
});
afterEach(() => core.uninstall());

test("the scripted run asks, moves and hides after the first model call, shows again, continues, and saves a masked transcript", async () => {
  const usage = (completion: number) => ({ event: "agent-usage", payload: { prompt: 5, completion, ms: 10 } });
  let prompts = 0;
  core.answer("agent_prompt", async () => {
    prompts += 1;
    const channel = core.channelOf(core.callsOf("agent_start").at(-1)!.onEvent);
    const send = (message: unknown) => core.send(channel, message);
    send({ event: "agent-update", payload: { update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text: `part ${prompts} Bearer abcdefgh12345678 ` } } } });
    send(usage(1));
    send({ event: "agent-tool-call", payload: { callId: `t${prompts}`, name: "doc_outline", args: {} } });
    send(usage(2));
    await new Promise((done) => setTimeout(done, 10));
    return { stopReason: "max_tokens" };
  });
  const panel = { show: vi.fn(), hide: vi.fn() };
  const pauses: number[] = [];
  await runScripted({ question: "Teach me", lesson: "none", move: "search", close: 1, continues: 2 }, panel, async (ms) => void pauses.push(ms));

  expect(prompts).toBe(3);
  expect(core.callsOf("agent_prompt").slice(1).map((c) => (c.prompt as { text: string }[])[0]!.text)).toEqual([CONTINUE_TEXT, CONTINUE_TEXT]);
  expect(pauses).toEqual([500, 500]);
  expect(location.hash).toBe("#/search");
  expect(panel.hide).toHaveBeenCalledTimes(1);
  expect(panel.show).toHaveBeenCalledTimes(1);
  const [saved] = core.callsOf("dev_save_transcript");
  const json = saved!.json as string;
  expect(json).toContain('\n  "question": "Teach me"');
  const transcript = JSON.parse(json);
  expect(transcript.lesson).toBe("none");
  expect(transcript.happened).toEqual([
    "asked the question",
    "after the first model call: moved to search and hid the panel",
    "after 2 model calls: showed the panel again",
    "continued (1)",
    "continued (2)",
  ]);
  expect(transcript.turns).toHaveLength(6);
  expect(transcript.toolCalls).toHaveLength(3);
  expect(json).not.toContain("abcdefgh12345678");
});

test("a request that is not one starts nothing", async () => {
  await runScripted({ lesson: "none" });
  await runScripted(null);
  expect(core.callsOf("agent_start")).toHaveLength(0);
  expect(core.callsOf("dev_save_transcript")).toHaveLength(0);
});
