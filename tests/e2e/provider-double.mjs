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
