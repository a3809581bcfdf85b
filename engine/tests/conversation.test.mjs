// The conversation a session keeps, trimmed to the model's context.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Conversation, droppedNote, toolContent } from '../src/conversation.mjs';

const turn = (n, size) => [
  { role: 'user', content: `question ${n} ${'q'.repeat(size)}` },
  { role: 'assistant', content: `answer ${n}` },
];

test('the oldest turns go first when the context would overflow, never the system prompt or the current turn', () => {
  const cases = [
    // [context limit, turns kept, note]
    [100_000, [1, 2, 3], null],
    [2_600, [3], droppedNote(2)],
    [100, [], droppedNote(3)],
  ];
  for (const [limit, kept, note] of cases) {
    const conversation = new Conversation();
    for (const n of [1, 2, 3]) conversation.keep(turn(n, 4000));
    const current = [{ role: 'user', content: 'now '.repeat(100) }];
    const messages = conversation.messages('system prompt', current, limit);
    assert.deepEqual(messages[0], { role: 'system', content: 'system prompt' }, `limit ${limit}`);
    assert.deepEqual(messages.at(-1), current[0]);
    assert.deepEqual(
      messages.filter((m) => m.content.startsWith?.('answer')).map((m) => Number(m.content.split(' ')[1])),
      kept,
      `limit ${limit}`,
    );
    assert.equal(messages[1].content === note, note !== null, `limit ${limit}`);
  }
  assert.equal(droppedNote(1), "[1 earlier turn of this conversation left out to fit the model's context.]");
});

test('a kept turn answers every tool call it made', () => {
  const conversation = new Conversation();
  conversation.keep([
    { role: 'user', content: 'go' },
    { role: 'assistant', content: null, tool_calls: [{ id: 'a' }, { id: 'b' }] },
    { role: 'tool', tool_call_id: 'a', content: 'done' },
  ]);
  assert.deepEqual(
    conversation.turns[0].filter((m) => m.role === 'tool').map((m) => [m.tool_call_id, m.content]),
    [
      ['b', 'The call was cancelled.'],
      ['a', 'done'],
    ],
  );
});

test('tool results of every kind become chat content', () => {
  const cases = [
    [{ content: [{ type: 'text', text: 'a' }, { type: 'text', text: 'b' }] }, 'a\nb'],
    [{ content: [{ type: 'resource', resource: { uri: 'file:///x', text: 'body' } }] }, 'body'],
    [{ content: [{ type: 'audio', data: 'AA', mimeType: 'audio/wav' }] }, "[a audio of the tool's answer left out: this chat carries no such content]"],
    [{ content: [], structuredContent: { n: 1 } }, '{"n":1}'],
    [{ isError: true, content: [] }, 'The tool reported an error.'],
    [{}, ''],
  ];
  for (const [result, content] of cases) assert.deepEqual(toolContent(result), content, JSON.stringify(result));
});
