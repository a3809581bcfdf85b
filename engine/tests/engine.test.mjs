// The app's own engine as the app runs it: a conversation with its history,
// tool calls behind permission questions, tool results whole, cancel at any
// point of a turn, and bad input from the model, the home, the gateway and
// the tool server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  PIXEL,
  SYSTEM,
  TOKEN,
  TOOLS,
  callTools,
  cut,
  hang,
  refuse,
  remove,
  say,
  scratch,
  startEngine,
  startGateway,
  startTools,
  until,
  writeHome,
} from './harness.mjs';

let gateway;
let tools;
let folder;

before(async () => {
  gateway = await startGateway();
  tools = await startTools();
  folder = scratch();
});

after(async () => {
  await Promise.all([gateway.close(), tools.close()]);
  remove(folder);
});

/** A fresh engine on a fresh home; its requests and tool calls are counted from here. */
async function fresh(t, options = {}) {
  const home = writeHome(`${folder}/home-${Math.random().toString(16).slice(2)}`, gateway.port, options.home);
  gateway.script = [];
  gateway.requests = [];
  tools.calls = [];
  const engine = startEngine(home, options);
  t.after(() => engine.stop());
  const session = await engine.open(options.noTools ? undefined : tools.url);
  return { engine, session, home };
}

const roles = (messages) => messages.map((m) => m.role);

test('a conversation sends its history with each turn and asks before each tool call', async (t) => {
  const { engine, session } = await fresh(t, { permit: (params) => (params.toolCall.title === 'echo' ? 'allow' : 'deny') });
  gateway.script.push(say('My name ', 'is Ada.'));
  assert.deepEqual(await engine.prompt(session, 'Remember the number 41.'), { jsonrpc: '2.0', id: 3, result: { stopReason: 'end_turn' } });
  assert.equal(engine.said(), 'My name is Ada.');

  gateway.script.push(
    callTools({ id: 'a', name: 'echo', args: '{"text":"hi"}' }, { id: 'b', name: 'picture', args: '' }),
    say('Done.'),
  );
  const second = await engine.prompt(session, 'Echo hi and draw.');
  assert.equal(second.result.stopReason, 'end_turn');
  assert.deepEqual(engine.permissions.map((p) => [p.toolCall.toolCallId, p.toolCall.title]), [['a', 'echo'], ['b', 'picture']]);
  assert.deepEqual(tools.calls, [{ name: 'echo', args: { text: 'hi' } }], 'the refused call is not made');

  gateway.script.push(say('It was 41.'));
  await engine.prompt(session, 'Which number?');
  const [first, calling, answering, third] = gateway.requests;
  for (const request of gateway.requests) {
    assert.equal(request.url, '/w/main/v1/chat/completions');
    assert.equal(request.authorization, `Bearer ${TOKEN}`);
    assert.equal(request.body.model, 'double-model');
    assert.equal(request.body.stream, true);
    assert.deepEqual(request.body.tools.map((tool) => tool.function.name), TOOLS.map((tool) => tool.name));
  }
  assert.deepEqual(first.body.messages, [
    { role: 'system', content: SYSTEM },
    { role: 'user', content: 'Remember the number 41.' },
  ]);
  assert.deepEqual(roles(calling.body.messages), ['system', 'user', 'assistant', 'user']);
  assert.deepEqual(answering.body.messages.slice(4), [
    {
      role: 'assistant',
      content: null,
      tool_calls: [
        { id: 'a', type: 'function', function: { name: 'echo', arguments: '{"text":"hi"}' } },
        { id: 'b', type: 'function', function: { name: 'picture', arguments: '' } },
      ],
    },
    { role: 'tool', tool_call_id: 'a', content: 'echo: hi' },
    { role: 'tool', tool_call_id: 'b', content: 'The user declined this tool call.' },
  ]);
  // The third turn carries the first two whole: it can answer from the first.
  assert.deepEqual(roles(third.body.messages), ['system', 'user', 'assistant', 'user', 'assistant', 'tool', 'tool', 'assistant', 'user']);
  assert.equal(third.body.messages[1].content, 'Remember the number 41.');
  assert.equal(third.body.messages.at(-1).content, 'Which number?');
});

test('tool results reach the model whole: every text, images as image parts, errors as errors', async (t) => {
  const { engine, session } = await fresh(t);
  gateway.script.push(callTools({ id: 'p', name: 'picture', args: '{}' }, { id: 'x', name: 'broken', args: '{}' }), say('ok'));
  await engine.prompt(session, [
    { type: 'text', text: 'Look at this' },
    { type: 'image', data: PIXEL, mimeType: 'image/png' },
  ]);
  const [asked, answered] = gateway.requests;
  assert.deepEqual(asked.body.messages[1].content, [
    { type: 'text', text: 'Look at this' },
    { type: 'image_url', image_url: { url: `data:image/png;base64,${PIXEL}` } },
  ]);
  assert.deepEqual(answered.body.messages.slice(-2), [
    {
      role: 'tool',
      tool_call_id: 'p',
      content: [
        { type: 'text', text: 'a dot' },
        { type: 'image_url', image_url: { url: `data:image/png;base64,${PIXEL}` } },
      ],
    },
    { role: 'tool', tool_call_id: 'x', content: 'The tool reported an error: no draft is open' },
  ]);
});

test('cancel ends the turn at once wherever it waits, and the next turn goes on from a whole history', async (t) => {
  const cases = [
    { name: 'the model streaming', script: [hang], waiting: (engine, before) => gateway.requests.length > before.requests },
    {
      name: 'a permission question',
      script: [callTools({ id: 'q', name: 'echo', args: '{}' })],
      permit: () => undefined,
      waiting: (engine, before) => engine.permissions.length > before.permissions,
    },
    {
      name: 'a tool call',
      script: [callTools({ id: 's', name: 'slow', args: '{}' })],
      waiting: (engine, before) => tools.calls.length > before.calls,
    },
  ];
  let permit;
  const { engine } = await fresh(t, { permit: (params) => (permit ? permit(params) : 'allow') });
  for (const { name, script, waiting, ...rest } of cases) {
    permit = rest.permit;
    const session = await engine.open(tools.url);
    await t.test(name, async () => {
      const before = { requests: gateway.requests.length, permissions: engine.permissions.length, calls: tools.calls.length };
      gateway.script.push(...script);
      const turn = engine.prompt(session, 'Go on for ever');
      await until(name, () => waiting(engine, before), 30_000);
      engine.notify('session/cancel', { sessionId: session });
      assert.equal((await turn).result.stopReason, 'cancelled');

      gateway.script.push(say('Back.'));
      assert.equal((await engine.prompt(session, 'Again')).result.stopReason, 'end_turn');
      const messages = gateway.requests.at(-1).body.messages;
      const calls = messages.flatMap((m) => m.tool_calls ?? []).map((c) => c.id);
      const results = messages.filter((m) => m.role === 'tool').map((m) => m.tool_call_id);
      assert.deepEqual(results, calls, 'every tool call of the history has its result');
      assert.equal(messages.at(-1).content, 'Again');
    });
  }
});

test('bad output from the model ends the turn with a message in the conversation', async (t) => {
  const endless = Array.from({ length: 5 }, (_, i) => callTools({ id: `e${i}`, name: 'echo', args: '{"text":"again"}' }));
  const cases = [
    {
      name: 'a tool that is not offered',
      script: [callTools({ id: 'u', name: 'rm_rf', args: '{}' })],
      said: 'The model asked for a tool that is not offered here ("rm_rf"): the turn stops here.',
      stopReason: 'end_turn',
    },
    {
      name: 'arguments that are not JSON',
      script: [callTools({ id: 'j', name: 'echo', args: '{"text": ' })],
      said: "The model's arguments for echo are not a JSON object: the turn stops here.",
      stopReason: 'end_turn',
    },
    {
      name: 'tool calls without end',
      script: endless,
      said: 'The model asked for tools in more than 3 rounds in one turn: the turn stops here.',
      stopReason: 'max_turn_requests',
    },
  ];
  const { engine, session } = await fresh(t, { home: { rounds: 3 } });
  for (const { name, script, said, stopReason } of cases) {
    await t.test(name, async () => {
      const [updates, permissions] = [engine.updates.length, engine.permissions.length];
      gateway.script.push(...script);
      assert.equal((await engine.prompt(session, 'Do it')).result.stopReason, stopReason);
      assert.equal(engine.said(updates).trim(), said);
      assert.equal(engine.permissions.length - permissions, stopReason === 'max_turn_requests' ? 3 : 0);
    });
  }
});

test('a broken home, gateway or tool server is a clear error of the turn, and the engine lives on', async (t) => {
  const cases = [
    { name: 'no config', home: { files: { 'config.yaml': null } }, error: /^The engine's settings are missing: .*config\.yaml cannot be read\.$/ },
    { name: 'a config line that is not a setting', home: { files: { 'config.yaml': 'GOOSE_PROVIDER quorvane\n' } }, error: /line 1 is not a setting/ },
    {
      name: 'a provider file that is not JSON',
      home: { files: { 'custom_providers/quorvane.json': '{"engine":' } },
      error: /^The provider file .*quorvane\.json is not valid JSON/,
    },
    {
      name: 'an unknown provider kind',
      home: { files: { 'custom_providers/quorvane.json': '{"engine":"anthropic","base_url":"http://127.0.0.1:9/w/main"}' } },
      error: /^Unknown provider kind "anthropic" in .*: this engine speaks only to the app's OpenAI-style gateway\.$/,
    },
    {
      name: 'a provider outside this computer',
      home: { files: { 'custom_providers/quorvane.json': '{"engine":"openai","base_url":"https://api.example.com","api_key_env":"QUORVANE_GATEWAY_KEY"}' } },
      error: /^The provider's address https:\/\/api\.example\.com\/ is not the app's local gateway/,
    },
    { name: 'a gateway that refuses the token', script: [refuse(401, 'The bearer token is wrong.')], error: /^The model call failed \(401\): The bearer token is wrong\.$/ },
    { name: 'a gateway gone mid-stream', script: [cut], error: /^The model's answer broke off: / },
    { name: 'a tool server that answers garbage', garbage: true, error: /^The window's tools cannot be listed: / },
  ];
  const garbage = await startTools({ garbage: true });
  t.after(() => garbage.close());
  // One engine takes every case: it reads its home afresh for each turn.
  const { engine, home } = await fresh(t, { noTools: true });
  for (const { name, home: broken, script = [], garbage: useGarbage, error } of cases) {
    await t.test(name, async () => {
      writeHome(home, gateway.port, broken);
      const made = await engine.request('session/new', {
        cwd: '/',
        mcpServers: useGarbage ? [{ type: 'http', name: 'quorvane', url: garbage.url, headers: [] }] : [],
      });
      gateway.script.push(...script);
      const answer = await engine.prompt(made.result.sessionId, 'Hello');
      assert.equal(answer.error?.code, -32603, JSON.stringify(answer));
      assert.match(answer.error.message, error);
    });
  }
  // Still there for the next question.
  writeHome(home, gateway.port);
  const made = await engine.request('session/new', { cwd: '/', mcpServers: [] });
  gateway.script.push(say('Fine again.'));
  assert.equal((await engine.prompt(made.result.sessionId, 'Hello')).result.stopReason, 'end_turn');
});

test('a prompt of a megabyte reaches the gateway whole', async (t) => {
  const { engine, session } = await fresh(t, { noTools: true, home: { contextLimit: 1_000_000 } });
  const big = 'x'.repeat(1 << 20);
  gateway.script.push(say('Long.'));
  assert.equal((await engine.prompt(session, big)).result.stopReason, 'end_turn');
  assert.equal(gateway.requests[0].body.messages.at(-1).content, big);
  assert.equal(gateway.requests[0].body.tools, undefined, 'a session without a tool server offers no tools');
});
