// The provider double run as a program, as end-to-end tests start it:
// scripted over its standard input, answering over HTTP, telling what it saw.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

let child;
let lines;
let port;

const next = () => new Promise((resolve) => lines.once('line', (line) => resolve(JSON.parse(line))));
const tell = async (command) => {
  const answer = next();
  child.stdin.write(JSON.stringify(command) + '\n');
  return answer;
};

before(async () => {
  child = spawn(process.env.QUORVANE_PROVIDER_DOUBLE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  lines = createInterface({ input: child.stdout });
  ({ port } = await next());
});

after(() => child.stdin.end());

const chat = (body) =>
  fetch(`http://127.0.0.1:${port}/v1/chat/completions`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });

test('a scripted stream is written as scripted, with the usage event only when asked', async () => {
  const pieces = ['data: {"choices":[{"delta":{"content":"caf\u00e9"}}]}\n\n', 'data: [DONE]\n\n'];
  const usage = 'data: {"choices":[],"usage":{"prompt_tokens":3}}\n\n';
  const act = { kind: 'chunked', content_type: 'text/event-stream', pieces, usage_piece: usage };
  assert.deepEqual(await tell({ act }), { queued: 1 });
  assert.deepEqual(await tell({ act }), { queued: 2 });

  const asked = await chat({ stream: true, stream_options: { include_usage: true } });
  assert.equal(asked.headers.get('content-type'), 'text/event-stream');
  assert.equal(await asked.text(), pieces[0] + usage + pieces[1]);
  const unasked = await chat({ stream: true });
  assert.equal(await unasked.text(), pieces.join(''));

  const { requests } = await tell({ requests: true });
  assert.equal(requests.length, 2);
  assert.equal(requests[0].method, 'POST');
  assert.equal(requests[0].target, '/v1/chat/completions');
  assert.deepEqual(JSON.parse(requests[1].body), { stream: true });
});

test('a plain error answer keeps its status and body; a bad command is refused in words', async () => {
  await tell({ act: { status: 429, body: '{"error":{"message":"slow down"}}' } });
  const answer = await chat({});
  assert.equal(answer.status, 429);
  assert.equal(await answer.text(), '{"error":{"message":"slow down"}}');
  assert.match((await tell({ act: { kind: 'thunder' } })).error, /unknown kind/);
});
