// The plug-ins panel in the real program's window, used as a reader uses it:
// a tool plug-in installed from the test catalogue (bundled in a resource
// folder of this file), its tool started and called from its card in the
// real sandbox, and uninstalled, the program's question answered with
// xdotool on a display of this file's own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, waitFor } from "./webdriver.mjs";
import { startDisplay } from "./xdisplay.mjs";

const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-plugins-panel-"));
const id = "org.e2e.echo";
let x;
let driver;
let main;

const TOOL = `import json, sys
for line in sys.stdin:
    request = json.loads(line)
    if "id" not in request:
        continue
    method = request["method"]
    if method == "tools/list":
        result = {"tools": [{"name": "echo", "description": "says it back",
                             "inputSchema": {"type": "object", "properties": {"said": {"type": "string"}}}}]}
    elif method == "tools/call":
        result = {"content": [{"type": "text", "text": json.dumps({"heard": request["params"]["arguments"]["said"]})}]}
    else:
        result = {}
    print(json.dumps({"id": request["id"], "jsonrpc": "2.0", "result": result}), flush=True)
`;

const panel = (script, ...args) => driver.run(`const panel = document.querySelector(".plugins-page"); ${script}`, ...args);
const click = (selector) => driver.run(`document.querySelector(arguments[0]).click()`, selector);

before(async () => {
  const plugins = join(scratch, "resources", "plugins");
  mkdirSync(join(plugins, "echo"), { recursive: true });
  writeFileSync(
    join(plugins, "echo", "quorvane-plugin.json"),
    JSON.stringify({ id, name: "Echo", version: "1", licence: "MIT", tools: { command: ["python3", "tool.py"] } }),
  );
  writeFileSync(join(plugins, "echo", "tool.py"), TOOL);
  writeFileSync(
    join(plugins, "catalogue.json"),
    JSON.stringify({ entries: [{ id, name: "Echo", licence: "MIT", kinds: ["tools"], description: "Says it back.", source: { bundled: "echo" } }] }),
  );
  x = await startDisplay();
  driver = await Driver.start({
    binary: process.env.QUORVANE_BIN,
    env: { DISPLAY: x.display, PATH: "/usr/bin:/bin", QUORVANE_RESOURCES: join(scratch, "resources") },
  });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  main = x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0];
});
after(async () => {
  await driver?.stop();
  x?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

test(
  "a tool plug-in is installed from the catalogue, its tool called from its card, and uninstalled",
  { skip: !existsSync("/usr/bin/python3") || !existsSync("/usr/bin/bwrap") },
  async () => {
    await click(`.sidebar [aria-label^="Show plugins:"]`);
    await waitFor("the panel's list", () => panel(`return panel?.dataset.settled === "true"`));
    await click(`.plugins-page [data-entry="${id}"] [aria-label="Install Echo"]`);
    await waitFor("the installed card", () => panel(`return panel.querySelector('[data-plugin="${id}"]') !== null`), { timeoutMs: 60000 });
    const card = await panel(`const card = panel.querySelector('[data-entry="${id}"]'); return { badges: [...card.querySelectorAll(".badge")].map((b) => b.textContent), install: card.querySelector("button") !== null }`);
    assert.deepEqual(card, { badges: ["MIT", "installed"], install: false });

    // Its Python set up as its card would, without pip: the tool needs nothing from PyPI.
    execFileSync("/usr/bin/python3", ["-m", "venv", "--without-pip", join(driver.home, "share", "org.quorvane.desktop", "plugins", id, ".venv")]);
    await click(`[data-plugin="${id}"] [aria-label="Start it and list its tools"]`);
    await waitFor("its tool", () => panel(`return panel.querySelector('[data-plugin="${id}"] .plugin-tool') !== null`), { timeoutMs: 60000 });
    const form = `[data-plugin="${id}"] .plugin-tool`;
    assert.deepEqual(JSON.parse(await panel(`return panel.querySelector(arguments[0] + " textarea").value`, form)), { said: "" });
    await driver.run(
      `const area = document.querySelector(arguments[0] + " textarea");
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(area, '{"said": "hello"}');
       area.dispatchEvent(new Event("input", { bubbles: true }));`,
      form,
    );
    await click(`${form} [aria-label="Call echo with these arguments"]`);
    const answer = await waitFor("the tool's answer", () => panel(`return panel.querySelector(arguments[0] + " .plugin-answer")?.textContent`, form), {
      timeoutMs: 60000,
    });
    assert.match(answer, /hello/);

    await click(`[data-plugin="${id}"] [aria-label="Uninstall Echo"]`);
    const [box] = await waitFor("the question", () => {
      const boxes = x.windowsTitled("Quorvane", main);
      return boxes.length === 1 && boxes;
    });
    x.keys(box, "Return");
    await waitFor("the card gone", () => panel(`return panel.querySelector('[data-plugin="${id}"]') === null`), { timeoutMs: 30000 });
    assert.equal(await panel(`return panel.querySelector('[data-entry="${id}"] [aria-label="Install Echo"]') !== null`), true);
  },
);
