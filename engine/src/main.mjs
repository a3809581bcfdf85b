// Quorvane's own assistant engine, for machines where no other engine is
// installed: started as `quorvane-engine.mjs acp` with the environment the
// app gives every engine, it speaks ACP on its standard streams, reads its
// provider, model and limits from its home, calls models only through the
// app's gateway and the window's tools through the MCP server that each
// session names.
import * as acp from '@agentclientprotocol/sdk';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { Readable, Writable } from 'node:stream';
import { Conversation } from './conversation.mjs';
import { EngineError } from './settings.mjs';
import { takeTurn } from './turn.mjs';

const VERSION = '1.0.0';

if (process.argv.length !== 3 || process.argv[2] !== 'acp') {
  process.stderr.write('usage: quorvane-engine.mjs acp\n');
  process.exit(2);
}
// A hostile peer must not end the engine by surprise: what escapes a
// handler is written to standard error, where the app keeps the last lines.
process.on('unhandledRejection', (error) => process.stderr.write(`quorvane engine: ${error?.stack ?? error}\n`));
process.stdout.on('error', () => process.exit(0));

const home = process.env.GOOSE_PATH_ROOT || process.env.HOME || '/nonexistent';
const sessions = new Map();
let sessionCount = 0;

/** The session's MCP client, connected on first use. */
async function mcpOf(session, signal) {
  if (!session.server) return null;
  if (!session.mcp) {
    const headers = Object.fromEntries((session.server.headers ?? []).map((h) => [h.name, h.value]));
    const client = new Client({ name: 'quorvane-engine', version: VERSION });
    try {
      await client.connect(new StreamableHTTPClientTransport(new URL(session.server.url), { requestInit: { headers } }), {
        signal,
        timeout: 30_000,
      });
    } catch (error) {
      await client.close().catch(() => {});
      throw error;
    }
    session.mcp = client;
  }
  return session.mcp;
}

async function prompt({ params, client }) {
  const session = sessions.get(params.sessionId);
  if (!session) throw acp.RequestError.invalidParams(undefined, `unknown session ${JSON.stringify(params.sessionId)}`);
  if (session.cancel) throw new acp.RequestError(-32603, 'A turn is already running in this session.');
  const cancel = new AbortController();
  session.cancel = cancel;
  const signal = cancel.signal;
  const io = {
    say: (text) =>
      client.notify(acp.methods.client.session.update, {
        sessionId: params.sessionId,
        update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text } },
      }),
    async allow(call) {
      const { outcome } = await client.request(
        acp.methods.client.session.requestPermission,
        {
          sessionId: params.sessionId,
          toolCall: { toolCallId: call.id, title: call.name, kind: 'other', status: 'pending', rawInput: call.args },
          options: [
            { optionId: 'allow', kind: 'allow_once', name: 'Allow' },
            { optionId: 'deny', kind: 'reject_once', name: 'Deny' },
          ],
        },
        { cancellationSignal: signal, stopWaitingOnCancel: true },
      );
      return outcome?.outcome === 'selected' && outcome.optionId === 'allow';
    },
    async tools() {
      try {
        const mcp = await mcpOf(session, signal);
        if (!mcp) return [];
        const { tools } = await mcp.listTools(undefined, { signal, timeout: 30_000 });
        return Array.isArray(tools) ? tools : [];
      } catch (error) {
        if (signal.aborted) throw error;
        throw new EngineError(`The window's tools cannot be listed: ${error.message}`);
      }
    },
    async call(name, args, timeout) {
      const mcp = await mcpOf(session, signal);
      if (!mcp) throw new Error('this session has no tool server');
      return mcp.callTool({ name, arguments: args }, undefined, { signal, timeout });
    },
  };
  try {
    const stopReason = await takeTurn({ session, prompt: params.prompt, home, env: process.env, io, signal });
    return { stopReason };
  } catch (error) {
    if (error instanceof EngineError) throw new acp.RequestError(-32603, error.message);
    throw error;
  } finally {
    session.cancel = null;
  }
}

const app = acp
  .agent({ name: 'quorvane-engine' })
  .onRequest(acp.methods.agent.initialize, () => ({
    protocolVersion: acp.PROTOCOL_VERSION,
    agentCapabilities: { loadSession: false, promptCapabilities: { image: true, embeddedContext: true } },
    agentInfo: { name: 'quorvane-engine', version: VERSION },
    authMethods: [],
  }))
  .onRequest(acp.methods.agent.session.new, ({ params }) => {
    sessionCount += 1;
    const sessionId = `quorvane-${process.pid}-${sessionCount}`;
    const server = (params.mcpServers ?? []).find((entry) => entry.type === 'http' && typeof entry.url === 'string') ?? null;
    sessions.set(sessionId, { server, mcp: null, cancel: null, conversation: new Conversation() });
    return { sessionId };
  })
  .onRequest(acp.methods.agent.session.prompt, prompt)
  .onNotification(acp.methods.agent.session.cancel, ({ params }) => {
    sessions.get(params.sessionId)?.cancel?.abort();
  });

const connection = app.connect(acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin)));
await connection.closed;
for (const session of sessions.values()) {
  session.cancel?.abort();
  await session.mcp?.close().catch(() => {});
}
process.exit(0);
