// Plug-ins at work in the real program: a bundled plug-in installed from a
// resource folder of this test, listed, its Python tool called in the real
// sandbox, refused once switched off, uninstalled; a stored view shown in a
// frame under its policy; the page's Python runtime served from npm
// pyodide's own files.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Driver, pageCaller } from "./webdriver.mjs";

const python = "/usr/bin/python3";
const pyodide = resolve(import.meta.dirname, "../../frontend/node_modules/pyodide");
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-plugins-"));
const id = "org.e2e.echo";
let driver;
const inPage = (body, ...args) => pageCaller(driver)(body, ...args);

const TOOL = `import json, sys
for line in sys.stdin:
    request = json.loads(line)
    if "id" not in request:
        continue
    method = request["method"]
    if method == "tools/list":
        result = {"tools": [{"name": "echo", "description": "says it back"}]}
    elif method == "tools/call":
        result = {"content": [{"type": "text", "text": json.dumps(request["params"]["arguments"])}]}
    else:
        result = {}
    print(json.dumps({"id": request["id"], "jsonrpc": "2.0", "result": result}), flush=True)
`;

before(async () => {
  const plugins = join(scratch, "resources", "plugins");
  mkdirSync(join(plugins, "echo"), { recursive: true });
  writeFileSync(join(plugins, "echo", "quorvane-plugin.json"), JSON.stringify({
    id, name: "Echo", version: "1", licence: "MIT", tools: { command: ["python3", "tool.py"] },
  }));
  writeFileSync(join(plugins, "echo", "tool.py"), TOOL);
  writeFileSync(join(plugins, "catalogue.json"), JSON.stringify({
    entries: [{ id, name: "Echo", licence: "MIT", kinds: ["tools"], description: "d", source: { bundled: "echo" } }],
  }));
  if (existsSync(pyodide)) symlinkSync(pyodide, join(scratch, "resources", "pyodide"));
  driver = await Driver.start({
    binary: process.env.QUORVANE_BIN,
    env: { PATH: "/usr/bin:/bin", QUORVANE_RESOURCES: join(scratch, "resources") },
  });
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
});
after(async () => {
  await driver?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

test("a bundled plug-in is installed, listed, called, switched off and uninstalled", { skip: !existsSync(python) || !existsSync("/usr/bin/bwrap") }, async () => {
  const installed = await inPage(`
    await ipc.invoke("plugin_install", { id: "${id}" });
    return await ipc.invoke("plugins_list", {});
  `);
  assert.equal(installed.error, undefined, installed.error);
  assert.equal(installed.value.catalogue[0].installed, true);
  assert.equal(installed.value.installed[0].id, id);
  assert.deepEqual(installed.value.installed[0].libraries, []);

  // Set up Python as its card would, without pip: the tool needs nothing.
  const folder = join(driver.home, "share", "org.quorvane.desktop", "plugins", id);
  execFileSync(python, ["-m", "venv", "--without-pip", join(folder, ".venv")]);

  const used = await inPage(`
    const tools = await ipc.invoke("plugin_tools", { id: "${id}" });
    const called = await ipc.invoke("plugin_call", { id: "${id}", tool: "echo", arguments: { x: [1, "é"] } });
    await ipc.invoke("plugin_set_enabled", { id: "${id}", enabled: false });
    let refused;
    try { await ipc.invoke("plugin_call", { id: "${id}", tool: "echo", arguments: {} }); } catch (error) { refused = String(error); }
    await ipc.invoke("plugin_uninstall", { id: "${id}" });
    const list = await ipc.invoke("plugins_list", {});
    return { tools, called, refused, left: list.installed.length };
  `);
  assert.equal(used.error, undefined, used.error);
  assert.deepEqual(used.value.tools, [{ description: "says it back", name: "echo" }]);
  assert.deepEqual(used.value.called, { content: [{ text: '{"x": [1, "\\u00e9"]}', type: "text" }] });
  assert.match(used.value.refused, /org\.e2e\.echo is switched off$/);
  assert.equal(used.value.left, 0);
  assert.ok(!existsSync(folder));
});

test("a stored view is shown in a frame under its policy", async () => {
  const shown = await inPage(`
    const html = '<p>view</p><script>parent.postMessage("ran", "*");</script>' +
      '<img src="https://example.org/x.png" onerror="parent.postMessage(\\'image refused\\', \\'*\\')">';
    const address = await ipc.invoke("view_put", { html });
    const seen = [];
    const done = new Promise((resolve) => {
      window.addEventListener("message", (event) => {
        seen.push(event.data);
        if (seen.length === 2) resolve();
      });
    });
    const frame = document.createElement("iframe");
    frame.src = address;
    document.body.appendChild(frame);
    await Promise.race([done, new Promise((resolve) => setTimeout(resolve, 10000))]);
    frame.remove();
    return { address, seen: seen.sort() };
  `);
  assert.equal(shown.error, undefined, shown.error);
  assert.equal(shown.value.address, "kvdview://localhost/v1");
  assert.deepEqual(shown.value.seen, ["image refused", "ran"]);
});

test("the Python runtime is served from npm pyodide's files", { skip: !existsSync(pyodide) }, async () => {
  const served = await inPage(`
    const answer = await fetch("kvdpy://localhost/runtime/pyodide.mjs");
    return { status: answer.status, type: answer.headers.get("content-type"), text: await answer.text() };
  `);
  assert.equal(served.error, undefined, served.error);
  assert.equal(served.value.status, 200);
  assert.equal(served.value.type, "text/javascript");
  assert.equal(served.value.text, readFileSync(join(pyodide, "pyodide.mjs"), "utf8"));
});
