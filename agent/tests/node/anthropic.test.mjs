// The official OpenAI client plays the engine against the gateway, with the
// provider double playing Anthropic's Messages API behind it: tool loops
// plain and streamed, whose signed thinking must come back byte for byte,
// the ledger, an error event and a cut stream.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(process.env.QUORVANE_FRONTEND_MODULES + '/');
const { default: OpenAI } = await import(require.resolve('openai'));

let host;
let lines;
let given;

const nextLine = () => new Promise((resolve) => lines.once('line', resolve));

before(async () => {
  host = spawn(process.env.QUORVANE_ANTHROPIC_HOST, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  lines = createInterface({ input: host.stdout });
  given = JSON.parse(await nextLine());
});

after(() => host.stdin.end());

const ask = async (what) => {
  const answer = nextLine();
  host.stdin.write(what + '\n');
  return JSON.parse(await answer);
};

const client = () =>
  new OpenAI({ baseURL: `http://127.0.0.1:${given.port}/w/main/v1`, apiKey: given.token, maxRetries: 0 });

const tools = [
  {
    type: 'function',
    function: { name: 'read', parameters: { type: 'object', properties: { path: { type: 'string' } } } },
  },
];
const question = [
  { role: 'system', content: 'Be exact.' },
  { role: 'user', content: 'Read a.md and ℝ.md.' },
];

const calls = (message) => message.tool_calls.map((call) => [call.id, call.function.name, JSON.parse(call.function.arguments)]);

// The engine's next request: its own copy of the assistant turn, then the results.
const withResults = (message) => [
  ...question,
  message,
  ...message.tool_calls.map((call) => ({ role: 'tool', tool_call_id: call.id, content: `text of ${call.id}` })),
];

const ledger = () =>
  readFileSync(given.ledger, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));

// The gateway writes a call's line once its relay has ended, which can be
// after the client has seen the end: the ledger once it holds `count` lines.
const ledgerOf = async (count, seconds = 5) => {
  for (const start = Date.now(); Date.now() - start < seconds * 1000; ) {
    const records = ledger();
    if (records.length >= count) return records;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.fail(`the ledger did not reach ${count} lines within ${seconds} s`);
};

test('a plain tool loop: the turn arrives as a message with two tool calls, and its thinking goes back whole', async () => {
  const openai = client();
  const first = await openai.chat.completions.create({ model: 'x', tools, messages: question });
  const message = first.choices[0].message;
  assert.equal(first.choices[0].finish_reason, 'tool_calls');
  assert.equal(first.model, 'claude-opus-4-6');
  assert.equal(message.content, 'Reading both →');
  assert.deepEqual(calls(message), [
    ['toolu_plain_a', 'read', { path: 'a.md' }],
    ['toolu_plain_b', 'read', { path: 'ℝ.md', lines: [1, 2] }],
  ]);

  const second = await openai.chat.completions.create({ model: 'x', tools, messages: withResults(message) });
  assert.equal(second.choices[0].message.content, 'Both say π.');
  assert.deepEqual(await ask('refusals'), []);
});

test('a streamed tool loop: the stream helper’s final completion, then the signed thinking byte for byte', async () => {
  const openai = client();
  const stream = openai.chat.completions.stream({ model: 'x', tools, messages: question });
  const final = await stream.finalChatCompletion();
  const message = final.choices[0].message;
  assert.equal(final.choices[0].finish_reason, 'tool_calls');
  assert.equal(message.content, 'Reading both →');
  assert.deepEqual(calls(message), [
    ['toolu_stream_a', 'read', { path: 'a.md' }],
    ['toolu_stream_b', 'read', { path: 'ℝ.md', lines: [1, 2] }],
  ]);

  const next = openai.chat.completions.stream({ model: 'x', tools, messages: withResults(message) });
  assert.equal((await next.finalChatCompletion()).choices[0].message.content, 'Both say e.');
  assert.deepEqual(await ask('refusals'), []);

  const requests = await ask('requests');
  const sent = requests[3];
  assert.equal(sent.headers['anthropic-beta'], 'thinking-binding-controls-2026-08-01');
  assert.equal(sent.headers['anthropic-version'], '2023-06-01');
  assert.equal(sent.headers['x-api-key'], 'sk-ant-host-key');
  assert.equal(sent.headers.authorization, undefined);
  assert.deepEqual(sent.body.messages[1].content[0], {
    type: 'thinking',
    thinking: 'Two files: ∀ x ∈ ℝ, then α and β.',
    signature: 'sig-stream-∀-YmFy',
  });
});

test('the ledger carries the usage mapped from Anthropic’s counts', () => {
  const records = ledger();
  assert.equal(records.length, 4);
  for (const tool of [records[0], records[2]]) {
    assert.deepEqual(
      [tool.status, tool.prompt, tool.completion, tool.cacheHit, tool.cacheWrite, tool.reasoning, tool.hasUsage],
      [200, 352, 9, 300, 40, 6, true],
    );
  }
  for (const answer of [records[1], records[3]]) assert.deepEqual([answer.prompt, answer.completion], [70, 5]);
});

test('an error event reaches the client as an error it throws', async () => {
  const had = ledger().length;
  const stream = await client().chat.completions.create({ model: 'x', tools, messages: question, stream: true });
  await assert.rejects(
    (async () => {
      for await (const chunk of stream) void chunk;
    })(),
    (error) => /Overloaded/.test(error.message),
  );
  const record = (await ledgerOf(had + 1)).at(-1);
  assert.equal(record.error, 'Overloaded');
});

test('a cut stream breaks the reply and leaves nothing for replay', async () => {
  const had = ledger().length;
  const stream = await client().chat.completions.create({ model: 'x', tools, messages: question, stream: true });
  let text = '';
  await assert.rejects(
    (async () => {
      for await (const chunk of stream) text += chunk.choices[0]?.delta?.content ?? '';
    })(),
  );
  assert.equal(text, 'Reading both →');

  // The engine goes on with its own copy of what it saw.
  const own = {
    role: 'assistant',
    content: 'Reading both →',
    tool_calls: [{ id: 'toolu_cut_a', type: 'function', function: { name: 'read', arguments: '{"path":"a.md"}' } }],
  };
  const after = await client().chat.completions.create({ model: 'x', tools, messages: withResults(own) });
  assert.equal(after.choices[0].message.content, 'Nothing was lost.');
  const requests = await ask('requests');
  assert.deepEqual(requests.at(-1).body.messages[1].content, [
    { type: 'text', text: 'Reading both →' },
    { type: 'tool_use', id: 'toolu_cut_a', name: 'read', input: { path: 'a.md' } },
  ]);
  assert.ok((await ledgerOf(had + 2)).at(-2).error);
});
