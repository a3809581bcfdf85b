// A conversation in the assistant panel of the real program on a machine
// with no engine installed: the program finds its own engine beside itself,
// a new user's data folder, the provider's key in a private desktop keyring.
// Once against the provider double playing an OpenAI-style service, once
// against the double playing Anthropic's Messages API: three turns where the
// third needs the first (the double is sent the whole history), two tool
// calls in one round, the first allowed and the second refused, and a fourth
// turn stopped while its answer streams. The usage line shows every time,
// the double sees the key and the engine never does. And an engine installed
// on PATH is the one the program starts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { startKeyring } from "./keyring.mjs";
import { Driver, pageCaller, waitFor } from "./webdriver.mjs";
import { openAssistantPanel } from "./assistant-fixture.mjs";
import { delta, startProviderDouble, streamed } from "./provider-double.mjs";

const binary = process.env.QUORVANE_BIN;
const build = dirname(dirname(binary ?? "."));
const ownEngine = join(dirname(binary ?? "."), "quorvane-engine.mjs");
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-conversation-"));
const runtimeDir = join(scratch, "run");
const KEY = "sk-e2e-conversation-0123456789";
let keyring;


/** The double of an OpenAI-style service, the program `provider-double`. */
async function openAiStyle() {
  const { provider, url } = await startProviderDouble(build);
  return {
    upstream: { provider: "openai", endpoint: url, model: "double-model" },
    // A service on this computer keeps its key in the "local" account.
    account: "local",
    text: (text) => provider.ask({ act: streamed([delta({ role: "assistant", content: text }), delta({}, "stop")]) }),
    toolCalls: (...names) =>
      provider.ask({
        act: streamed([
          ...names.map((name, index) =>
            delta({ role: "assistant", tool_calls: [{ index, id: `call_${index + 1}`, type: "function", function: { name, arguments: "{}" } }] }),
          ),
          delta({}, "tool_calls"),
        ]),
      }),
    slow: (first) =>
      provider.ask({ act: streamed([delta({ role: "assistant", content: first }), ...Array.from({ length: 200 }, () => delta({ content: "." })), delta({}, "stop")], 50) }),
    requests: async () => (await provider.ask({ requests: true })).requests.filter((r) => r.target.endsWith("/chat/completions")),
    refusals: async () => [],
    stop: () => provider.stdin.end(),
  };
}

/** The double of Anthropic's Messages API, the program `anthropic-double`. */
async function anthropic() {
  const double = spawn(join(build, "tests", "fakes", "provider", "anthropic-double"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: double.stdout });
  const pending = [];
  lines.on("line", (line) => pending.shift()?.(JSON.parse(line)));
  const { port } = await new Promise((done) => pending.push(done));
  const ask = (command) => {
    const answer = new Promise((done) => pending.push(done));
    double.stdin.write(`${JSON.stringify(command)}\n`);
    return answer;
  };
  const usage = { input_tokens: 100, output_tokens: 10 };
  return {
    upstream: { provider: "anthropic", endpoint: `http://127.0.0.1:${port}`, model: "claude-opus-4-6" },
    account: "anthropic",
    text: (text) => ask({ reply: { id: "msg_text", stop_reason: "end_turn", content: [{ type: "text", text }], usage } }),
    toolCalls: (...names) =>
      ask({
        reply: {
          id: "msg_tools",
          stop_reason: "tool_use",
          content: names.map((name, index) => ({ type: "tool_use", id: `toolu_${index + 1}`, name, input: {} })),
          usage,
        },
      }),
    slow: (first) => ask({ keep_alive: { text: first, pings: 400, pace_ms: 50 } }),
    requests: async () => (await ask({ requests: true })).requests.filter((r) => r.target.endsWith("/messages")),
    refusals: async () => (await ask({ refusals: true })).refusals,
    stop: () => double.stdin.end(),
  };
}

async function startProgram(env = {}) {
  const driver = await Driver.start({ binary, env: { DBUS_SESSION_BUS_ADDRESS: keyring.bus, XDG_RUNTIME_DIR: runtimeDir, ...env } });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
  return driver;
}

/** Opens the panel on the model `upstream`; the page refuses the second permission question it is asked, as a reader would. */
async function openPanel(driver, upstream) {
  await openAssistantPanel(driver, upstream);
  await driver.run(`
    window.__permissions = [];
    const fetched = window.fetch;
    window.fetch = function (url, init) {
      if (String(url).endsWith("agent_permission_answer")) {
        const args = JSON.parse(init.body);
        window.__permissions.push(args);
        if (window.__permissions.length === 2) init = { ...init, body: JSON.stringify({ ...args, optionId: null }) };
      }
      return fetched.call(this, url, init);
    };`);
}

/** Asks in the panel as a reader does and waits until the answer is in, whole, with its usage line. */
async function ask(driver, question, { whole } = {}) {
  const before = await driver.run(`return document.querySelectorAll(".dock-assistant .turn-question").length`);
  await driver.run(
    `const field = document.querySelector(".dock-assistant textarea");
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, arguments[0]);
     field.dispatchEvent(new Event("input", { bubbles: true }));
     field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`,
    question,
  );
  await waitFor("the question in the panel", () =>
    driver.run(`return document.querySelectorAll(".dock-assistant .turn-question").length > arguments[0]`, before),
  );
  if (whole === undefined) return null;
  return waitFor(
    `the answer to "${question}"`,
    () =>
      driver.run(
        `const panel = document.querySelector(".dock-assistant");
         if (panel.querySelector("div.assistant").dataset.busy !== "false") return false;
         const answers = panel.querySelectorAll(".turn-assistant");
         const answer = answers[answers.length - 1]?.querySelector(".kvd-doc")?.textContent ?? "";
         const usage = [...panel.querySelectorAll(".usage")].at(-1)?.textContent ?? "";
         const error = panel.querySelector(".assistant-error")?.textContent ?? null;
         if (error) return { error };
         return answer.includes(arguments[0]) && usage !== "" && { answer, usage };`,
        whole,
      ),
    { timeoutMs: 60000 },
  );
}

/** Processes of the app's own engine whose home lies in this file's folder. */
function ownEnginePids() {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const script = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[1];
      const environ = readFileSync(`/proc/${entry}/environ`, "utf8");
      if (script === ownEngine && environ.includes(`HOME=${runtimeDir}/`)) pids.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

/** Every file below `folder` whose text holds `needle`. */
function filesHolding(folder, needle) {
  const found = [];
  for (const entry of existsSync(folder) ? readdirSync(folder, { recursive: true }) : []) {
    const path = join(folder, entry);
    try {
      if (statSync(path).isFile() && readFileSync(path, "utf8").includes(needle)) found.push(path);
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

before(async () => {
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  keyring = await startKeyring(scratch);
});

after(async () => {
  await keyring?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

for (const [label, makeDouble] of [["an OpenAI-style provider", openAiStyle], ["Anthropic", anthropic]]) {
  test(`the app's own engine holds a conversation on ${label}: history, an allowed and a refused tool call, a stopped answer, the usage; the key stays in the core`, async (t) => {
    const double = await makeDouble();
    t.after(() => double.stop());
    const driver = await startProgram();
    t.after(() => driver.stop().catch(() => {}));
    const stored = await pageCaller(driver)(`return ipc.invoke("secret_set", { account: args[0], value: args[1] });`, double.account, KEY);
    assert.equal(stored.error, undefined, stored.error);
    await openPanel(driver, double.upstream);

    await double.text("Noted: forty-one.");
    const first = await ask(driver, "Remember the number 41.", { whole: "Noted: forty-one." });
    assert.equal(first.error, undefined, first.error);
    assert.match(first.usage, /^1 model call/);

    await double.toolCalls("doc_outline", "doc_outline");
    await double.text("Here is the outline.");
    const second = await ask(driver, "Show me the outline, twice.", { whole: "Here is the outline." });
    assert.equal(second.error, undefined, second.error);
    const permissions = await driver.run(`return window.__permissions`);
    assert.equal(permissions.length, 2, "a permission question before each tool call");
    const afterTools = JSON.stringify(JSON.parse((await double.requests()).at(-1).body));
    assert.match(afterTools, /Lesson: /, "the allowed call's result");
    assert.match(afterTools, /The user declined this tool call\./, "the refused call's result");

    await double.text("You asked me to remember 41.");
    const third = await ask(driver, "Which number did I ask you to remember?", { whole: "remember 41" });
    assert.equal(third.error, undefined, third.error);
    const sent = JSON.parse((await double.requests()).at(-1).body);
    const history = JSON.stringify(sent.messages);
    for (const said of ["Remember the number 41.", "Noted: forty-one.", "Show me the outline, twice.", "Here is the outline.", "Which number"]) {
      assert.ok(history.includes(said), `the third turn sends "${said}"`);
    }

    await double.slow("Counting");
    await ask(driver, "Count to a thousand.");
    await waitFor("the answer to stream in", () =>
      driver.run(`const answers = document.querySelectorAll(".dock-assistant .turn-assistant");
                  return (answers[answers.length - 1]?.textContent ?? "").includes("Counting");`),
    );
    await driver.run(`document.querySelector('.dock-assistant [aria-label="Stop the answer"]').click();`);
    const stopped = await waitFor("the stopped turn", () =>
      driver.run(`const panel = document.querySelector(".dock-assistant");
                  if (panel.querySelector("div.assistant").dataset.busy !== "false") return false;
                  const answers = panel.querySelectorAll(".turn-assistant");
                  const last = answers[answers.length - 1];
                  return {
                    text: last.textContent,
                    usage: last.querySelector(".usage")?.textContent ?? null,
                    error: panel.querySelector(".assistant-error")?.textContent ?? null,
                  };`),
    );
    // Stopped before the double's answer ran out: no error, and not all of it.
    assert.equal(stopped.error, null);
    assert.ok(!stopped.text.includes(".".repeat(200)), stopped.text);
    if (stopped.usage !== null) assert.match(stopped.usage, / · cancelled$/);
    const button = await driver.run(`return document.querySelector(".dock-assistant .assistant-form button.primary")?.textContent`);
    assert.equal(button, "Ask", "the panel is ready again");

    // The key went to the double, never to the engine.
    const requests = await double.requests();
    assert.ok(requests.every((request) => JSON.stringify(request.headers).includes(KEY)), "the double is sent the key");
    assert.deepEqual(await double.refusals(), []);
    const [engine] = ownEnginePids();
    assert.ok(engine, "the app's own engine runs");
    assert.ok(!readFileSync(`/proc/${engine}/environ`, "utf8").includes(KEY), "the engine's environment holds the key");
    assert.deepEqual(filesHolding(join(runtimeDir, "org.quorvane.desktop.agent"), KEY), [], "the engine's home holds the key");
  });
}

test("an engine installed on PATH is started before the app's own", async (t) => {
  const bin = join(scratch, "bin");
  mkdirSync(bin, { recursive: true });
  const marker = join(scratch, "goose-started");
  const fake = join(scratch, "fake-goose-engine");
  copyFileSync(join(build, "tests", "fakes", "engine", "quorvane_fake_engine"), fake);
  chmodSync(fake, 0o755);
  writeFileSync(join(bin, "goose"), `#!/bin/sh\necho "$@" >> '${marker}'\nexec '${fake}' --scenario turn "$@"\n`, { mode: 0o755 });
  const driver = await startProgram({ PATH: `${bin}:${process.env.PATH}` });
  t.after(() => driver.stop().catch(() => {}));
  const started = await pageCaller(driver)(
    `return ipc.invoke("agent_start", {
       upstream: { provider: "ollama", endpoint: "http://127.0.0.1:9", model: "m1" },
       tools: [],
       onEvent: new ipc.Channel(() => {}),
     });`,
  );
  assert.equal(started.error, undefined, started.error);
  assert.equal(readFileSync(marker, "utf8"), "acp\n");
  assert.deepEqual(ownEnginePids(), []);
});
