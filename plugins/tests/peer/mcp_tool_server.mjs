// A tool plug-in written on the official MCP server library instead of by
// hand: McpServer over its stdio transport, as a plug-in author would write
// one. The tool runs in the sandbox with an allow-listed environment, so the
// library's folder comes as an argument:
//
//   node mcp_tool_server.mjs --modules {frontend/node_modules}
//
// Tools: "add" (numbers in, their sum as text and as structured content),
// "log-then-echo" (a log notification before its answer, which a client
// must skip), "fail" (the handler throws), and "where" (the folders and
// variables the tool sees).
import { createRequire } from 'node:module';

const args = process.argv.slice(2);
const modulesAt = args.indexOf('--modules');
if (modulesAt < 0) {
  process.stderr.write('mcp tool server: expected --modules {folder}\n');
  process.exit(2);
}
const require = createRequire(`${args[modulesAt + 1]}/`);
const load = (name) => import(require.resolve(name));
const { McpServer } = await load('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = await load('@modelcontextprotocol/sdk/server/stdio.js');
const { z } = await load('zod');

const server = new McpServer({ name: 'peer-tools', version: '1.0.0' }, { capabilities: { logging: {} } });

server.registerTool(
  'add',
  {
    description: 'adds two numbers',
    inputSchema: { a: z.number(), b: z.number() },
    outputSchema: { sum: z.number() },
  },
  async ({ a, b }) => ({
    content: [{ type: 'text', text: String(a + b) }],
    structuredContent: { sum: a + b },
  }),
);

server.registerTool(
  'log-then-echo',
  { description: 'logs, then answers its text', inputSchema: { text: z.string() } },
  async ({ text }) => {
    await server.sendLoggingMessage({ level: 'info', data: `echoing ${text}` });
    return { content: [{ type: 'text', text }] };
  },
);

server.registerTool('fail', { description: 'always fails' }, async () => {
  throw new Error('the peer tool failed on purpose');
});

server.registerTool('where', { description: 'what the tool sees' }, async () => ({
  content: [
    {
      type: 'text',
      text: JSON.stringify({ cwd: process.cwd(), home: process.env.HOME ?? null, env: Object.keys(process.env).sort() }),
    },
  ],
}));

await server.connect(new StdioServerTransport());
