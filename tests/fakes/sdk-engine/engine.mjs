// A second stand-in for the assistant engine, written on the official
// libraries instead of by hand: it serves ACP with @agentclientprotocol/sdk
// on its standard streams, reaches the program's gateway with the `openai`
// client and the window's tools with the MCP client of
// @modelcontextprotocol/sdk. The engine runs with a cleared environment, so
// a wrapper starts it as
//
//   /usr/bin/node engine.mjs --modules {frontend/node_modules} acp
//
// Every prompt is a real turn, as the engine takes one: it reads its
// provider, model and turn limit from its home, lists the models, lists the
// session's MCP tools, then streams chat completions with the system prompt,
// the history and the tools, sending each content piece as a message chunk,
// asking permission before each tool call and calling it over MCP when
// allowed, until the model stops or the session is cancelled. The answer's
// "_meta" tells what the engine saw: {"keys": the provider keys it found in
// its environment or home, "rounds", "modelsStatus", "tools": the tools as
// the MCP client listed them}.
import { createRequire } from 'node:module';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { Readable, Writable } from 'node:stream';

const args = process.argv.slice(2);
const modulesAt = args.indexOf('--modules');
if (modulesAt < 0 || !args.includes('acp')) {
  process.stderr.write('sdk engine: expected --modules {folder} acp\n');
  process.exit(2);
}
const require = createRequire(`${args[modulesAt + 1]}/`);
const load = (name) => import(require.resolve(name));
const acp = await load('@agentclientprotocol/sdk');
const { default: OpenAI } = await load('openai');
const { Client } = await load('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = await load('@modelcontextprotocol/sdk/client/streamableHttp.js');

const home = process.env.HOME ?? '/nonexistent';
const readText = (...parts) => {
  try {
    return readFileSync(join(home, ...parts), 'utf8');
  } catch {
    return '';
  }
};

/** "KEY: value" of the home's config.yaml. */
function yamlValue(yaml, key) {
  const line = yaml.split('\n').find((l) => l.startsWith(`${key}: `));
  return line === undefined ? '' : line.slice(key.length + 2);
}

/** Provider keys where the engine could read them: variables named like a key, and key-like texts in its home. */
function foundKeys() {
  const keys = Object.entries(process.env)
    .filter(([name, value]) => name.includes('API_KEY') || value.startsWith('sk-'))
    .map(([name]) => name);
  const walk = (folder) => {
    let entries = [];
    try {
      entries = readdirSync(folder);
    } catch {
      return;
    }
    for (const entry of entries) {
      const path = join(folder, entry);
      const stat = statSync(path, { throwIfNoEntry: false });
      if (stat?.isDirectory()) walk(path);
      else if (stat?.isFile() && readFileSync(path, 'utf8').includes('sk-')) keys.push(path);
    }
  };
  walk(home);
  return keys;
}

/** The home's settings, read afresh for every turn (the core may rewrite config.yaml between turns). */
function settings() {
  let provider = {};
  try {
    provider = JSON.parse(readText('config', 'custom_providers', 'quorvane.json'));
  } catch {
    // no provider: the turn fails at the first call
  }
  const yaml = readText('config', 'config.yaml');
  let model = '';
  try {
    model = JSON.parse(yamlValue(yaml, 'GOOSE_MODEL'));
  } catch {
    // an unquoted or missing model
  }
  const maxTurns = Number.parseInt(process.env.GOOSE_MAX_TURNS ?? yamlValue(yaml, 'GOOSE_MAX_TURNS'), 10);
  return {
    baseURL: `${provider.base_url ?? ''}/v1`,
    apiKey: process.env[provider.api_key_env ?? ''] ?? '',
    model,
    maxTurns: maxTurns > 0 ? maxTurns : 1000,
    system: readText('config', 'prompts', 'system.md'),
  };
}

/** Per session: its MCP server as "session/new" named it, the client once connected, and its cancel switch. */
const sessions = new Map();
let sessionCount = 0;

async function toolsOf(session) {
  if (!session.server) return { mcp: null, listed: [], tools: [] };
  if (!session.mcp) {
    const headers = Object.fromEntries((session.server.headers ?? []).map((h) => [h.name, h.value]));
    const client = new Client({ name: 'quorvane-sdk-engine', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(session.server.url), { requestInit: { headers } }));
    session.mcp = client;
  }
  const { tools } = await session.mcp.listTools();
  return {
    mcp: session.mcp,
    listed: tools,
    tools: tools.map((tool) => ({
      type: 'function',
      function: { name: tool.name, description: tool.description ?? '', parameters: tool.inputSchema ?? { type: 'object' } },
    })),
  };
}

async function askPermission(client, sessionId, toolCallId, name) {
  const { outcome } = await client.request(acp.methods.client.session.requestPermission, {
    sessionId,
    toolCall: { toolCallId, title: name },
    options: [
      { optionId: 'allow', kind: 'allow_once', name: 'Allow' },
      { optionId: 'deny', kind: 'reject_once', name: 'Deny' },
    ],
  });
  return outcome.outcome === 'selected' && outcome.optionId === 'allow';
}

async function takeTurn({ params, client }) {
  const session = sessions.get(params.sessionId);
  if (!session) throw acp.RequestError.invalidParams(undefined, 'unknown session');
  session.cancel = new AbortController();
  const signal = session.cancel.signal;
  const text = params.prompt.filter((block) => block.type === 'text').map((block) => block.text).join('\n');
  const { baseURL, apiKey, model, maxTurns, system } = settings();
  const openai = new OpenAI({ baseURL, apiKey, maxRetries: 0 });

  let modelsStatus = 0;
  try {
    await openai.models.list();
    modelsStatus = 200;
  } catch (error) {
    modelsStatus = error.status ?? 0;
  }
  const { mcp, listed, tools } = await toolsOf(session);
  const messages = [
    { role: 'system', content: system },
    { role: 'user', content: text },
  ];
  let rounds = 0;
  let stopReason = 'max_turn_requests';
  try {
    while (rounds < maxTurns) {
      if (signal.aborted) {
        stopReason = 'cancelled';
        break;
      }
      rounds += 1;
      const stream = await openai.chat.completions.create(
        { model, messages, stream: true, ...(tools.length ? { tools } : {}) },
        { signal },
      );
      let content = '';
      let finish = null;
      const calls = [];
      for await (const chunk of stream) {
        for (const choice of chunk.choices ?? []) {
          const piece = choice.delta?.content;
          if (typeof piece === 'string' && piece !== '') {
            content += piece;
            await client.notify(acp.methods.client.session.update, {
              sessionId: params.sessionId,
              update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text: piece } },
            });
          }
          for (const call of choice.delta?.tool_calls ?? []) {
            const kept = (calls[call.index ?? 0] ??= { id: '', name: '', arguments: '' });
            if (call.id) kept.id = call.id;
            if (call.function?.name) kept.name = call.function.name;
            kept.arguments += call.function?.arguments ?? '';
          }
          if (choice.finish_reason) finish = choice.finish_reason;
        }
      }
      if (finish !== 'tool_calls') {
        stopReason = 'end_turn';
        break;
      }
      const asked = calls.filter(Boolean);
      messages.push({
        role: 'assistant',
        content,
        tool_calls: asked.map((call) => ({
          id: call.id,
          type: 'function',
          function: { name: call.name, arguments: call.arguments },
        })),
      });
      for (const call of asked) {
        let result = 'The user declined this tool call.';
        if (await askPermission(client, params.sessionId, call.id, call.name)) {
          let parsed = {};
          try {
            parsed = JSON.parse(call.arguments || '{}');
          } catch {
            // the model's arguments were not JSON: the tool gets none
          }
          const answer = await mcp.callTool({ name: call.name, arguments: parsed }, undefined, {
            signal,
            timeout: 900_000,
          });
          result = answer.content?.[0]?.text ?? '';
        }
        messages.push({ role: 'tool', tool_call_id: call.id, content: result });
      }
    }
  } catch (error) {
    if (!signal.aborted) throw error;
    stopReason = 'cancelled';
  }
  return { stopReason, _meta: { keys: foundKeys(), rounds, modelsStatus, tools: listed } };
}

const app = acp
  .agent({ name: 'quorvane-sdk-engine' })
  .onRequest(acp.methods.agent.initialize, () => ({
    protocolVersion: acp.PROTOCOL_VERSION,
    agentCapabilities: {},
    agentInfo: { name: 'quorvane-sdk-engine', version: '1.0.0' },
  }))
  .onRequest(acp.methods.agent.session.new, ({ params }) => {
    sessionCount += 1;
    const sessionId = `sdk-${sessionCount}`;
    sessions.set(sessionId, { server: params.mcpServers?.find((server) => server.type === 'http') ?? null });
    return { sessionId };
  })
  .onRequest(acp.methods.agent.session.prompt, takeTurn)
  .onNotification(acp.methods.agent.session.cancel, ({ params }) => {
    sessions.get(params.sessionId)?.cancel?.abort();
  });

const connection = app.connect(acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin)));
await connection.closed;
for (const session of sessions.values()) await session.mcp?.close().catch(() => {});
process.exit(0);
