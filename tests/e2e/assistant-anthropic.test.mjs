// The assistant on an Anthropic model in the real program, driven from its
// page: the page stores the key in a private desktop keyring (gnome-keyring
// in a D-Bus session of this file's own), and the fake engine takes a turn
// whose model calls the gateway turns into Anthropic's Messages API, played
// by the provider double as the program `anthropic-double`. The engine sees
// OpenAI-style streams and never the key.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { startKeyring } from "./keyring.mjs";
import { Driver, ended, pageCaller, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const build = dirname(dirname(binary ?? "."));
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-assistant-anthropic-"));
const engine = join(scratch, "fake-goose-engine");
const wrapper = join(scratch, "goose");
const KEY = "sk-ant-e2e-0123456789";
let keyring;
let double;
let driver;

/** The Anthropic double: one JSON line per command, one per answer. */
async function startDouble() {
  double = spawn(join(build, "tests", "fakes", "provider", "anthropic-double"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: double.stdout });
  const pending = [];
  lines.on("line", (line) => pending.shift()?.(JSON.parse(line)));
  const { port } = await new Promise((done) => pending.push(done));
  double.ask = (command) => {
    const answer = new Promise((done) => pending.push(done));
    double.stdin.write(`${JSON.stringify(command)}\n`);
    return answer;
  };
  return `http://127.0.0.1:${port}`;
}

let base;

before(async () => {
  copyFileSync(join(build, "tests", "fakes", "engine", "quorvane_fake_engine"), engine);
  chmodSync(engine, 0o755);
  writeFileSync(wrapper, `#!/bin/sh\nexec '${engine}' --scenario turn "$@"\n`, { mode: 0o755 });
  const runtimeDir = join(scratch, "run");
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  keyring = await startKeyring(scratch);
  base = await startDouble();
  driver = await Driver.start({
    binary,
    env: { DBUS_SESSION_BUS_ADDRESS: keyring.bus, QUORVANE_GOOSE_BIN: wrapper, XDG_RUNTIME_DIR: runtimeDir },
  });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
});

after(async () => {
  await driver?.stop().catch(() => {});
  double?.stdin.end();
  await Promise.all([ended(double, 5000), keyring?.stop()]);
  rmSync(scratch, { recursive: true, force: true });
});

test("a turn on an Anthropic model: the double's text and tool call reach the page, the key stays in the core", async () => {
  const call = pageCaller(driver);
  const stored = await call(`return ipc.invoke("secret_set", { account: "anthropic", value: args[0] });`, KEY);
  assert.equal(stored.error, undefined, stored.error);

  // A tool call with a line of text first, then the answer.
  await double.ask({
    reply: {
      id: "msg_tool",
      stop_reason: "tool_use",
      content: [
        { type: "text", text: "Editing → " },
        { type: "tool_use", id: "toolu_e2e", name: "edit", input: { at: 3 } },
      ],
      usage: { input_tokens: 40, output_tokens: 7 },
    },
    shape: { piece: 9 },
  });
  await double.ask({
    reply: {
      id: "msg_done",
      stop_reason: "end_turn",
      content: [{ type: "text", text: "Done: x² ≥ 0." }],
      usage: { input_tokens: 60, output_tokens: 5 },
    },
  });

  const started = await call(
    `window.__agent = [];
     const channel = new ipc.Channel((message) => {
       window.__agent.push(message);
       if (message.event === "agent-permission") {
         ipc.invoke("agent_permission_answer", { requestId: message.payload.requestId, optionId: "allow" });
       }
       if (message.event === "agent-tool-call") {
         ipc.invoke("agent_tool_result", { callId: message.payload.callId, answer: { text: "edited at " + message.payload.args.at } });
       }
     });
     return ipc.invoke("agent_start", {
       upstream: { provider: "anthropic", endpoint: args[0], model: "claude-opus-4-6" },
       tools: [{ name: "edit", description: "Edits the draft.", inputSchema: { type: "object" } }],
       onEvent: channel,
     });`,
    base,
  );
  assert.equal(started.error, undefined, started.error);
  assert.equal(started.value.fresh, true);

  const turn = await call(`return ipc.invoke("agent_prompt", { prompt: [{ type: "text", text: "Fix the draft" }] });`);
  assert.equal(turn.error, undefined, turn.error);
  assert.equal(turn.value.stopReason, "end_turn");
  assert.equal(turn.value.fake.rounds, 2);
  assert.deepEqual(turn.value.fake.keys, [], "the engine saw a provider key");

  // The engine's text and the gateway's usage reach the page by the window's
  // channel, apart from the turn's answer: the last of them may come after it.
  const whole = "Editing → Done: x² ≥ 0.";
  const messages = await waitFor("the whole answer and the usage of both calls", async () => {
    const seen = await driver.run(`return window.__agent`);
    const of = (event) => seen.filter((m) => m.event === event);
    const text = of("agent-update").map((m) => m.payload.update.content.text).join("");
    return of("agent-usage").length >= 2 && text.length >= whole.length && seen;
  });
  const named = (event) => messages.filter((m) => m.event === event);
  assert.equal(named("agent-update").map((m) => m.payload.update.content.text).join(""), whole);
  assert.equal(named("agent-permission").length, 1);
  assert.deepEqual(named("agent-tool-call").map((m) => [m.payload.name, m.payload.args]), [["edit", { at: 3 }]]);
  // The double refuses what the service would: a missing key, a bad body,
  // a tool result that does not follow its call.
  assert.deepEqual((await double.ask({ refusals: true })).refusals, []);
  const usage = await call(`return ipc.invoke("agent_usage", { sinceMs: 0 });`);
  assert.equal(usage.value.all.calls, 2);
});
