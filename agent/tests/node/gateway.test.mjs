// The official OpenAI client and an independent event-stream parser against
// the gateway, with the provider double behind it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';

const require = createRequire(process.env.QUORVANE_FRONTEND_MODULES + '/');
const { default: OpenAI } = await import(require.resolve('openai'));
const { createParser } = await import(require.resolve('eventsource-parser'));

let host;
let given;

before(async () => {
  host = spawn(process.env.QUORVANE_GATEWAY_HOST, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: host.stdout });
  given = JSON.parse(await new Promise((resolve) => lines.once('line', resolve)));
});

after(() => host.stdin.end());

const client = () =>
  new OpenAI({ baseURL: `http://127.0.0.1:${given.port}/w/main/v1`, apiKey: given.token, maxRetries: 0 });

test('a streamed completion arrives with the provider’s bytes, framed as events', async () => {
  // The raw bytes first, framed by the parser; the client's own view follows.
  const response = await fetch(`http://127.0.0.1:${given.port}/w/main/v1/chat/completions`, {
    method: 'POST',
    headers: { authorization: `Bearer ${given.token}`, 'content-type': 'application/json' },
    body: JSON.stringify({ model: 'x', stream: true, messages: [{ role: 'user', content: '2+2?' }] }),
  });
  assert.equal(response.status, 200);
  assert.equal(response.headers.get('content-type'), 'text/event-stream');
  const bytes = Buffer.from(await response.arrayBuffer()).toString('utf8');
  assert.equal(bytes, given.stream);
  const events = [];
  const parser = createParser({ onEvent: (event) => events.push(event.data) });
  parser.feed(bytes);
  assert.equal(events.length, 5);
  assert.equal(events.at(-1), '[DONE]');
  assert.equal(JSON.parse(events[3]).usage.prompt_tokens, 8);

  const stream = await client().chat.completions.create({
    model: 'x',
    stream: true,
    messages: [{ role: 'user', content: '2+2?' }],
  });
  let text = '';
  let usage;
  for await (const chunk of stream) {
    text += chunk.choices[0]?.delta?.content ?? '';
    usage = chunk.usage ?? usage;
  }
  assert.equal(text, 'Two plus two is four.');
  assert.deepEqual(usage, { prompt_tokens: 8, completion_tokens: 5 });
});

test('the plain completion, the model list and an error through the client', async () => {
  const openai = client();
  const plain = await openai.chat.completions.create({ model: 'x', messages: [{ role: 'user', content: '2+2?' }] });
  assert.equal(plain.choices[0].message.content, 'four');
  assert.equal(JSON.stringify(plain), given.plain);

  const models = await openai.models.list();
  assert.deepEqual(
    models.data.map((model) => [model.id, model.context_window, model.owned_by]),
    [['test-model', 32000, 'quorvane']],
  );

  await assert.rejects(
    openai.chat.completions.create({ model: 'x', messages: [] }),
    (error) => error.status === 429 && /Rate limit reached/.test(error.message),
  );
  const wrong = new OpenAI({ baseURL: `http://127.0.0.1:${given.port}/w/main/v1`, apiKey: 'nope', maxRetries: 0 });
  await assert.rejects(wrong.models.list(), (error) => error.status === 401 && /not authorized/.test(error.message));
});
