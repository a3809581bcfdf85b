// The official MCP client against the assistant's tool route: it connects
// with the window's bearer token, lists the window's tools and calls them,
// and each call reaches the window's page and comes back as its answer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';

const require = createRequire(process.env.QUORVANE_FRONTEND_MODULES + '/');
const { Client } = await import(require.resolve('@modelcontextprotocol/sdk/client/index.js'));
const { StreamableHTTPClientTransport } = await import(
  require.resolve('@modelcontextprotocol/sdk/client/streamableHttp.js')
);

let host;
let given;

before(async () => {
  host = spawn(process.env.QUORVANE_MCP_HOST, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: host.stdout });
  given = JSON.parse(await new Promise((resolve) => lines.once('line', resolve)));
});

after(() => host.stdin.end());

async function connect(label, token) {
  const client = new Client({ name: 'mcp-client-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${given.port}/mcp/${label}`), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  // The client's own stream request (GET) is refused with 405, which it
  // takes as "no stream" rather than as an error.
  const errors = [];
  client.onerror = (error) => errors.push(error);
  await client.connect(transport);
  return { client, errors };
}

test('the client connects, lists the window’s tools unchanged and calls them through the page', async () => {
  const { client, errors } = await connect('main', given.token);
  try {
    assert.deepEqual(client.getServerVersion(), { name: 'quorvane', version: '0.1.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    assert.deepEqual(await client.ping(), {});

    const listed = await client.listTools();
    assert.deepEqual(listed.tools, given.tools);

    const edited = await client.callTool({ name: 'edit', arguments: { at: 3, text: 'x²' } });
    assert.deepEqual(edited, {
      content: [{ type: 'text', text: JSON.stringify({ args: { at: 3, text: 'x²' }, name: 'edit' }) }],
      isError: false,
    });
    const bare = await client.callTool({ name: 'read_lesson' });
    assert.deepEqual(JSON.parse(bare.content[0].text), { args: {}, name: 'read_lesson' });

    const refused = await client.callTool({ name: 'refuse', arguments: {} });
    assert.deepEqual(refused, { content: [{ type: 'text', text: 'The reader said no.' }], isError: true });
    const unknown = await client.callTool({ name: 'Edit', arguments: {} });
    assert.deepEqual(unknown, { content: [{ type: 'text', text: 'No such tool: Edit' }], isError: true });

    // Several calls at once each come back with their own answer.
    const many = await Promise.all(
      [1, 2, 3, 4].map((at) => client.callTool({ name: 'edit', arguments: { at, text: String(at) } })),
    );
    assert.deepEqual(many.map((result) => JSON.parse(result.content[0].text).args.at), [1, 2, 3, 4]);
    assert.deepEqual(errors, []);
  } finally {
    await client.close();
  }
});

test('a call to a window whose panel is closed is a tool error, and a wrong token cannot connect', async () => {
  const { client } = await connect('shut', given.shutToken);
  try {
    const result = await client.callTool({ name: 'edit', arguments: { at: 1, text: '' } });
    assert.deepEqual(result, {
      content: [{ type: 'text', text: 'The assistant panel in that window is closed.' }],
      isError: true,
    });
  } finally {
    await client.close();
  }
  // The other window's token is not this window's.
  const unauthorized = (error) => error.code === 401;
  await assert.rejects(connect('main', given.shutToken), unauthorized);
  await assert.rejects(connect('main', 'not-a-token'), unauthorized);
});
