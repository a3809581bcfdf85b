// The assistant's tool route timed with the official MCP client, beside the
// same client against the MCP library's own McpServer on Node serving the
// same tools, both answering a tool call at once. Started by assistant_bench:
//
//   node assistant_mcp.mjs --modules {frontend/node_modules} --url {route}
//        --token {bearer} --tools {tools as JSON} [--calls N] [--rounds R]
//
// Each operation (ping, tools/list, tools/call) runs N times per round, the
// servers taking turns call by call; the figure is the median of the
// per-call times over all rounds, and the ratio is ours against the
// library's (goal <= 0.5). A third server, in a process of its own as the
// library's is, answers each message with a prepared reply and nothing
// else: what the client itself costs beside a server on Node.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
const require = createRequire(`${options.modules}/`);
const load = (name) => import(require.resolve(name));
const tools = JSON.parse(options.tools);

/** The answer a window gives at once: the call it saw. */
const answerFor = (name, args) => JSON.stringify({ args, name });

async function serve() {
  const { McpServer } = await load('@modelcontextprotocol/sdk/server/mcp.js');
  const { StreamableHTTPServerTransport } = await load('@modelcontextprotocol/sdk/server/streamableHttp.js');
  const { z } = await load('zod');
  const { randomUUID } = await import('node:crypto');
  const server = new McpServer({ name: 'reference', version: '1.0.0' });
  for (const tool of tools) {
    server.registerTool(
      tool.name,
      { description: tool.description, inputSchema: z.fromJSONSchema(tool.inputSchema) },
      async (args) => ({ content: [{ type: 'text', text: answerFor(tool.name, args) }], isError: false }),
    );
  }
  // One session, answered as JSON rather than as an event stream, as our
  // route answers: the library's quickest way.
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: randomUUID, enableJsonResponse: true });
  await server.connect(transport);
  const http = createServer((request, response) => transport.handleRequest(request, response));
  await listen(http);
}

/** Serves until the measuring process closes our standard input; the port goes out as the first line. */
async function listen(http) {
  http.keepAliveTimeout = 60_000;
  await new Promise((done) => http.listen(0, '127.0.0.1', done));
  process.stdout.write(`${http.address().port}\n`);
  process.stdin.resume();
  process.stdin.on('end', () => process.exit(0));
}

/**
 * Prepared replies, written before the clock starts: the client's own cost.
 * Served from a process of their own, as both servers are: in the client's
 * process they waited for its event loop and read slower than our route.
 */
async function serveFloor() {
  const list = JSON.stringify({ tools });
  const call = JSON.stringify({ content: [{ type: 'text', text: answerFor('edit', { at: 3, text: 'x' }) }], isError: false });
  const results = {
    initialize: JSON.stringify({
      capabilities: { tools: { listChanged: false } },
      protocolVersion: '2025-06-18',
      serverInfo: { name: 'floor', version: '1.0.0' },
    }),
    ping: '{}',
    'tools/list': list,
    'tools/call': call,
  };
  const http = createServer((request, response) => {
    if (request.method !== 'POST') return response.writeHead(405).end();
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const message = JSON.parse(Buffer.concat(chunks));
      if (message.id === undefined) return response.writeHead(202).end();
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(`{"jsonrpc":"2.0","id":${JSON.stringify(message.id)},"result":${results[message.method]}}`);
    });
  });
  await listen(http);
}

async function connect(url, headers) {
  const { Client } = await load('@modelcontextprotocol/sdk/client/index.js');
  const { StreamableHTTPClientTransport } = await load('@modelcontextprotocol/sdk/client/streamableHttp.js');
  const client = new Client({ name: 'assistant-bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } }));
  return client;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** This script started again as one of the servers: the process and the port it serves on. */
async function serverProcess(kind) {
  const server = spawn(process.execPath, [fileURLToPath(import.meta.url), ...process.argv.slice(2), '--serve', kind], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  // A server that ends before it names its port has said why on standard error; waiting on would only hang.
  const port = await new Promise((done, fail) => {
    createInterface({ input: server.stdout }).once('line', done);
    server.once('exit', (code) => fail(new Error(`the ${kind} server ended (status ${code}) before it served`)));
  });
  return [server, port];
}

async function measure() {
  const calls = Number(options.calls ?? 300);
  const rounds = Number(options.rounds ?? 5);
  const [reference, port] = await serverProcess('library');
  const [floorServer, floorPort] = await serverProcess('floor');
  const ours = await connect(options.url, { Authorization: `Bearer ${options.token}` });
  const theirs = await connect(`http://127.0.0.1:${port}/mcp`, {});
  const floor = await connect(`http://127.0.0.1:${floorPort}/`, {});

  const [tool] = tools.filter((t) => t.name === 'edit');
  const operations = {
    ping: (client) => client.ping(),
    'tools/list': (client) => client.listTools(),
    'tools/call': (client) => client.callTool({ name: tool.name, arguments: { at: 3, text: 'x' } }),
  };
  // The answers must agree before their times mean anything.
  for (const [name, run] of Object.entries(operations)) {
    const [a, b] = [await run(ours), await run(theirs)];
    if (name === 'tools/call' && JSON.stringify(a) !== JSON.stringify(b)) {
      throw new Error(`the two servers answer the call differently: ${JSON.stringify(a)} / ${JSON.stringify(b)}`);
    }
    if (name === 'tools/list' && a.tools.length !== b.tools.length) throw new Error('the two servers list different tools');
  }
  const sides = { ours, theirs, floor };
  const times = Object.fromEntries(Object.keys(operations).map((name) => [name, { ours: [], theirs: [], floor: [] }]));
  // The servers take turns call by call, so a change in the machine's load
  // falls on all of them alike, and which of them goes first moves round with
  // each call: a call right after the prepared replies, answered in this
  // process without a pause, finds the client warmer than one after a
  // server that made it wait.
  const order = Object.entries(sides);
  for (let round = 0; round < rounds + 1; ++round) {
    for (const [name, run] of Object.entries(operations)) {
      for (let i = 0; i < calls; ++i) {
        for (let turn = 0; turn < order.length; ++turn) {
          const [side, client] = order[(i + turn) % order.length];
          const start = performance.now();
          await run(client);
          // The first round warms every side up.
          if (round > 0) times[name][side].push(performance.now() - start);
        }
      }
    }
  }
  console.log(`MCP through the official client (${rounds} rounds x ${calls} calls each, median per call):`);
  const us = (ms) => `${(ms * 1000).toFixed(0).padStart(5)} us`;
  for (const [name, side] of Object.entries(times)) {
    const [mine, reference, bare] = [median(side.ours), median(side.theirs), median(side.floor)];
    console.log(
      `  ${name.padEnd(10)} our route ${us(mine)}, the library's McpServer ${us(reference)} (reference): ` +
        `${(mine / reference).toFixed(2)}x (goal <= 0.5x); prepared replies ${us(bare)} ` +
        `(${(bare / reference).toFixed(2)}x), above them: ours ${us(mine - bare)}, the library's ${us(reference - bare)}`,
    );
  }
  for (const client of Object.values(sides)) await client.close();
  floorServer.stdin.end();
  reference.stdin.end();
}

await (options.serve === 'library' ? serve() : options.serve === 'floor' ? serveFloor() : measure());
