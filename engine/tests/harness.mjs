// What the engine's tests stand it among: a home as the app writes it, a
// gateway double that answers chat requests from a script and records them,
// a tool server on the official MCP library, and the engine itself started
// as the app starts it, spoken to in ACP one JSON line at a time.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const require = createRequire(`${process.env.QUORVANE_FRONTEND_MODULES}/`);
const { Server } = await import(require.resolve('@modelcontextprotocol/sdk/server/index.js'));
const { StreamableHTTPServerTransport } = await import(require.resolve('@modelcontextprotocol/sdk/server/streamableHttp.js'));
const { CallToolRequestSchema, ListToolsRequestSchema } = await import(require.resolve('@modelcontextprotocol/sdk/types.js'));

export const TOKEN = '0123456789abcdef0123456789abcdef';
export const SYSTEM = 'You are the assistant.\n';
export const PIXEL = 'iVBORw0KGgo=';

export const scratch = () => mkdtempSync(join(tmpdir(), 'quorvane-engine-test-'));
export const remove = (folder) => rmSync(folder, { recursive: true, force: true });

/** Writes an engine home the way the app does; `files` replaces any of its three files (null: removes it). */
export function writeHome(folder, port, { model = 'double-model', rounds = 20, contextLimit = 64000, files = {} } = {}) {
  mkdirSync(join(folder, 'config', 'custom_providers'), { recursive: true });
  mkdirSync(join(folder, 'config', 'prompts'), { recursive: true });
  mkdirSync(join(folder, 'tmp'), { recursive: true });
  const provider = {
    api_key_env: 'QUORVANE_GATEWAY_KEY',
    base_url: `http://127.0.0.1:${port}/w/main`,
    engine: 'openai',
    models: [{ context_limit: contextLimit, name: model }],
    name: 'quorvane',
    supports_streaming: true,
  };
  const texts = {
    'config.yaml': `GOOSE_PROVIDER: quorvane\nGOOSE_MODEL: ${JSON.stringify(model)}\nGOOSE_MODE: auto\nGOOSE_MAX_TURNS: ${rounds}\nextensions:\n  developer: {enabled: false, type: platform, name: developer, bundled: true}\n`,
    'custom_providers/quorvane.json': JSON.stringify(provider),
    'prompts/system.md': SYSTEM,
    ...files,
  };
  for (const [name, text] of Object.entries(texts)) {
    if (text === null) rmSync(join(folder, 'config', name), { force: true });
    else writeFileSync(join(folder, 'config', name), text);
  }
  return folder;
}

const sse = (event) => `data: ${JSON.stringify(event)}\n\n`;
const chunk = (delta, finish = null) => sse({ id: 'c', object: 'chat.completion.chunk', choices: [{ index: 0, delta, finish_reason: finish }] });

/** Gateway answers: each takes (request, response) and answers as a model would. */
export const say = (...pieces) => (req, res) => {
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  for (const piece of pieces) res.write(chunk({ content: piece }));
  res.end(`${chunk({}, 'stop')}data: [DONE]\n\n`);
};
export const callTools = (...calls) => (req, res) => {
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  calls.forEach(({ id, name, args }, index) =>
    res.write(chunk({ tool_calls: [{ index, id, type: 'function', function: { name, arguments: args } }] })),
  );
  res.end(`${chunk({}, 'tool_calls')}data: [DONE]\n\n`);
};
/** Starts an answer and never ends it. */
export const hang = (req, res) => {
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  res.write(chunk({ content: 'Thinking' }));
};
/** Starts an answer, then the connection is gone. */
export const cut = (req, res) => {
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  res.write(chunk({ content: 'Half' }), () => res.socket.destroy());
};
export const refuse = (status, message) => (req, res) => {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify({ error: { message, type: 'quorvane_gateway' } }));
};

/** The gateway double: answers POST …/w/main/v1/chat/completions from `script` in order and records each request. */
export async function startGateway() {
  const gateway = { script: [], requests: [] };
  gateway.server = createServer((req, res) => {
    let body = '';
    req.on('data', (piece) => (body += piece));
    req.on('end', () => {
      gateway.requests.push({ url: req.url, authorization: req.headers.authorization, body: JSON.parse(body || 'null') });
      const answer = gateway.script.shift() ?? refuse(500, 'nothing scripted');
      answer(req, res);
    });
  });
  await new Promise((done) => gateway.server.listen(0, '127.0.0.1', done));
  gateway.port = gateway.server.address().port;
  gateway.close = () => {
    gateway.server.closeAllConnections();
    return new Promise((done) => gateway.server.close(done));
  };
  return gateway;
}

export const TOOLS = [
  { name: 'echo', description: 'Says its text back', inputSchema: { type: 'object', properties: { text: { type: 'string' } } } },
  { name: 'picture', description: 'Draws', inputSchema: { type: 'object' } },
  { name: 'broken', description: 'Fails', inputSchema: { type: 'object' } },
  { name: 'slow', description: 'Never answers', inputSchema: { type: 'object' } },
];

/** A tool server on the official MCP library; with `garbage`, every answer is not JSON-RPC. */
export async function startTools({ garbage = false } = {}) {
  const tools = { calls: [], authorizations: [] };
  const answer = async (name, args) => {
    tools.calls.push({ name, args });
    if (name === 'echo') return { content: [{ type: 'text', text: `echo: ${args.text}` }] };
    if (name === 'picture') return { content: [{ type: 'text', text: 'a dot' }, { type: 'image', data: PIXEL, mimeType: 'image/png' }] };
    if (name === 'broken') return { isError: true, content: [{ type: 'text', text: 'no draft is open' }] };
    return new Promise(() => {});
  };
  tools.server = createServer(async (req, res) => {
    tools.authorizations.push(req.headers.authorization);
    if (garbage) {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end('{"this is": not json');
      return;
    }
    const server = new Server({ name: 'test-tools', version: '1.0.0' }, { capabilities: { tools: {} } });
    server.setRequestHandler(ListToolsRequestSchema, () => ({ tools: TOOLS }));
    server.setRequestHandler(CallToolRequestSchema, (request) => answer(request.params.name, request.params.arguments ?? {}));
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    res.on('close', () => {
      transport.close();
      server.close();
    });
    await server.connect(transport);
    await transport.handleRequest(req, res);
  });
  await new Promise((done) => tools.server.listen(0, '127.0.0.1', done));
  tools.url = `http://127.0.0.1:${tools.server.address().port}/mcp/main`;
  tools.close = () => {
    tools.server.closeAllConnections();
    return new Promise((done) => tools.server.close(done));
  };
  return tools;
}

/**
 * The engine started as the app starts it: `{program} acp`, the cleared
 * environment of an engine. `permit(params)` answers permission questions
 * (an option id, or undefined to leave them waiting).
 */
export function startEngine(home, { permit = () => 'allow', env = {} } = {}) {
  const child = spawn(process.env.QUORVANE_ENGINE, ['acp'], {
    cwd: '/',
    stdio: ['pipe', 'pipe', 'pipe'],
    env: {
      GOOSE_PATH_ROOT: home,
      HOME: home,
      TMPDIR: join(home, 'tmp'),
      PATH: '/usr/bin:/bin:/usr/sbin:/sbin',
      LANG: 'en_US.UTF-8',
      QUORVANE_GATEWAY_KEY: TOKEN,
      GOOSE_DISABLE_KEYRING: '1',
      GOOSE_DEFAULT_EXTENSION_TIMEOUT: '900',
      GOOSE_CONTEXT_LIMIT: '64000',
      ...env,
    },
  });
  const engine = { child, updates: [], permissions: [], stderr: '' };
  const waiting = new Map();
  let nextId = 1;
  const send = (message) => child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`);
  child.stderr.on('data', (piece) => (engine.stderr += piece));
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (message.method === 'session/update') engine.updates.push(message.params);
    else if (message.method === 'session/request_permission') {
      engine.permissions.push(message.params);
      const optionId = permit(message.params);
      if (optionId) send({ id: message.id, result: { outcome: { outcome: 'selected', optionId } } });
    } else if (message.method) send({ id: message.id, error: { code: -32601, message: 'not here' } });
    else waiting.get(message.id)?.(message);
  });
  engine.request = (method, params) =>
    new Promise((done) => {
      const id = nextId++;
      waiting.set(id, done);
      send({ id, method, params });
    });
  engine.notify = (method, params) => send({ method, params });
  /** The text of the message chunks sent since `from`. */
  engine.said = (from = 0) =>
    engine.updates
      .slice(from)
      .map((u) => u.update.content.text)
      .join('');
  engine.open = async (toolsUrl) => {
    await engine.request('initialize', { protocolVersion: 1, clientCapabilities: {} });
    const servers = toolsUrl
      ? [{ type: 'http', name: 'quorvane', url: toolsUrl, headers: [{ name: 'Authorization', value: `Bearer ${TOKEN}` }] }]
      : [];
    const made = await engine.request('session/new', { cwd: '/', mcpServers: servers });
    return made.result.sessionId;
  };
  engine.prompt = (sessionId, prompt) =>
    engine.request('session/prompt', { sessionId, prompt: typeof prompt === 'string' ? [{ type: 'text', text: prompt }] : prompt });
  engine.stop = () =>
    new Promise((done) => {
      if (child.exitCode !== null) return done();
      child.once('exit', done);
      child.stdin.end();
    });
  return engine;
}

/** Waits until `check` is true, checking every few milliseconds. */
export async function until(what, check, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 5));
  }
}
