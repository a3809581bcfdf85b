// The provider double as a program for end-to-end tests: one JSON line per
// command on its input, one per answer on its output; its first line names
// the loopback port it serves on.

import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

/**
 * Starts the double of `build` on a loopback `address`; answers the child,
 * with `ask(command)` added, and its OpenAI-style base address.
 */
export async function startProviderDouble(build, { address = "127.0.0.1" } = {}) {
  const folder = join(build, "tests", "fakes", "provider");
  const program = ["provider-double", "quorvane_provider_double"].map((name) => join(folder, name)).find(existsSync);
  const provider = spawn(program, ["--address", address], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: provider.stdout });
  const pending = [];
  lines.on("line", (line) => pending.shift()?.(JSON.parse(line)));
  const { port } = await new Promise((done) => pending.push(done));
  provider.ask = (command) => {
    const answer = new Promise((done) => pending.push(done));
    provider.stdin.write(`${JSON.stringify(command)}\n`);
    return answer;
  };
  return { provider, url: `http://${address}:${port}/v1` };
}

/** One server-sent event carrying `event` as JSON. */
export const sse = (event) => `data: ${JSON.stringify(event)}\n\n`;
/** One chunk of an OpenAI-style chat stream. */
export const delta = (d, finish = null) =>
  sse({ id: "c1", object: "chat.completion.chunk", choices: [{ index: 0, delta: d, finish_reason: finish }] });
/**
 * The double's act for an OpenAI-style stream of `pieces`, `paceMs` apart,
 * ending in `[DONE]`, with the usage the double sends when it is asked for.
 */
export const streamed = (pieces, paceMs = 0, usage = { prompt_tokens: 100, completion_tokens: 10 }) => ({
  kind: "chunked",
  content_type: "text/event-stream",
  pieces: [...pieces, "data: [DONE]\n\n"],
  pace_ms: paceMs,
  usage_piece: sse({ id: "c1", choices: [], usage }),
});
