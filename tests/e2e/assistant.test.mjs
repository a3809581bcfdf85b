// The assistant in the real program, driven from its page: an engine takes a
// real turn against the provider double run as a program, reaching it through
// the program's gateway and the page's tool through the program's tool
// server. Two engines take the same turns: the compiled fake engine, named by
// QUORVANE_GOOSE_BIN, and the app's own engine, which the program finds
// beside itself as it does on a machine with no other engine. The page gives
// the assistant the tools its panel gives, `toolsForEngine()` of the
// front-end's sources, and the app's own engine must offer the model exactly
// those, as its MCP client listed them through the program's tool server.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { Driver, pageCaller, programPids, waitFor } from "./webdriver.mjs";
import { startProviderDouble } from "./provider-double.mjs";

const binary = process.env.QUORVANE_BIN;
const build = dirname(dirname(binary ?? "."));
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-assistant-"));
const runtimeDir = join(scratch, "run");
const repository = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const engines = [
  {
    name: "the fake engine",
    wrapper: join(scratch, "goose"),
    // The program a process runs: the engine itself.
    program: join(scratch, "fake-goose-engine"),
    report: (answer) => answer.fake,
  },
  {
    name: "the app's own engine",
    // Node runs the script named by its first argument.
    program: join(dirname(binary ?? "."), "quorvane-engine.mjs"),
    report: () => null,
    // The model is offered the tools its MCP client listed.
    listsTools: true,
  },
];
let provider;
let base;
let toolsForEngine;

/** `toolsForEngine()` of the front-end's sources, built for Node with everything it imports. */
async function engineTools() {
  const frontend = join(repository, "frontend");
  const require = createRequire(`${frontend}/node_modules/`);
  const { build } = await import(require.resolve("vite"));
  const out = join(scratch, "tools");
  await build({
    root: frontend,
    configFile: false,
    logLevel: "silent",
    ssr: { noExternal: true },
    build: { ssr: join(frontend, "src", "assistant", "tools.ts"), outDir: out, emptyOutDir: true, minify: false },
  });
  return (await import(join(out, "tools.js"))).toolsForEngine();
}

/** The provider double as a program: one JSON line per command, one per answer. */
async function startProvider() {
  const started = await startProviderDouble(build);
  provider = started.provider;
  return started.url;
}

const sse = (event) => `data: ${JSON.stringify(event)}\n\n`;
const delta = (d, finish = null) => sse({ id: "c1", object: "chat.completion.chunk", choices: [{ index: 0, delta: d, finish_reason: finish }] });
const streamed = (pieces) => ({
  kind: "chunked",
  content_type: "text/event-stream",
  pieces: [...pieces, "data: [DONE]\n\n"],
  usage_piece: sse({ id: "c1", choices: [], usage: { prompt_tokens: 11, completion_tokens: 3 } }),
});

/** Queues a turn of two rounds: a call of the page's tool, then text. */
async function scriptTurn() {
  await provider.ask({
    act: streamed([
      delta({ role: "assistant", tool_calls: [{ index: 0, id: "call_1", type: "function", function: { name: "draft_edit", arguments: '{"at":3}' } }] }),
      delta({}, "tool_calls"),
    ]),
  });
  await provider.ask({ act: streamed([delta({ role: "assistant", content: "Hello " }), delta({ content: "there" }), delta({}, "stop")]) });
}

/** Processes running the engine with a home of this file's (other files may run the same engine at once). */
function enginePids(engine) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const [program, script] = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      if (program !== engine.program && script !== engine.program) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (environ.some((pair) => pair.startsWith(`HOME=${runtimeDir}/`))) pids.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

const scratchFolders = () => {
  const parent = join(runtimeDir, "org.quorvane.desktop.agent");
  return existsSync(parent) ? readdirSync(parent) : [];
};

/** Ends the program; its web processes may still be writing their caches into its folder for a while. */
async function stopped(driver) {
  await waitFor("the program's folder to go", async () => {
    try {
      await driver.stop();
      return true;
    } catch {
      return false;
    }
  }, { timeoutMs: 10000 });
}

async function startProgram(engine) {
  const env = { XDG_RUNTIME_DIR: runtimeDir };
  if (engine.wrapper) env.QUORVANE_GOOSE_BIN = engine.wrapper;
  const driver = await Driver.start({ binary, env });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
  return driver;
}

// Starts the window's assistant; its messages gather in window.__agent and
// its permission questions and tool calls are answered as the page would.
const START = `
  window.__agent = [];
  const channel = new ipc.Channel((message) => {
    window.__agent.push(message);
    if (message.event === "agent-permission") {
      ipc.invoke("agent_permission_answer", { requestId: message.payload.requestId, optionId: "allow" })
        .then((v) => window.__agent.push({ event: "answered-permission", payload: v }));
    }
    if (message.event === "agent-tool-call") {
      ipc.invoke("agent_tool_result", { callId: message.payload.callId, answer: { text: "edited at " + message.payload.args.at } })
        .then((v) => window.__agent.push({ event: "answered-tool", payload: v }));
    }
  });
  return ipc.invoke("agent_start", {
    upstream: { provider: "openai", endpoint: args[0], model: "double-model" },
    tools: args[1],
    onEvent: channel,
  });`;

before(async () => {
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  const [fake] = engines;
  copyFileSync(join(build, "tests", "fakes", "engine", "quorvane_fake_engine"), fake.program);
  chmodSync(fake.program, 0o755);
  writeFileSync(fake.wrapper, `#!/bin/sh\nexec '${fake.program}' --scenario turn "$@"\n`, { mode: 0o755 });
  base = await startProvider();
  toolsForEngine = await engineTools();
});

after(async () => {
  provider?.stdin.end();
  rmSync(scratch, { recursive: true, force: true });
});

for (const engine of engines) {
  test(`${engine.name}: a turn from the page with the double's text, a permission, a tool call and usage; the closed window leaves nothing`, async (t) => {
    const driver = await startProgram(engine);
    // A failed check must not leave the program and its engine to the next test.
    t.after(() => stopped(driver).catch(() => {}));
    const call = pageCaller(driver);
    await scriptTurn();
    const started = await call(START, base, toolsForEngine);
    assert.equal(started.error, undefined, started.error);
    assert.deepEqual({ ...started.value, sessionId: typeof started.value.sessionId }, {
      contextLimit: 64000,
      fresh: true,
      model: "double-model",
      sessionId: "string",
    });

    const turn = await call(`return ipc.invoke("agent_prompt", { prompt: [{ type: "text", text: "Fix the draft" }] });`);
    assert.equal(turn.error, undefined, turn.error);
    assert.equal(turn.value.stopReason, "end_turn");
    if (engine.report(turn.value)) assert.deepEqual(engine.report(turn.value).keys, [], "the engine saw a provider key");
    if (engine.listsTools) {
      const { requests } = await provider.ask({ requests: true });
      const offered = JSON.parse(requests.at(-1).body).tools.map((tool) => tool.function);
      assert.deepEqual(
        offered.map(({ name, parameters }) => ({ name, inputSchema: parameters })),
        toolsForEngine.map(({ name, inputSchema }) => ({ name, inputSchema })),
      );
    }

    // The engine's text, the gateway's calls and usage, and the answers to the
    // page's own calls each reach the page apart from the turn's answer: the
    // last of them may come after it.
    const whole = "Hello there";
    const messages = await waitFor("the turn's messages", async () => {
      const seen = await driver.run(`return window.__agent`);
      const count = (event) => seen.filter((m) => m.event === event).length;
      const text = seen.filter((m) => m.event === "agent-update").map((m) => m.payload.update.content.text).join("");
      const arrived = count("agent-usage") >= 2 && count("answered-permission") >= 1 && count("answered-tool") >= 1;
      return arrived && text.length >= whole.length && seen;
    });
    const named = (event) => messages.filter((m) => m.event === event);
    assert.equal(named("agent-call").length, 2);
    assert.equal(named("agent-update").map((m) => m.payload.update.content.text).join(""), whole);
    assert.equal(named("agent-permission").length, 1);
    assert.deepEqual(named("agent-tool-call").map((m) => [m.payload.name, m.payload.args]), [["draft_edit", { at: 3 }]]);
    assert.deepEqual(named("answered-permission").map((m) => m.payload), [null]);
    assert.deepEqual(named("answered-tool").map((m) => m.payload), [null]);

    const usage = await call(`return ipc.invoke("agent_usage", { sinceMs: 0 });`);
    assert.equal(usage.value.all.calls, 2);
    const again = await call(START, base, toolsForEngine);
    assert.equal(again.value.fresh, false);
    assert.equal(again.value.sessionId, started.value.sessionId);
    assert.equal(enginePids(engine).length, 1);
    assert.equal(scratchFolders().length, 1);

    // Closing the window stops its engine and removes its home.
    const [folder] = scratchFolders();
    const home = join(runtimeDir, "org.quorvane.desktop.agent", folder);
    assert.equal(readdirSync(home).length, 1);
    await driver.request("DELETE", `/session/${driver.session}/window`).catch(() => {});
    await waitFor("the engine to end", () => enginePids(engine).length === 0, { timeoutMs: 10000 });
    await waitFor("the engine's home to go", () => !existsSync(home) || readdirSync(home).length === 0, { timeoutMs: 10000 });
    await stopped(driver);
    await waitFor("the scratch folder to go", () => scratchFolders().length === 0, { timeoutMs: 10000 });
  });

  test(`${engine.name}: no engine outlives a killed program`, async (t) => {
    const driver = await startProgram(engine);
    t.after(() => stopped(driver).catch(() => {}));
    const started = await pageCaller(driver)(START, base, toolsForEngine);
    assert.equal(started.error, undefined, started.error);
    assert.equal(enginePids(engine).length, 1);
    for (const pid of programPids(driver.home)) process.kill(pid, "SIGKILL");
    await waitFor("the engine to end", () => enginePids(engine).length === 0, { timeoutMs: 10000 });
    await stopped(driver);
  });
}
